// A card that reads its rows for the query range and shows them, or its loading, empty or
// error state. Rows already shown stay when a later refresh fails.
import { useQuery } from '@tanstack/react-query';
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
  const query = useQuery(cardQuery(source, range));
  const rows = query.data;
  let content: ReactNode;
  if (rows !== undefined && rows.length === 0) {
    content = <p className="text-sm text-muted-foreground">No data for this range</p>;
  } else if (rows !== undefined) {
    content = children(rows);
  } else if (query.isError) {
    content = (
      <Alert>
        Could not load {title.toLowerCase()}: {errorText(query.error)}
      </Alert>
    );
  } else {
    content = <div data-testid="skeleton" className="h-32 w-full animate-pulse rounded-xl bg-muted" />;
  }
  return (
    <Card className={`min-w-0 ${className ?? ''}`} aria-busy={rows === undefined && !query.isError}>
      <CardHeader title={title} description={description} />
      <div className="flex min-w-0 flex-col gap-3">{content}</div>
    </Card>
  );
}
