// The backend values the UI reads, by their JSON keys.

export interface AuthStatus {
  signed_in: boolean;
  expires_at: string | null;
  client_id: string | null;
}

export interface ProfileSummary {
  display_name: string;
}

export type SyncPhase = 'days' | 'activities';

export interface SyncProgress {
  phase: SyncPhase;
  done: number;
  total: number | null;
}

export interface LastError {
  kind: string;
  message: string;
  at: string;
}

export type RowCounts = Record<string, number>;

export interface SyncStatus {
  running: boolean;
  progress: SyncProgress | null;
  firstSyncCompletedAt: string | null;
  lastSuccessAt: string | null;
  lastAttemptAt: string | null;
  lastError: LastError | null;
  provisionalDays: number;
  rowCounts: RowCounts;
  oldestDay?: string | null;
  newestDay?: string | null;
  dbPath: string;
}

export interface SignOutResult {
  dataDeleted: boolean;
  message: string | null;
}

export type ConnectionKind =
  | 'ClaudeNotInstalled'
  | 'NotConnected'
  | 'Connected'
  | 'Stale'
  | 'Malformed'
  | 'NameTaken';

export interface ConnectionState {
  kind: ConnectionKind;
  reason?: string;
}

export interface AssistantConnectionStatus {
  claude: ConnectionState;
  entryName: string;
  exeProblem: string | null;
  hasData: boolean;
  snippet: string;
}

export interface ConnectResult {
  backupPath: string | null;
}

export interface DailySummaryRow {
  day: string;
  steps: number | null;
  calories_total: number | null;
  bb_max: number | null;
  bb_min: number | null;
  stress_avg: number | null;
}

export interface SleepRow {
  day: string;
  score: number | null;
  deep_sleep_seconds: number | null;
  light_sleep_seconds: number | null;
  rem_sleep_seconds: number | null;
  awake_seconds: number | null;
}

export interface HeartRow {
  day: string;
  resting_heart_rate: number | null;
  hrv_last_night_avg: number | null;
}

export interface ActivityRow {
  activity_id: number;
  start_time: string | null;
  sport: string | null;
  type: string | null;
  distance: number | null;
  elapsed_seconds: number | null;
  avg_hr: number | null;
}

/** A closed range of local calendar days, "yyyy-MM-dd". */
export interface QueryRange {
  start: string;
  end: string;
}

export interface SyncProgressEvent {
  phase: SyncPhase;
  done: number;
  total: number | null;
  day?: string;
}

export type SyncFinishedEvent = { ok: true } | { ok: false; error?: unknown };

export interface LoginDoneEvent {
  client_id: string | null;
  expires_at: string | null;
}
