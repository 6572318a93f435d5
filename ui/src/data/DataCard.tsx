// A card that reads its rows for the query range and shows them, or its loading, empty or
// error state. Rows already shown stay when a later refresh fails.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { Alert } from '@/components/Alert';
import { Card, CardHeader } from '@/components/Card';
import { errorText } from '@/lib/errors';
import type { QueryRange } from '@/lib/types';
import { cardQuery, type CardSource } from './cardQueries';

interface DataCardProps<Row> {
  title: string;
  description?: string;
  source: CardSource<Row>;
  range: QueryRange;
  children: (rows: Row[]) => ReactNode;
  className?: string;
}

export function DataCard<Row>({ title, description, source, range, children, className }: DataCardProps<Row>) {
  // While a new range loads, the last range's rows stay in hand (never shown): its content stays
  // mounted, hidden under the skeleton, and is redrawn in place when the new rows arrive rather
  // than built again.
  const query = useQuery({ ...cardQuery(source, range), placeholderData: keepPreviousData });
  const rows = query.isPlaceholderData ? undefined : query.data;
  const loading = rows === undefined && !query.isError;
  const drawn = rows ?? (loading ? query.data : undefined);
  return (
    <Card className={`min-w-0 ${className ?? ''}`} aria-busy={loading}>
      <CardHeader title={title} description={description} />
      <div className="flex min-w-0 flex-col gap-3">
        {loading ? <div data-testid="skeleton" className="h-32 w-full animate-pulse rounded-xl bg-muted" /> : null}
        {rows !== undefined && rows.length === 0 ? (
          <p className="text-sm text-muted-foreground">No data for this range</p>
        ) : null}
        {rows === undefined && query.isError ? (
          <Alert>
            Could not load {title.toLowerCase()}: {errorText(query.error)}
          </Alert>
        ) : null}
        {drawn !== undefined && drawn.length > 0 ? (
          <div className={loading ? 'hidden' : 'contents'}>{children(drawn)}</div>
        ) : null}
      </div>
    </Card>
  );
}
