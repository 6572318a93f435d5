import { describe, expect, it } from 'vitest';
import { activityCells, dailyTiles, heartTiles, sleepScoreTile, stepsSeries } from '@/data/cardMath';
import { clickDay, rangeLabel, toQueryRange } from '@/data/DateRangePicker';
import { actionFailure, panelMessage, quitStep } from '@/assistant/panelMessage';
import type { AssistantConnectionStatus, DailySummaryRow } from '@/lib/types';

const daily = (over: Partial<DailySummaryRow>): DailySummaryRow => ({
  day: '2026-03-09', steps: null, calories_total: null, bb_max: null, bb_min: null, stress_avg: null, ...over,
});

describe('daily tiles', () => {
  it.each([
    ['steps with a null day', [daily({ steps: 8000 }), daily({ day: '2026-03-08' })], { steps: '8,000', calories: '\u2013', bodyBattery: '\u2013', stressAvg: '\u2013' }],
    ['body battery extremes', [daily({ bb_max: 80, bb_min: 10 }), daily({ bb_max: 95, bb_min: 25 })], { steps: '\u2013', calories: '\u2013', bodyBattery: '95 / 10', stressAvg: '\u2013' }],
    ['no bb_min at all', [daily({ bb_max: 80 }), daily({ bb_max: 95 })], { steps: '\u2013', calories: '\u2013', bodyBattery: '\u2013', stressAvg: '\u2013' }],
    ['sums and mean', [daily({ calories_total: 2000.4, stress_avg: 30 }), daily({ calories_total: 1000, stress_avg: 33 })], { steps: '\u2013', calories: '3,000', bodyBattery: '\u2013', stressAvg: '32' }],
  ])('%s', (_name, rows, expected) => expect(dailyTiles(rows)).toEqual(expected));

  it('charts oldest first; a null day stays null (no bar, "\u2013" in the tooltip)', () => {
    expect(stepsSeries([daily({ steps: 8000 }), daily({ day: '2026-03-08' })])).toEqual([
      { label: '03-08', steps: null },
      { label: '03-09', steps: 8000 },
    ]);
  });
});

describe('sleep and heart tiles', () => {
  const sleep = (score: number | null) => ({ day: 'd', score, deep_sleep_seconds: null, light_sleep_seconds: null, rem_sleep_seconds: null, awake_seconds: null });
  it.each([
    [[sleep(null), sleep(null)], '\u2013'],
    [[sleep(80), sleep(null), sleep(71)], '76'],
  ])('sleep %j -> %s', (rows, expected) => expect(sleepScoreTile(rows)).toBe(expected));

  it('latest resting HR and HRV', () => {
    const heart = (rhr: number | null, hrv: number | null) => ({ day: 'd', resting_heart_rate: rhr, hrv_last_night_avg: hrv });
    expect(heartTiles([heart(null, null), heart(52.4, null), heart(55, 61)])).toEqual({ rhr: '52 bpm', hrv: '61 ms' });
    expect(heartTiles([heart(null, null)])).toEqual({ rhr: '\u2013', hrv: '\u2013' });
  });
});

describe('activity cells', () => {
  it.each([
    [{ activity_id: 1, start_time: '2026-03-09 07:10:00', sport: null, type: 'running', distance: 10.456, elapsed_seconds: 3725, avg_hr: null }, { date: '2026-03-09', sport: 'running', distance: '10.46 km', avgHr: '\u2013' }],
    [{ activity_id: 2, start_time: null, sport: 'cycling', type: 'road', distance: null, elapsed_seconds: null, avg_hr: 138 }, { date: '\u2013', sport: 'cycling', distance: '\u2013', avgHr: '138' }],
    [{ activity_id: 3, start_time: null, sport: null, type: null, distance: 0, elapsed_seconds: 1, avg_hr: 0 }, { date: '\u2013', sport: 'other', distance: '0.00 km', avgHr: '0' }],
  ])('%j', (row, expected) => expect(activityCells(row)).toEqual(expected));
});

describe('range selection', () => {
  const d = (day: number) => new Date(2026, 2, day);
  it('two clicks in either order commit the range; the same day twice commits one day', () => {
    let step = clickDay({ from: d(3), to: d(9) }, d(12));
    expect(step.commit).toBeNull();
    step = clickDay(step.pending, d(5));
    expect(step.commit).toEqual({ from: d(5), to: d(12) });
    step = clickDay(step.pending, d(5));
    expect(step.commit).toBeNull();
    step = clickDay(step.pending, d(5));
    expect(step.commit).toEqual({ from: d(5), to: d(5) });
  });

  it('labels and query dates', () => {
    const range = { from: new Date(2026, 2, 3, 10, 0), to: new Date(2026, 2, 9, 10, 0) };
    expect(rangeLabel(range)).toBe('3 Mar 2026 \u2013 9 Mar 2026');
    expect(toQueryRange(range)).toEqual({ start: '2026-03-03', end: '2026-03-09' });
  });
});

describe('AI panel message', () => {
  const st = (kind: AssistantConnectionStatus['claude']['kind'], reason?: string): AssistantConnectionStatus => ({
    claude: { kind, reason }, entryName: 'korvane', exeProblem: null, hasData: true, snippet: '{}',
  });
  it.each([
    ['no message', st('NotConnected'), null, null],
    ['malformed', st('Malformed', 'the top level is not a JSON object'), null, { text: 'The Claude Desktop config is not usable: the top level is not a JSON object', untouched: true }],
    ['name taken', st('NameTaken'), null, { text: 'Claude Desktop already has an entry named "korvane" that is not Korvane\'s.', untouched: true }],
    ['failure first', st('Malformed', 'r'), { kind: 'ChangedDuringWrite', message: 'changed' }, { text: 'changed', untouched: true }],
    ['verify failed may have written', st('NotConnected'), { kind: 'VerifyFailed', message: 'v' }, { text: 'v', untouched: false }],
    ['io may have written', st('NotConnected'), { kind: 'Io', message: 'io' }, { text: 'io', untouched: false }],
  ])('%s', (_name, status, failure, expected) => expect(panelMessage(status, failure)).toEqual(expected));

  it('only app errors count as action failures', () => {
    expect(actionFailure('plain text', null)).toBeNull();
    expect(actionFailure(null, { kind: 'Io', message: 'x' })).toEqual({ kind: 'Io', message: 'x' });
  });

  it('quit step per platform', () => {
    expect(quitStep('Mozilla/5.0 (X11; Linux x86_64)')).toBe('Quit Claude completely from the tray icon. Closing the window is not enough.');
    expect(quitStep('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)')).toContain('\u2318Q');
  });
});
