// The launch's first question: auth_status and, when signed in, the data cards' rows for the
// default range at once. The answer waits a short while for the rows, so that the main screen's
// first render already has them and mounts its three charts in one commit instead of one commit
// per arriving reply; a row query still running after that goes on in the cache.
import type { QueryClient } from '@tanstack/react-query';
import { prefetchCards } from '@/data/cardQueries';
import { defaultRange, toQueryRange } from '@/data/DateRangePicker';
import * as commands from '@/lib/commands';
import { authStatusKey } from '@/lib/queryKeys';
import type { AuthStatus } from '@/lib/types';

/** How long the first auth status waits for the cards' rows. */
export const LAUNCH_ROWS_WAIT_MS = 150;

async function authStatusWithRows(client: QueryClient): Promise<AuthStatus> {
  const status = await commands.authStatus();
  if (status.signed_in) {
    const rows = prefetchCards(client, toQueryRange(defaultRange()));
    let timer: ReturnType<typeof setTimeout> | undefined;
    const waited = new Promise<void>((done) => {
      timer = setTimeout(done, LAUNCH_ROWS_WAIT_MS);
    });
    await Promise.race([rows, waited]);
    clearTimeout(timer);
  }
  return status;
}

/** Starts the launch's auth status query in `client`; the shell's query takes it over. */
export function startLaunch(client: QueryClient): void {
  void client.prefetchQuery({ queryKey: authStatusKey, queryFn: () => authStatusWithRows(client) });
}
