// The empty state before anything was synced.
import { Button } from '@/components/Button';
import { Card } from '@/components/Card';
import type { AppError } from '@/lib/errors';
import { MismatchAlert } from './MismatchAlert';
import { SyncFailedAlert } from './SyncBar';

interface FirstSyncCardProps {
  start: () => void;
  starting: boolean;
  error: AppError | null;
}

export function FirstSyncCard({ start, starting, error }: FirstSyncCardProps) {
  return (
    <div className="flex flex-1 items-center justify-center">
      <Card className="w-full max-w-md items-center text-center">
        <div className="flex flex-col gap-1">
          <h2 className="font-heading text-xl font-semibold">Sync your last 12 months</h2>
          <p className="text-sm text-muted-foreground">
            Copies your Garmin data to this computer. It can take a few minutes.
          </p>
        </div>
        <Button disabled={starting} onClick={start}>
          Sync now
        </Button>
        {error?.kind === 'AccountMismatch' ? <MismatchAlert /> : null}
        {error && error.kind !== 'AccountMismatch' ? <SyncFailedAlert error={error} /> : null}
      </Card>
    </div>
  );
}
