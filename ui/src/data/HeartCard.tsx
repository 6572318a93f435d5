// The latest resting heart rate and HRV, and both per day on one scale.
import { memo } from 'react';
import type { QueryRange } from '@/lib/types';
import { chartLabel, heartSeries, heartTiles } from './cardMath';
import { heartSource } from './cardQueries';
import { MultiLineChart, type Series } from './charts';
import { DataCard } from './DataCard';
import { StatTile, TileGrid } from './StatTile';

const series: Series[] = [
  { key: 'rhr', label: 'Resting HR', color: '--series-rhr' },
  { key: 'hrv', label: 'HRV', color: '--series-hrv' },
];

export const HeartCard = memo(function HeartCard({ range }: { range: QueryRange }) {
  return (
    <DataCard
      title="Heart"
      description="Resting heart rate and overnight HRV"
      source={heartSource}
      range={range}
    >
      {(rows) => {
        const t = heartTiles(rows);
        return (
          <>
            <TileGrid>
              <StatTile label="Resting HR (latest)" value={t.rhr} />
              <StatTile label="HRV (latest)" value={t.hrv} />
            </TileGrid>
            <MultiLineChart
              data={heartSeries(rows)}
              series={series}
              label={chartLabel('Resting heart rate and HRV', range)}
            />
          </>
        );
      }}
    </DataCard>
  );
});
