// Runs in a zone with a daylight-saving change so the offset rule is exercised.
process.env.TZ = 'Europe/Berlin';

import { describe, expect, it } from 'vitest';
import { relativeTime } from '@/lib/relativeTime';

const addMinutes = (d: Date, n: number) => new Date(d.getTime() + n * 60_000);
const subMinutes = (d: Date, n: number) => addMinutes(d, -n);
const addMonths = (d: Date, n: number) =>
  new Date(d.getFullYear(), d.getMonth() + n, d.getDate(), d.getHours(), d.getMinutes());
const subMonths = (d: Date, n: number) => addMonths(d, -n);

const now = new Date(2026, 5, 15, 12, 0, 0);

describe('relativeTime, past', () => {
  it.each([
    [0, 'less than a minute ago'],
    [0.49, 'less than a minute ago'],
    [0.5, '1 minute ago'],
    [1, '1 minute ago'],
    [2, '2 minutes ago'],
    [44, '44 minutes ago'],
    [45, 'about 1 hour ago'],
    [89, 'about 1 hour ago'],
    [90, 'about 2 hours ago'],
    [1439, 'about 24 hours ago'],
    [1440, '1 day ago'],
    [2519, '1 day ago'],
    [2520, '2 days ago'],
    [43199, '30 days ago'],
    [43200, 'about 1 month ago'],
    [86399, 'about 2 months ago'],
    [86400, '2 months ago'],
  ])('%d minutes -> %s', (minutes, expected) => {
    expect(relativeTime(new Date(now.getTime() - minutes * 60_000), now)).toBe(expected);
  });

  it.each([
    [11, '11 months ago'],
    [12, 'about 1 year ago'],
    [14, 'about 1 year ago'],
    [15, 'over 1 year ago'],
    [20, 'over 1 year ago'],
    [21, 'almost 2 years ago'],
    [24, 'about 2 years ago'],
    [33, 'almost 3 years ago'],
  ])('%d calendar months -> %s', (months, expected) => {
    expect(relativeTime(subMonths(now, months), now)).toBe(expected);
  });
});

describe('relativeTime, future (a clock set back)', () => {
  it.each([
    [0, 'less than a minute ago'],
    [5, 'in 5 minutes'],
    [60, 'in about 1 hour'],
    [3 * 1440, 'in 3 days'],
  ])('%d minutes ahead -> %s', (minutes, expected) => {
    expect(relativeTime(addMinutes(now, minutes), now)).toBe(expected);
  });

  it('a year ahead', () => {
    expect(relativeTime(addMonths(now, 13), now)).toBe('in about 1 year');
  });
});

describe('relativeTime across a change of UTC offset', () => {
  // Clocks go forward at 02:00 on 29 March 2026: 00:30 to 03:30 local is two real hours.
  const before = new Date(2026, 2, 29, 0, 30);
  const after = new Date(2026, 2, 29, 3, 30);

  it('the zone really changes its offset here', () => {
    expect(before.getTimezoneOffset()).not.toBe(after.getTimezoneOffset());
    expect(after.getTime() - before.getTime()).toBe(2 * 3600_000);
  });

  it('counts the minutes on the local clock', () => {
    expect(relativeTime(before, after)).toBe('about 3 hours ago');
    // 44 real minutes back from 03:30 is 01:46 on the local clock: 104 minutes.
    expect(relativeTime(subMinutes(after, 44), after)).toBe('about 2 hours ago');
    // On a day without a change the two measures agree.
    expect(relativeTime(subMinutes(now, 44), now)).toBe('44 minutes ago');
  });

  it('an unreadable time gives the missing mark', () => {
    expect(relativeTime('not a time', now)).toBe('\u2013');
  });
});
