// The debug panel's update block; the update flow fills it in.
import type { UpdateState } from './useUpdater';

export function UpdateDebugSection(_props: { update: UpdateState }) {
  return null;
}
