// Clock and Sleeper: the time sources of the Garmin client and the sync
// engine, injected so that tests control time and never really wait.
// Implementations are thread-safe; any thread may call. Only `sleep_for`
// blocks, and it returns early when its stop token is triggered.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "db/dates.h"
#include "garmin/instant.h"

namespace korvane::garmin {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC time (token expiry).
  virtual UtcInstant utc_now() = 0;
  // A monotonic time (request spacing); never goes back.
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  // Today's date in the local time zone (the sync window).
  virtual db::Date local_today() = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits for `duration` without busy-waiting. Returns true when the whole
  // duration passed, false as soon as `stop` is requested (also when it
  // already was). A zero or negative duration returns at once.
  virtual bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) = 0;
};

// The real clock and sleeper, shared process-wide (stateless).
std::shared_ptr<Clock> system_clock();
std::shared_ptr<Sleeper> system_sleeper();

}  // namespace korvane::garmin
