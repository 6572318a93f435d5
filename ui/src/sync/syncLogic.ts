// The pure rules of the sync controls: which error the user sees, the progress text and bar.
import type { AppError } from '@/lib/errors';
import type { SyncProgress, SyncStatus } from '@/lib/types';

function instant(text: string | null | undefined): number {
  if (!text) return Number.NaN;
  return new Date(text).getTime();
}

/** The sync error to show: this page's own error first, else a stored one newer than the last success. */
export function effectiveSyncError(
  status: SyncStatus | undefined,
  local: AppError | null,
): AppError | null {
  if (local) return local;
  if (!status || !status.lastError || status.running === true) return null;
  const { kind, message, at } = status.lastError;
  const success = instant(status.lastSuccessAt);
  const failed = instant(at);
  if (status.lastSuccessAt == null || Number.isNaN(failed) || Number.isNaN(success) || failed >= success) {
    return { kind, message };
  }
  return null;
}

export function progressText(progress: SyncProgress): string {
  if (progress.phase === 'days') return `Syncing ${progress.done} / ${progress.total ?? 0} days`;
  if (progress.total === null || progress.total === undefined) {
    return `Syncing activities ${progress.done}`;
  }
  return `Syncing activities ${progress.done} / ${progress.total}`;
}

/** The bar's value in per cent. */
export function progressValue(progress: SyncProgress): number {
  const { done, total } = progress;
  if (typeof total !== 'number' || total === 0 || !Number.isFinite(total)) return 0;
  return Math.round((done / total) * 100);
}

export function totalRows(status: SyncStatus | undefined): number {
  if (!status) return 0;
  return Object.values(status.rowCounts ?? {}).reduce((sum, n) => sum + (Number(n) || 0), 0);
}

export type ScreenMode = 'first-sync' | 'paused' | 'normal';

export function screenMode(status: SyncStatus | undefined): ScreenMode {
  const incomplete = !!status && !status.firstSyncCompletedAt && status.running !== true;
  if (!incomplete) return 'normal';
  return totalRows(status) === 0 ? 'first-sync' : 'paused';
}

export function finishedError(payload: unknown): AppError | null {
  const p = (payload ?? {}) as { ok?: unknown; error?: unknown };
  if (p.ok !== false) return null;
  const e = p.error as { kind?: unknown; message?: unknown } | undefined;
  if (e && typeof e === 'object' && typeof e.kind === 'string') {
    if (e.kind === 'Cancelled') return null;
    return { kind: e.kind, message: typeof e.message === 'string' ? e.message : '' };
  }
  return { kind: 'Unknown', message: 'Sync failed.' };
}
