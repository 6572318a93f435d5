// The update state that the shell hands to the main screen and the debug panel. The update
// flow plugs in here; until it does, the hook reports that no update is offered.
import { useCallback } from 'react';

export type CheckResult = 'up-to-date' | 'found' | 'failed';

export interface UpdateState {
  available: string | null;
  checkNow: () => Promise<CheckResult>;
}

export function useUpdater(): UpdateState {
  const checkNow = useCallback(async (): Promise<CheckResult> => 'up-to-date', []);
  return { available: null, checkNow };
}
