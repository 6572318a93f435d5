// "5 minutes ago", "in about 2 hours": the distance between a time and now, measured on the
// local clock so that a change of UTC offset between the two does not count.
import { formatDistance } from 'date-fns';
import { MISSING } from './format';

export function relativeTime(time: string | Date, now: Date = new Date()): string {
  const t = typeof time === 'string' ? new Date(time) : time;
  if (Number.isNaN(t.getTime()) || Number.isNaN(now.getTime())) return MISSING;
  return formatDistance(t, now, { addSuffix: true });
}
