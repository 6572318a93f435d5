/*
 * Implements the time interfaces on the system's clocks and a stoppable wait, and hands out one
 * shared instance of each.
 */
#include "garmin/clock.h"

#include <condition_variable>
#include <ctime>
#include <mutex>

namespace korvane::garmin {

namespace {

class SystemClock final : public Clock {
 public:
  UtcInstant utc_now() override { return system_utc_now(); }
  std::chrono::steady_clock::time_point monotonic_now() override {
    return std::chrono::steady_clock::now();
  }
  db::Date local_today() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The reentrant form fills the local `tm`, so concurrent callers share no buffer.
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 mean January 2024.
    return db::Date(std::chrono::year(tm.tm_year + 1900),
                    std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                    std::chrono::day(static_cast<unsigned>(tm.tm_mday)));
  }
};

class SystemSleeper final : public Sleeper {
 public:
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    if (duration <= std::chrono::nanoseconds::zero()) return true;
    // Each call waits on its own mutex and condition variable: nothing but
    // the stop token ever wakes it early.
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lk(mu);
    // The predicate is constantly false, so wait_for returns false on timeout and on stop alike;
    // the token check tells them apart.
    return !cv.wait_for(lk, stop, duration, [] { return false; }) && !stop.stop_requested();
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // Initialisation of a function-local static is thread-safe, so racing first calls get the same
  // object.
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

std::shared_ptr<Sleeper> system_sleeper() {
  static const std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
  return sleeper;
}

}  // namespace korvane::garmin
