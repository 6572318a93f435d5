// What the data cards compute from their rows; every function takes rows newest day first.
import { MISSING, firstNonNull, formatNumber, toHours } from '@/lib/format';
import type { ActivityRow, DailySummaryRow, HeartRow, QueryRange, SleepRow } from '@/lib/types';

function present(values: readonly (number | null)[]): number[] {
  return values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
}

function sum(values: number[]): number {
  return values.reduce((a, b) => a + b, 0);
}

function sumTile(values: readonly (number | null)[]): string {
  const v = present(values);
  return v.length ? formatNumber(sum(v)) : MISSING;
}

function meanTile(values: readonly (number | null)[]): string {
  const v = present(values);
  return v.length ? formatNumber(sum(v) / v.length) : MISSING;
}

export interface DailyTiles {
  steps: string;
  calories: string;
  bodyBattery: string;
  stressAvg: string;
}

export function dailyTiles(rows: readonly DailySummaryRow[]): DailyTiles {
  const maxes = present(rows.map((r) => r.bb_max));
  const mins = present(rows.map((r) => r.bb_min));
  return {
    steps: sumTile(rows.map((r) => r.steps)),
    calories: sumTile(rows.map((r) => r.calories_total)),
    bodyBattery: maxes.length && mins.length ? `${Math.max(...maxes)} / ${Math.min(...mins)}` : MISSING,
    stressAvg: meanTile(rows.map((r) => r.stress_avg)),
  };
}

export function sleepScoreTile(rows: readonly SleepRow[]): string {
  return meanTile(rows.map((r) => r.score));
}

export function heartTiles(rows: readonly HeartRow[]): { rhr: string; hrv: string } {
  const rhr = firstNonNull(rows.map((r) => r.resting_heart_rate));
  const hrv = firstNonNull(rows.map((r) => r.hrv_last_night_avg));
  return {
    rhr: rhr === null ? MISSING : `${formatNumber(rhr)} bpm`,
    hrv: hrv === null ? MISSING : `${formatNumber(hrv)} ms`,
  };
}

/** A chart's accessible name: what it shows and the range, "Steps, 2026-03-03 to 2026-03-09". */
export function chartLabel(name: string, range: QueryRange): string {
  return `${name}, ${range.start} to ${range.end}`;
}

/** The chart's category label of a day: "MM-DD". */
export function dayLabel(day: string): string {
  return day.slice(5);
}

export function stepsSeries(rows: readonly DailySummaryRow[]) {
  return [...rows].reverse().map((r) => ({ label: dayLabel(r.day), steps: r.steps }));
}

export function sleepSeries(rows: readonly SleepRow[]) {
  return [...rows].reverse().map((r) => ({
    label: dayLabel(r.day),
    deep: toHours(r.deep_sleep_seconds),
    light: toHours(r.light_sleep_seconds),
    rem: toHours(r.rem_sleep_seconds),
    awake: toHours(r.awake_seconds),
  }));
}

export function heartSeries(rows: readonly HeartRow[]) {
  return [...rows].reverse().map((r) => ({
    label: dayLabel(r.day),
    rhr: r.resting_heart_rate,
    hrv: r.hrv_last_night_avg,
  }));
}

export interface ActivityCells {
  date: string;
  sport: string;
  distance: string;
  avgHr: string;
}

export function activityCells(a: ActivityRow): ActivityCells {
  return {
    date: a.start_time === null ? MISSING : a.start_time.slice(0, 10),
    sport: a.sport ?? a.type ?? 'other',
    distance: a.distance === null ? MISSING : `${a.distance.toFixed(2)} km`,
    avgHr: a.avg_hr === null ? MISSING : String(a.avg_hr),
  };
}
