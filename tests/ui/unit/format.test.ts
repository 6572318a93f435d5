import { describe, expect, it } from 'vitest';
import { firstNonNull, formatDuration, formatNumber, toHours } from '@/lib/format';

describe('formatNumber', () => {
  it.each([
    [12345.6, '12,346'],
    [0, '0'],
    [999.49, '999'],
    [999.5, '1,000'],
    [1234567, '1,234,567'],
    [52.4, '52'],
  ])('%d -> %s', (x, expected) => expect(formatNumber(x)).toBe(expected));
});

describe('formatDuration', () => {
  it.each([
    [null, '\u2013'],
    [3725, '1:02:05'],
    [605, '10:05'],
    [59, '0:59'],
    [0, '0:00'],
    [3600, '1:00:00'],
    [36000 + 59, '10:00:59'],
    [59.9, '0:59'],
  ])('%j -> %s', (s, expected) => expect(formatDuration(s)).toBe(expected));
});

describe('toHours', () => {
  it.each([
    [null, 0],
    [0, 0],
    [3600, 1],
    [5400, 1.5],
    [1000, 0.28],
    [3725, 1.03],
  ])('%j -> %d', (s, expected) => expect(toHours(s)).toBe(expected));
});

describe('firstNonNull', () => {
  it.each([
    [[null, 52.4, 55], 52.4],
    [[null, null], null],
    [[], null],
    [[0, 1], 0],
  ])('%j -> %j', (list, expected) => expect(firstNonNull(list)).toBe(expected));
});
