// The sync engine's clock: the current UTC time (bookkeeping times, the
// scheduler's due rule) and the local calendar date (a run's "today").
// Injected so tests fix both; the default reads the system clock and the
// local time zone. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "db/dates.h"

namespace korvane::sync {

struct SyncClock {
  std::function<std::chrono::system_clock::time_point()> now_utc;
  std::function<db::Date()> today_local;

  static SyncClock system();
};

// The current UTC time as RFC 3339 with whole seconds and "Z"
// ("2026-03-01T06:00:00Z"); the fraction is dropped.
std::string now_rfc3339(const SyncClock& clock);

}  // namespace korvane::sync
