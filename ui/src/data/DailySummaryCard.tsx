// Steps, calories, body battery and stress over the range, with steps per day.
import { memo } from 'react';
import type { QueryRange } from '@/lib/types';
import { dailyTiles, stepsSeries } from './cardMath';
import { dailySummarySource } from './cardQueries';
import { SimpleBarChart, type Series } from './charts';
import { DataCard } from './DataCard';
import { StatTile } from './StatTile';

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
            <div className="grid grid-cols-1 gap-3 @min-[18.5rem]:grid-cols-2">
              <StatTile label="Steps" value={t.steps} />
              <StatTile label="Calories" value={t.calories} />
              <StatTile label="Body battery" value={t.bodyBattery} />
              <StatTile label="Stress avg" value={t.stressAvg} />
            </div>
            <SimpleBarChart data={stepsSeries(rows)} series={series} />
          </>
        );
      }}
    </DataCard>
  );
});
