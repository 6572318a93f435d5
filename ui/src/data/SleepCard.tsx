// The mean sleep score and the sleep stages per night.
import { memo } from 'react';
import type { QueryRange } from '@/lib/types';
import { chartLabel, sleepScoreTile, sleepSeries } from './cardMath';
import { sleepSource } from './cardQueries';
import { StackedBarChart, type Series } from './charts';
import { DataCard } from './DataCard';
import { StatTile } from './StatTile';

const series: Series[] = [
  { key: 'deep', label: 'Deep (h)', color: '--series-deep' },
  { key: 'light', label: 'Light (h)', color: '--series-light' },
  { key: 'rem', label: 'REM (h)', color: '--series-rem' },
  { key: 'awake', label: 'Awake (h)', color: '--series-awake' },
];

export const SleepCard = memo(function SleepCard({ range }: { range: QueryRange }) {
  return (
    <DataCard
      title="Sleep"
      description="Stages and sleep score per night"
      source={sleepSource}
      range={range}
    >
      {(rows) => (
        <>
          <StatTile label="Avg sleep score" value={sleepScoreTile(rows)} />
          <StackedBarChart data={sleepSeries(rows)} series={series} label={chartLabel('Sleep stages', range)} />
        </>
      )}
    </DataCard>
  );
});
