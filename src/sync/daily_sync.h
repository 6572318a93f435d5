// The daily phase of a sync run: checks that the signed-in account owns the
// stored data, then fetches the days of the 365-day window that are not yet
// final (today and yesterday always), newest first: daily summary, sleep and
// HRV per day, resting heart rate in 28-day ranges. Each day's rows and its
// sync_days mark are written in one transaction; the outcome is recorded in
// sync_state. Runs on the run's thread (blocking).
#pragma once

#include "db/dates.h"
#include "db/result.h"
#include "sync/phase.h"
#include "sync/progress.h"

namespace korvane::sync {

// Days covered by one resting-heart-rate range request, ending at the day
// that triggered it.
inline constexpr int kRestingHrRangeDays = 28;

// `AccountMismatch` when the profile differs from the stored owner (nothing
// written), or when a later profile of the run belongs to another account
// (recorded as a failed attempt; that account's replies are not written);
// `Cancelled` when the flag was seen before a day. Pins the verified
// profile id on `ctx.garmin` for the rest of the run.
Status sync_daily_metrics(PhaseContext& ctx, const db::Date& today,
                          const DayProgressFn& report_days_progress);

// The upsert of the sync_days mark of a stored day.
inline constexpr const char* kSyncDayUpsertSql =
    "INSERT INTO sync_days (day, status, fetched_at) VALUES (?1, ?2, ?3)\n"
    "         ON CONFLICT(day) DO UPDATE SET status = excluded.status, fetched_at = "
    "excluded.fetched_at";

}  // namespace korvane::sync
