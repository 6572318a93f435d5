/*
 * Decides on a timer whether a sync is due and starts one. The loop sleeps to its deadline, fixes
 * the next one, then runs a tick; the tick asks scheduler_due, which reads the tokens and three
 * stored times and hands them to sync_due. A failed due-check is logged and ends that tick only.
 */
#include "sync/scheduler.h"

#include <exception>

#include "db/sync_state.h"
#include "sync/date_time.h"
#include "sync/log.h"
#include "sync/sync_manager.h"

namespace korvane::sync {

namespace {

// Whether at least kDueInterval whole seconds passed from `then` to `now`.
bool old_enough(const garmin::UtcInstant& then, const garmin::UtcInstant& now) {
  const int64_t whole = kDueInterval.count();
  int64_t seconds = 0;
  // With a positive now, an overflow means then lies far in the past, so it counts as old enough.
  if (__builtin_sub_overflow(now.seconds, then.seconds, &seconds)) return now.seconds > 0;
  // Seconds alone can overstate the age: from 100.9 s to 21700.1 s they differ by 21600, but nanos
  // is -800000000, so the real age is 21599.2 s and falls short.
  const int64_t nanos = int64_t{now.nanos} - int64_t{then.nanos};
  // The difference is seconds + nanos / 1e9 with |nanos| < 1e9.
  return seconds > whole || (seconds == whole && nanos >= 0);
}

// Missing and unparsable text both come out as absent. For the last success or attempt that lets a
// sync through; for the first sync it blocks one.
std::optional<garmin::UtcInstant> parse_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = parse_rfc3339(*text);
  if (!t) return std::nullopt;
  return garmin::UtcInstant{t->seconds.time_since_epoch().count(), static_cast<uint32_t>(t->nanos)};
}

}  // namespace

std::chrono::steady_clock::time_point next_deadline(std::chrono::steady_clock::time_point deadline,
                                                    std::chrono::steady_clock::time_point now,
                                                    std::chrono::nanoseconds period) {
  if (now <= deadline) return deadline + period;
  // Integer division counts the whole periods missed and the +1 moves past now: with a deadline of
  // 0 s, a period of 900 s and now at 2000 s, 2000 / 900 is 2, giving 2700 s. The period must not
  // be zero, which start_scheduler ensures.
  return deadline + period * ((now - deadline) / period + 1);
}

bool sync_due(bool signed_in, bool running, bool first_sync_done,
              const std::optional<garmin::UtcInstant>& last_success,
              const std::optional<garmin::UtcInstant>& last_attempt, garmin::UtcInstant now) {
  // A recent attempt holds a sync back even when the last success is old.
  return signed_in && !running && first_sync_done &&
         (!last_success || old_enough(*last_success, now)) &&
         (!last_attempt || old_enough(*last_attempt, now));
}

Result<bool> SyncManager::scheduler_due(db::Db& db, garmin::TokenStore& tokens, bool running,
                                        garmin::UtcInstant now) {
  auto auth = garmin::tokens::load_auth_status(tokens);
  if (!auth) return auth.error();
  struct Times {
    std::optional<garmin::UtcInstant> first_sync, last_success, last_attempt;
  };
  auto times = db.with_reader([](db::Connection& c) -> Result<Times> {
    Times t;
    for (auto [key, field] : {std::pair{db::kFirstSyncCompletedAt, &t.first_sync},
                              std::pair{db::kLastSuccessAt, &t.last_success},
                              std::pair{db::kLastAttemptStartedAt, &t.last_attempt}}) {
      auto v = db::get_state(c, key);
      if (!v) return v.error();
      *field = parse_time(*v);
    }
    return t;
  });
  if (!times) return times.error();
  const bool first_sync_done = times->first_sync.has_value();
  const bool due = sync_due(auth->signed_in, running, first_sync_done, times->last_success,
                            times->last_attempt, now);
  manager_log()->info("sync scheduler tick: due={} signed_in={} running={} first_sync_done={}", due,
                      auth->signed_in, running, first_sync_done);
  return due;
}

bool SyncManager::start_scheduler(std::chrono::nanoseconds period) {
  if (period <= std::chrono::nanoseconds::zero()) {
    manager_log()->warn("sync scheduler not started: its period must be positive");
    return false;
  }
  MutexLock lock(scheduler_mu_);
  // shutdown sets stopping_ before it takes scheduler_mu_, so either this check sees the flag or
  // shutdown finds the new thread and stops it.
  if (scheduler_.joinable() || stopping_.load()) return true;
  scheduler_ = std::jthread([this, period](std::stop_token stop) { scheduler_loop(stop, period); });
  return true;
}

void SyncManager::scheduler_loop(std::stop_token stop, std::chrono::nanoseconds period) {
  garmin::Clock& clock = *services_.clock;
  auto deadline = clock.monotonic_now();  // the first tick fires at once
  while (!stop.stop_requested()) {
    auto now = clock.monotonic_now();
    if (now < deadline) {
      if (!services_.sleeper->sleep_for(deadline - now, stop)) return;
      now = clock.monotonic_now();
    }
    // Set before the tick runs, so the time a tick takes does not shift the grid.
    deadline = next_deadline(deadline, now, period);
    if (stop.stop_requested()) return;
    scheduler_tick();
  }
}

void SyncManager::scheduler_tick() {
  // This answer can go stale during the due-check; start checks again under current_mu_, so a run
  // begun meanwhile is not doubled.
  const bool running = is_running();
  Result<bool> due = false;
  try {
    due = scheduler_due(*services_.db, *services_.tokens, running, services_.clock->utc_now());
  } catch (const std::exception& e) {
    manager_log()->warn("sync scheduler tick panicked: {}", e.what());
    return;
  } catch (...) {
    manager_log()->warn("sync scheduler tick panicked: unknown failure");
    return;
  }
  if (!due) {
    manager_log()->warn("sync scheduler tick failed: {}", due.error().display());
    return;
  }
  if (!*due) return;
  try {
    if (auto started = start(); !started) {
      manager_log()->warn("sync scheduler could not start a sync");
    }
  } catch (...) {
    manager_log()->warn("sync scheduler could not start a sync");
  }
}

}  // namespace korvane::sync
