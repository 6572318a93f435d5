// Number and duration formatting shared by the data cards.

export const MISSING = '\u2013';

const grouped = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

export function formatNumber(x: number): string {
  return grouped.format(Math.round(x));
}

export function formatDuration(seconds: number | null): string {
  if (seconds === null || !Number.isFinite(seconds)) return MISSING;
  const total = Math.max(0, Math.floor(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = String(s).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

export function toHours(seconds: number | null): number {
  return Math.round(((seconds ?? 0) / 3600) * 100) / 100;
}

export function firstNonNull<T>(list: readonly (T | null)[]): T | null {
  for (const x of list) if (x !== null) return x;
  return null;
}
