// The sync status query, the three sync events, this page's own sync error, the start action
// and the throttled refresh of the data cards during a run.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import * as commands from '@/lib/commands';
import { errorText, isAppError, type AppError } from '@/lib/errors';
import { appEvents, useAppEvents } from '@/lib/events';
import { authStatusKey, patch, refetch, refetchData, syncStatusKey } from '@/lib/queryKeys';
import type { SyncProgressEvent, SyncStatus } from '@/lib/types';
import { effectiveSyncError, finishedError } from './syncLogic';

/** How long after the first progress event of a quiet spell the cards refresh. */
export const DATA_REFRESH_DELAY_MS = 2000;

export interface SyncState {
  status: SyncStatus | undefined;
  statusError: string | null;
  error: AppError | null;
  start: () => void;
  starting: boolean;
}

export function useSync(): SyncState {
  const client = useQueryClient();
  const query = useQuery({ queryKey: syncStatusKey, queryFn: commands.syncStatus });
  const [localError, setLocalError] = useState<AppError | null>(null);
  const [starting, setStarting] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useAppEvents(
    {
      [appEvents.syncStarted]: () => {
        setLocalError(null);
        patch<SyncStatus>(client, syncStatusKey, (s) => ({ ...s, running: true, progress: null }));
      },
      [appEvents.syncProgress]: (payload) => {
        const p = payload as SyncProgressEvent;
        patch<SyncStatus>(client, syncStatusKey, (s) => ({
          ...s,
          running: true,
          progress: { phase: p.phase, done: p.done, total: p.total ?? null },
        }));
        if (timer.current === null) {
          timer.current = setTimeout(() => {
            timer.current = null;
            void refetchData(client);
          }, DATA_REFRESH_DELAY_MS);
        }
      },
      [appEvents.syncFinished]: (payload) => {
        cancelTimer();
        setLocalError(finishedError(payload));
        patch<SyncStatus>(client, syncStatusKey, (s) => ({ ...s, running: false, progress: null }));
        void refetch(client, syncStatusKey);
        void refetchData(client);
      },
    },
    cancelTimer,
  );

  const start = useCallback(() => {
    setLocalError(null);
    setStarting(true);
    commands
      .syncNow()
      .then(
        (reply) => {
          client.setQueryData(syncStatusKey, reply);
        },
        (failure: unknown) => {
          if (isAppError(failure) && failure.kind === 'NotSignedIn') {
            void refetch(client, authStatusKey);
          } else if (isAppError(failure)) {
            setLocalError({ kind: failure.kind, message: failure.message });
          } else {
            setLocalError({ kind: 'Unknown', message: errorText(failure) });
          }
        },
      )
      .finally(() => setStarting(false));
  }, [client]);

  return {
    status: query.data,
    statusError: query.isError ? errorText(query.error) : null,
    error: effectiveSyncError(query.data, localError),
    start,
    starting,
  };
}
