// FakeClock and FakeSleeper: time under a test's control. The sleeper records
// each requested wait and advances the clock by it instead of waiting, so
// spacing and retry timing are checked without real waiting. A paused
// sleeper blocks each sleep until resumed or stopped (to test cancellation).
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "garmin/clock.h"

namespace korvane::testing {

class FakeClock final : public garmin::Clock {
 public:
  // Starts at 2026-03-01T06:00:00.123456Z, local today 2026-03-01.
  FakeClock();

  garmin::UtcInstant utc_now() override;
  std::chrono::steady_clock::time_point monotonic_now() override;
  db::Date local_today() override;

  // Moves both the UTC and the monotonic time forward.
  void advance(std::chrono::nanoseconds d);
  void set_utc(garmin::UtcInstant t);
  void set_today(db::Date today);

 private:
  std::mutex mu_;
  garmin::UtcInstant utc_;
  std::chrono::steady_clock::time_point mono_;
  db::Date today_;
};

class FakeSleeper final : public garmin::Sleeper {
 public:
  explicit FakeSleeper(std::shared_ptr<FakeClock> clock);

  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) override;

  // Every positive wait requested so far, completed or not.
  std::vector<std::chrono::nanoseconds> sleeps() const;
  void clear();
  // While paused, sleeps block until resume() or their stop token.
  void pause();
  void resume();
  // Waits until a sleep is blocked by pause().
  bool wait_until_sleeping(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  const std::shared_ptr<FakeClock> clock_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::chrono::nanoseconds> sleeps_;
  bool paused_ = false;
  int blocked_ = 0;
};

// Settings whose clock and sleeper are a new FakeClock/FakeSleeper pair.
struct FakeTime {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>(clock);
};

}  // namespace korvane::testing
