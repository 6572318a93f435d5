// The most recent activities of the range, newest first.
import { memo } from 'react';
import { formatDuration } from '@/lib/format';
import type { QueryRange } from '@/lib/types';
import { activityCells } from './cardMath';
import { activitiesSource } from './cardQueries';
import { DataCard } from './DataCard';

const th = 'whitespace-nowrap px-2 py-2 text-xs font-medium text-muted-foreground';
const td = 'whitespace-nowrap px-2 py-2 tabular-nums';

export const ActivitiesCard = memo(function ActivitiesCard({ range }: { range: QueryRange }) {
  return (
    <DataCard title="Recent activities" source={activitiesSource} range={range}>
      {(rows) => (
        <div className="overflow-x-auto">
          <table className="w-full min-w-[32rem] border-collapse text-sm">
            <thead>
              <tr className="border-b border-border">
                <th className={`${th} text-left`}>Date</th>
                <th className={`${th} text-left`}>Sport</th>
                <th className={`${th} text-right`}>Distance</th>
                <th className={`${th} text-right`}>Duration</th>
                <th className={`${th} text-right`}>Avg HR</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((a) => {
                const c = activityCells(a);
                return (
                  <tr key={a.activity_id} className="border-b border-border/60 last:border-0 hover:bg-muted/60">
                    <td className={`${td} text-left`}>{c.date}</td>
                    <td className="px-2 py-2 text-left">
                      <span
                        title={c.sport}
                        className="inline-block max-w-48 truncate rounded-full bg-secondary px-2 py-0.5 align-middle text-xs font-medium text-secondary-foreground"
                      >
                        {c.sport}
                      </span>
                    </td>
                    <td className={`${td} text-right`}>{c.distance}</td>
                    <td className={`${td} text-right`}>{formatDuration(a.elapsed_seconds)}</td>
                    <td className={`${td} text-right`}>{c.avgHr}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </DataCard>
  );
});
