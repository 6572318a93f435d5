/*
 * Keeps a simulated time that moves only when told to, and a sleeper that moves it. A sleep is
 * recorded, blocks while the sleeper is paused, and then advances the shared clock by its full
 * length without a real delay. Clock and sleeper have separate mutexes, and the sleeper's is
 * released before the clock's is taken.
 */
#include "fake_garmin/fake_clock.h"

namespace korvane::testing {

using namespace std::chrono;

FakeClock::FakeClock()
    : utc_{1772344800, 123456000},  // 2026-03-01T06:00:00.123456Z
      mono_(steady_clock::time_point(hours(1000))),
      today_(year(2026) / March / 1) {}

garmin::UtcInstant FakeClock::utc_now() {
  std::lock_guard lk(mu_);
  return utc_;
}

steady_clock::time_point FakeClock::monotonic_now() {
  std::lock_guard lk(mu_);
  return mono_;
}

db::Date FakeClock::local_today() {
  std::lock_guard lk(mu_);
  return today_;
}

void FakeClock::advance(nanoseconds d) {
  std::lock_guard lk(mu_);
  mono_ += d;
  // Division and remainder both truncate toward zero, so a single carry or borrow is enough.
  // Adding 900 ms to 123456000 ns gives 1023456000, stored as 23456000 with one more second.
  int64_t total = static_cast<int64_t>(utc_.nanos) + d.count() % 1000000000;
  int64_t secs = utc_.seconds + d.count() / 1000000000;
  if (total >= 1000000000) {
    total -= 1000000000;
    ++secs;
  } else if (total < 0) {
    total += 1000000000;
    --secs;
  }
  utc_ = {secs, static_cast<uint32_t>(total)};
}

void FakeClock::set_utc(garmin::UtcInstant t) {
  std::lock_guard lk(mu_);
  utc_ = t;
}

void FakeClock::set_today(db::Date today) {
  std::lock_guard lk(mu_);
  today_ = today;
}

FakeSleeper::FakeSleeper(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

bool FakeSleeper::sleep_for(nanoseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (duration <= nanoseconds::zero()) return true;
  {
    std::unique_lock lk(mu_);
    sleeps_.push_back(duration);
    if (paused_) {
      // Counted under the lock before the notify, so wait_until_sleeping() finds this sleep
      // blocked. The wait yields false if a stop arrives while still paused.
      ++blocked_;
      cv_.notify_all();
      bool resumed = cv_.wait(lk, stop, [&] { return !paused_; });
      --blocked_;
      if (!resumed) return false;
    }
  }
  if (stop.stop_requested()) return false;
  clock_->advance(duration);
  return true;
}

std::vector<nanoseconds> FakeSleeper::sleeps() const {
  std::lock_guard lk(mu_);
  return sleeps_;
}

void FakeSleeper::clear() {
  std::lock_guard lk(mu_);
  sleeps_.clear();
}

void FakeSleeper::pause() {
  std::lock_guard lk(mu_);
  paused_ = true;
}

void FakeSleeper::resume() {
  {
    std::lock_guard lk(mu_);
    paused_ = false;
  }
  cv_.notify_all();
}

bool FakeSleeper::wait_until_sleeping(milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return blocked_ > 0; });
}

}  // namespace korvane::testing
