// The data cards' queries: one command and fetcher per card, keyed by command and range. The
// cards read them; the launch asks them before the main screen's first render.
import type { QueryClient } from '@tanstack/react-query';
import { getDailySummary, getHeart, getSleep, listActivities } from '@/lib/commands';
import { dataKey } from '@/lib/queryKeys';
import type { ActivityRow, DailySummaryRow, HeartRow, QueryRange, SleepRow } from '@/lib/types';

export const ACTIVITY_LIMIT = 20;

export interface CardSource<Row> {
  command: string;
  fetcher: (range: QueryRange) => Promise<Row[]>;
}

export const dailySummarySource: CardSource<DailySummaryRow> = {
  command: 'get_daily_summary',
  fetcher: getDailySummary,
};
export const sleepSource: CardSource<SleepRow> = { command: 'get_sleep', fetcher: getSleep };
export const heartSource: CardSource<HeartRow> = { command: 'get_heart', fetcher: getHeart };
export const activitiesSource: CardSource<ActivityRow> = {
  command: 'list_activities',
  fetcher: (range) => listActivities(range, ACTIVITY_LIMIT),
};

export function cardQuery<Row>(source: CardSource<Row>, range: QueryRange) {
  return {
    queryKey: dataKey(source.command, range.start, range.end),
    queryFn: () => source.fetcher(range),
  };
}

/** Asks the four cards' rows for `range` into the cache; settles when all have. */
export async function prefetchCards(client: QueryClient, range: QueryRange): Promise<void> {
  await Promise.all([
    client.prefetchQuery(cardQuery(dailySummarySource, range)),
    client.prefetchQuery(cardQuery(sleepSource, range)),
    client.prefetchQuery(cardQuery(heartSource, range)),
    client.prefetchQuery(cardQuery(activitiesSource, range)),
  ]);
}
