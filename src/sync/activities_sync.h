// The activities phase of a sync run: pages Garmin's activity list 50 at a
// time back to the window's first day (or, once a pass has succeeded, to two
// days before the newest stored start), refreshes the rows of known
// activities and stores new ones together with their laps in one
// transaction. Records "activities_synced_at" and, once,
// "first_sync_completed_at". Runs on the run's thread (blocking).
#pragma once

#include "db/dates.h"
#include "db/result.h"
#include "sync/phase.h"
#include "sync/progress.h"

namespace korvane::sync::activities {

inline constexpr int kPageSize = 50;
// Paging stops once the offset reaches this.
inline constexpr uint64_t kMaxOffset = 5000;

Status sync_activities(PhaseContext& ctx, const db::Date& today,
                       const ActivityProgressFn& report_activities_progress);

}  // namespace korvane::sync::activities
