// StoppableMutex: a mutual-exclusion lock whose waiters can give up when
// their stop token is triggered. Used where a lock may be held for a long
// time (the session lock is held across a token request). Satisfies
// Lockable, so std::unique_lock works with it. Any thread.
//
// It is not a thread-safety capability itself: the session lock guards no
// field and travels in a movable std::unique_lock, which the analysis cannot
// follow. Its own state is guarded by an ordinary Mutex held only for a
// moment.
#pragma once

#include <stop_token>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace korvane::garmin {

class StoppableMutex {
 public:
  StoppableMutex() = default;
  StoppableMutex(const StoppableMutex&) = delete;
  StoppableMutex& operator=(const StoppableMutex&) = delete;

  void lock() LOCKS_EXCLUDED(mu_) {
    MutexLock lk(mu_);
    while (held_) cv_.wait(mu_);
    held_ = true;
  }

  // Waits for the lock; false (not taken) once `stop` is requested while it
  // is held by another. A free lock is taken even when `stop` is requested.
  bool lock(std::stop_token stop) LOCKS_EXCLUDED(mu_) {
    MutexLock lk(mu_);
    while (held_) {
      if (stop.stop_requested()) return false;
      cv_.wait(mu_, stop);
    }
    held_ = true;
    return true;
  }

  bool try_lock() LOCKS_EXCLUDED(mu_) {
    MutexLock lk(mu_);
    if (held_) return false;
    held_ = true;
    return true;
  }

  void unlock() LOCKS_EXCLUDED(mu_) {
    {
      MutexLock lk(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }

 private:
  Mutex mu_;
  CondVar cv_;
  bool held_ GUARDED_BY(mu_) = false;
};

}  // namespace korvane::garmin
