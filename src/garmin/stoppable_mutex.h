// StoppableMutex: a mutual-exclusion lock whose waiters can give up when
// their stop token is triggered. Used where a lock may be held for a long
// time (the session lock is held across a token request). Satisfies
// Lockable, so std::unique_lock works with it. Any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace korvane::garmin {

class StoppableMutex {
 public:
  StoppableMutex() = default;
  StoppableMutex(const StoppableMutex&) = delete;
  StoppableMutex& operator=(const StoppableMutex&) = delete;

  void lock() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !held_; });
    held_ = true;
  }

  // Waits for the lock; false (not taken) once `stop` is requested.
  bool lock(std::stop_token stop) {
    std::unique_lock lk(mu_);
    if (!cv_.wait(lk, stop, [&] { return !held_; })) return false;
    held_ = true;
    return true;
  }

  bool try_lock() {
    std::lock_guard lk(mu_);
    if (held_) return false;
    held_ = true;
    return true;
  }

  void unlock() {
    {
      std::lock_guard lk(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool held_ = false;
};

}  // namespace korvane::garmin
