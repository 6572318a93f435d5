// The sync bookkeeping, as the debug panel shows it.
import type { SyncStatus } from '@/lib/types';
import { localDateTime } from './localTime';

function t(value: string | null | undefined): string {
  return value ? localDateTime(value) : 'never';
}

export function SyncDebugSection({ sync }: { sync: SyncStatus }) {
  const e = sync.lastError;
  return (
    <div data-testid="sync-debug" className="flex flex-col gap-1 border-t border-border pt-2">
      <p className="font-medium">Sync</p>
      <p>Last success: {t(sync.lastSuccessAt)}</p>
      <p>Last attempt: {t(sync.lastAttemptAt)}</p>
      <p>Last error: {e ? `${e.kind}: ${e.message} (${t(e.at)})` : 'none'}</p>
      <p>Provisional days: {sync.provisionalDays}</p>
      <ul>
        {Object.entries(sync.rowCounts ?? {}).map(([name, count]) => (
          <li key={name}>
            {name}: {count}
          </li>
        ))}
      </ul>
      <p className="break-all">Database: {sync.dbPath}</p>
    </div>
  );
}
