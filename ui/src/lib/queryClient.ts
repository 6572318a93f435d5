// The page's one query cache. The backend is local: nothing waits for the network, failures
// are not retried (the profile query has its own rule), values are stale at once and unused
// entries go after five minutes.
import { QueryClient } from '@tanstack/react-query';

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
