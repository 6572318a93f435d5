// The scheduler's rules: a due-check at start-up and then every 900 seconds
// on a fixed grid (missed ticks are skipped, not made up), and the due rule:
// signed in, no run active, a first sync completed, and the last success
// and the last attempt each absent or at least six hours old. The loop
// itself is SyncManager::start_scheduler (sync_manager.h), on the
// scheduler's own thread. Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>

#include "garmin/instant.h"

namespace korvane::sync {

inline constexpr std::chrono::seconds kSchedulerPeriod{900};
inline constexpr std::chrono::seconds kDueInterval{21600};

// The scheduler's timer: the deadline after a tick due at `deadline` that
// fired at `now`. On time: one period later. Late (ticks were missed): the
// next point of the grid after `now`, so missed ticks are not made up.
std::chrono::steady_clock::time_point next_deadline(std::chrono::steady_clock::time_point deadline,
                                                    std::chrono::steady_clock::time_point now,
                                                    std::chrono::nanoseconds period);

// The due rule on already-read values (whole seconds since each time).
bool sync_due(bool signed_in, bool running, bool first_sync_done,
              const std::optional<garmin::UtcInstant>& last_success,
              const std::optional<garmin::UtcInstant>& last_attempt, garmin::UtcInstant now);

}  // namespace korvane::sync
