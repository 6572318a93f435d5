import { describe, expect, it } from 'vitest';
import type { SyncStatus } from '@/lib/types';
import {
  effectiveSyncError,
  finishedError,
  progressText,
  progressValue,
  screenMode,
} from '@/sync/syncLogic';

function status(over: Partial<SyncStatus> = {}): SyncStatus {
  return {
    running: false,
    progress: null,
    firstSyncCompletedAt: '2026-03-01T00:00:00Z',
    lastSuccessAt: null,
    lastAttemptAt: null,
    lastError: null,
    provisionalDays: 0,
    rowCounts: { dailySummary: 0, sleep: 0, restingHr: 0, hrv: 0, activities: 0, activityLaps: 0 },
    dbPath: '/tmp/garmin.db',
    ...over,
  };
}

const stored = (at: string) => ({ kind: 'Network', message: 'offline', at });
const local = { kind: 'Keychain', message: 'locked' };

describe('effectiveSyncError', () => {
  it.each([
    ['local error wins', status({ lastError: stored('2026-03-09T10:00:00Z') }), local, local],
    ['local error wins while running', status({ running: true }), local, local],
    ['nothing stored', status(), null, null],
    ['no status', undefined, null, null],
    [
      'error after the last success',
      status({ lastError: stored('2026-03-09T10:00:00Z'), lastSuccessAt: '2026-03-09T09:00:00Z' }),
      null,
      { kind: 'Network', message: 'offline' },
    ],
    [
      'error before the last success',
      status({ lastError: stored('2026-03-09T10:00:00Z'), lastSuccessAt: '2026-03-09T11:00:00Z' }),
      null,
      null,
    ],
    [
      'error at the same instant, written with an offset',
      status({ lastError: stored('2026-03-09T11:00:00+01:00'), lastSuccessAt: '2026-03-09T10:00:00Z' }),
      null,
      { kind: 'Network', message: 'offline' },
    ],
    [
      'hidden while running',
      status({ running: true, lastError: stored('2026-03-09T10:00:00Z'), lastSuccessAt: '2026-03-09T09:00:00Z' }),
      null,
      null,
    ],
    ['no success yet', status({ lastError: stored('2026-03-09T10:00:00Z') }), null, { kind: 'Network', message: 'offline' }],
    [
      'unreadable error time',
      status({ lastError: stored(''), lastSuccessAt: '2026-03-09T11:00:00Z' }),
      null,
      { kind: 'Network', message: 'offline' },
    ],
  ])('%s', (_name, s, l, expected) => {
    expect(effectiveSyncError(s, l)).toEqual(expected);
  });
});

describe('progress', () => {
  it.each([
    [{ phase: 'days', done: 10, total: 365 }, 'Syncing 10 / 365 days', 3],
    [{ phase: 'days', done: 365, total: 365 }, 'Syncing 365 / 365 days', 100],
    [{ phase: 'days', done: 0, total: 0 }, 'Syncing 0 / 0 days', 0],
    [{ phase: 'activities', done: 0, total: null }, 'Syncing activities 0', 0],
    [{ phase: 'activities', done: 37, total: null }, 'Syncing activities 37', 0],
    [{ phase: 'activities', done: 5, total: 8 }, 'Syncing activities 5 / 8', 63],
  ] as const)('%j', (p, text, value) => {
    expect(progressText(p)).toBe(text);
    expect(progressValue(p)).toBe(value);
  });
});

describe('finished payload', () => {
  it.each([
    [{ ok: true }, null],
    [{ ok: false, error: { kind: 'Cancelled', message: 'Cancelled' } }, null],
    [{ ok: false }, { kind: 'Unknown', message: 'Sync failed.' }],
    [{ ok: false, error: { kind: 'Network', message: 'offline' } }, { kind: 'Network', message: 'offline' }],
  ])('%j', (payload, expected) => expect(finishedError(payload)).toEqual(expected));
});

describe('screen mode', () => {
  const counts = (daily: number) => ({ dailySummary: daily, sleep: 0, restingHr: 0, hrv: 0, activities: 0, activityLaps: 0 });
  it.each([
    ['no status', undefined, 'normal'],
    ['nothing synced', status({ firstSyncCompletedAt: null }), 'first-sync'],
    ['first sync running', status({ firstSyncCompletedAt: null, running: true }), 'normal'],
    ['paused', status({ firstSyncCompletedAt: null, rowCounts: counts(120) }), 'paused'],
    ['complete', status({ rowCounts: counts(365) }), 'normal'],
  ])('%s', (_name, s, expected) => expect(screenMode(s)).toBe(expected));
});
