// One thin wrapper per backend command the UI calls. A failing command rejects with the
// backend's app error {kind, message} (or the shell's text for a failure before it ran).
import { invoke } from './bridge';
import type {
  ActivityRow,
  AssistantConnectionStatus,
  AuthStatus,
  ConnectResult,
  DailySummaryRow,
  HeartRow,
  ProfileSummary,
  QueryRange,
  SignOutResult,
  SleepRow,
  SyncStatus,
} from './types';

export const startLogin = () => invoke<unknown>('start_login');
export const authStatus = () => invoke<AuthStatus>('auth_status');
export const refreshToken = () => invoke<AuthStatus>('refresh_token');
export const signOut = (deleteData: boolean) => invoke<SignOutResult>('sign_out', { deleteData });
export const syncNow = () => invoke<SyncStatus>('sync_now');
export const syncStatus = () => invoke<SyncStatus>('sync_status');
export const aiConnectionStatus = () => invoke<AssistantConnectionStatus>('ai_connection_status');
export const connectClaudeDesktop = () => invoke<ConnectResult>('connect_claude_desktop');
export const disconnectClaudeDesktop = () => invoke<ConnectResult>('disconnect_claude_desktop');
export const getProfile = () => invoke<ProfileSummary>('get_profile');
export const updateHolders = () => invoke<boolean>('update_holders');

export const getDailySummary = (r: QueryRange) =>
  invoke<DailySummaryRow[]>('get_daily_summary', { start: r.start, end: r.end });
export const getSleep = (r: QueryRange) =>
  invoke<SleepRow[]>('get_sleep', { start: r.start, end: r.end });
export const getHeart = (r: QueryRange) =>
  invoke<HeartRow[]>('get_heart', { start: r.start, end: r.end });
export const listActivities = (r: QueryRange, limit: number) =>
  invoke<ActivityRow[]>('list_activities', { start: r.start, end: r.end, limit });
