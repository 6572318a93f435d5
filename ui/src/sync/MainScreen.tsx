// The signed-in screen: the sync controls, the date range, the data cards and the debug panel.
import { useMemo, useState } from 'react';
import { usePinnedToastHeight } from '@/components/usePinnedToastHeight';
import { ActivitiesCard } from '@/data/ActivitiesCard';
import { DailySummaryCard } from '@/data/DailySummaryCard';
import { DateRangePicker, defaultRange, toQueryRange, type PickerRange } from '@/data/DateRangePicker';
import { HeartCard } from '@/data/HeartCard';
import { SleepCard } from '@/data/SleepCard';
import { DebugPanel } from '@/debug/DebugPanel';
import type { AuthStatus } from '@/lib/types';
import type { UpdateState } from '@/update/useUpdater';
import { FirstSyncCard } from './FirstSyncCard';
import { MismatchAlert } from './MismatchAlert';
import { SyncBar } from './SyncBar';
import { SyncPausedRow } from './SyncPausedRow';
import { screenMode } from './syncLogic';
import { useSync } from './useSync';

interface MainScreenProps {
  auth: AuthStatus;
  update: UpdateState;
}

export function MainScreen({ auth, update }: MainScreenProps) {
  const sync = useSync();
  const [range, setRange] = useState<PickerRange>(defaultRange);
  const queryRange = useMemo(() => toQueryRange(range), [range]);
  const mode = screenMode(sync.status);
  const mismatch = sync.error?.kind === 'AccountMismatch';
  const toastRoom = usePinnedToastHeight();

  return (
    <main className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-6">
      {mode === 'first-sync' ? (
        <FirstSyncCard start={sync.start} starting={sync.starting} error={sync.error} />
      ) : (
        <>
          <div className="flex flex-wrap items-center justify-between gap-3">
            <SyncBar {...sync} />
            <DateRangePicker value={range} onChange={setRange} />
          </div>
          {mode === 'paused' ? (
            <SyncPausedRow
              days={sync.status?.rowCounts.dailySummary ?? 0}
              start={sync.start}
              starting={sync.starting}
            />
          ) : null}
          {mismatch ? <MismatchAlert /> : null}
          {/* The cards are memoised on the range: this screen renders again on each sync status,
              profile or update change, and each chart costs tens of milliseconds to render. */}
          <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
            <DailySummaryCard range={queryRange} />
            <SleepCard range={queryRange} />
            <HeartCard range={queryRange} />
          </div>
          <ActivitiesCard range={queryRange} />
        </>
      )}
      <DebugPanel status={auth} sync={sync.status} update={update} />
      {toastRoom > 0 ? <div aria-hidden className="shrink-0" style={{ height: toastRoom }} /> : null}
    </main>
  );
}
