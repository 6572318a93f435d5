// Every query key of the cache, and the cache operations the events and actions apply.
import type { QueryClient, QueryKey } from '@tanstack/react-query';

export const authStatusKey = ['auth_status'] as const;
export const profileKey = ['profile'] as const;
export const syncStatusKey = ['sync_status'] as const;
export const assistantConnectionKey = ['ai-connection'] as const;

export const dataCommands = ['get_daily_summary', 'get_sleep', 'get_heart', 'list_activities'];

export type DataCommand = (typeof dataCommands)[number];

export function dataKey(command: string, start: string, end: string): QueryKey {
  return [command, start, end];
}

export function isDataQuery(key: QueryKey): boolean {
  return typeof key[0] === 'string' && dataCommands.includes(key[0]);
}

const dataFilter = { predicate: (q: { queryKey: QueryKey }) => isDataQuery(q.queryKey) };

/** Marks the entries stale and fetches those in use. */
export function refetch(client: QueryClient, key: QueryKey): Promise<void> {
  return client.invalidateQueries({ queryKey: key, exact: true });
}

export function refetchData(client: QueryClient): Promise<void> {
  return client.invalidateQueries(dataFilter);
}

/**
 * Removes the entries; a view that needs them starts from nothing (its next render builds a
 * fresh entry, shows its loading state and fetches).
 */
export function drop(client: QueryClient, key: QueryKey): void {
  client.removeQueries({ queryKey: key, exact: true });
}

export function dropData(client: QueryClient): void {
  client.removeQueries(dataFilter);
}

/** Changes a cached value in place; does nothing when none is cached. */
export function patch<T>(client: QueryClient, key: QueryKey, update: (value: T) => T): void {
  if (client.getQueryData<T>(key) === undefined) return;
  client.setQueryData<T>(key, (old) => (old === undefined ? old : update(old)));
}
