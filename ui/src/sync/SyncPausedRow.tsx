// A first sync that stopped part-way, with the button that continues it.
import { Button } from '@/components/Button';

interface SyncPausedRowProps {
  days: number;
  start: () => void;
  starting: boolean;
}

export function SyncPausedRow({ days, start, starting }: SyncPausedRowProps) {
  return (
    <div className="flex items-center gap-3 text-sm">
      <span className="text-muted-foreground">Sync paused at {days} days</span>
      <Button size="small" variant="outline" disabled={starting} onClick={start}>
        Continue
      </Button>
    </div>
  );
}
