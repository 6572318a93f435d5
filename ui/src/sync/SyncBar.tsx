// "Sync now", the progress of a running sync, the last-synced time and the sync errors.
import { Alert, Status } from '@/components/Alert';
import { Button } from '@/components/Button';
import { relativeTime } from '@/lib/relativeTime';
import { progressText, progressValue } from './syncLogic';
import type { SyncState } from './useSync';

export function SyncFailedAlert({ error }: { error: { kind: string; message: string } }) {
  return (
    <Alert>
      Sync failed ({error.kind}): {error.message}
    </Alert>
  );
}

export function SyncBar({ status, statusError, error, start, starting }: SyncState) {
  const running = status?.running === true;
  const progress = status?.progress ?? null;
  return (
    <div className="flex min-w-0 flex-1 flex-wrap items-center gap-3">
      <Button size="small" disabled={!status || running || starting} onClick={start}>
        Sync now
      </Button>
      {running ? (
        <>
          <Status className="tabular-nums">{progress ? progressText(progress) : 'Syncing…'}</Status>
          {progress ? (
            <div
              role="progressbar"
              aria-label="Sync progress"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={progressValue(progress)}
              className="h-1 w-full max-w-48 flex-1 overflow-hidden rounded-full bg-muted"
            >
              <div
                className="h-full rounded-full bg-primary transition-[width]"
                style={{ width: `${progressValue(progress)}%` }}
              />
            </div>
          ) : null}
        </>
      ) : (
        <p className="text-sm text-muted-foreground">
          {status?.lastSuccessAt ? `Last synced ${relativeTime(status.lastSuccessAt)}` : 'Not synced yet'}
        </p>
      )}
      {statusError !== null && !status ? (
        <Alert>Could not read the sync status: {statusError}</Alert>
      ) : null}
      {error && error.kind !== 'AccountMismatch' && !running ? <SyncFailedAlert error={error} /> : null}
    </div>
  );
}
