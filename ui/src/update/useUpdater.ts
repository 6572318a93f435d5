// The update flow's hook, mounted once by the application shell whatever the sign-in state: it
// checks at start and every six hours, offers a newer version in a lasting toast and installs it
// when asked. The main screen and the debug panel get its state.
import { useEffect, useMemo, useState } from 'react';
import { type CheckResult, UpdateFlow } from './updateFlow';

export type { CheckResult } from './updateFlow';

export interface UpdateState {
  /** The offered version, or null. */
  available: string | null;
  checkNow: () => Promise<CheckResult>;
}

export function useUpdater(): UpdateState {
  const [available, setAvailable] = useState<string | null>(null);
  const [flow] = useState(() => new UpdateFlow(setAvailable));
  useEffect(() => {
    flow.start();
    return () => flow.stop();
  }, [flow]);
  return useMemo(() => ({ available, checkNow: flow.checkNow }), [available, flow]);
}
