// The page's one query cache. The backend is local: nothing waits for the network, failures
// are not retried (the profile query has its own rule), values are stale at once and unused
// entries go after five minutes.
import { QueryClient } from '@tanstack/react-query';

/**
 * How long a value counts as fresh for a view that mounts: the launch asks auth_status and the
 * cards' rows before their views mount, and those views show them without asking again.
 * Refreshes (invalidations) fetch regardless.
 */
export const JUST_FETCHED_MS = 1000;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: false,
        networkMode: 'always',
        refetchOnReconnect: false,
        refetchOnWindowFocus: true,
        staleTime: 0,
        gcTime: 5 * 60 * 1000,
      },
      mutations: {
        retry: false,
        networkMode: 'always',
      },
    },
  });
}
