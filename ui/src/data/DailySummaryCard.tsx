// Steps, calories, body battery and stress over the range, with steps per day.
import { memo } from 'react';
import type { QueryRange } from '@/lib/types';
import { chartLabel, dailyTiles, stepsSeries } from './cardMath';
import { dailySummarySource } from './cardQueries';
import { SimpleBarChart, type Series } from './charts';
import { DataCard } from './DataCard';
import { StatTile, TileGrid } from './StatTile';

const series: Series[] = [{ key: 'steps', label: 'Steps', color: '--series-steps' }];

export const DailySummaryCard = memo(function DailySummaryCard({ range }: { range: QueryRange }) {
  return (
    <DataCard
      title="Daily summary"
      description="Steps, calories, body battery, stress"
      source={dailySummarySource}
      range={range}
    >
      {(rows) => {
        const t = dailyTiles(rows);
        return (
          <>
            <TileGrid>
              <StatTile label="Steps" value={t.steps} />
              <StatTile label="Calories" value={t.calories} />
              <StatTile label="Body battery" value={t.bodyBattery} />
              <StatTile label="Stress avg" value={t.stressAvg} />
            </TileGrid>
            <SimpleBarChart data={stepsSeries(rows)} series={series} label={chartLabel('Steps', range)} />
          </>
        );
      }}
    </DataCard>
  );
});
