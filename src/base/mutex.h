// Mutex, MutexLock and CondVar: the application's lock types. Thin wrappers
// over std::mutex and std::condition_variable_any that clang's thread-safety
// analysis understands (base/thread_annotations.h), so GUARDED_BY and friends
// on the state they guard are checked at compile time.
//
// Any thread. Mutex is not recursive; it is Lockable (lock, unlock,
// try_lock), but code takes it through MutexLock, which holds it for one
// scope. CondVar::wait is given the held mutex, releases it while it blocks
// and holds it again when it returns; it may return without a notification,
// so callers wait in a loop on their condition (LevelDB's port::CondVar,
// with the mutex named at each wait so that the analysis can check it).
//
//   MutexLock lock(mu_);
//   while (!ready_) cv_.wait(mu_);
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "base/thread_annotations.h"

namespace korvane {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

  // Tells the analysis that the calling thread holds this mutex where it
  // cannot see it. Checks nothing at run time.
  void assert_held() ASSERT_CAPABILITY(this) {}

 private:
  std::mutex mu_;
};

// Holds a Mutex from construction to the end of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Releases `mu`, blocks until notified (or spuriously woken), takes `mu`.
  void wait(Mutex& mu) EXCLUSIVE_LOCKS_REQUIRED(mu) { cv_.wait(mu); }

  // The same, and also returns once `stop` is requested (at once when it
  // already is). A request arriving while the caller checks its condition is
  // not lost.
  void wait(Mutex& mu, std::stop_token stop) EXCLUSIVE_LOCKS_REQUIRED(mu) {
    bool woken = false;
    cv_.wait(mu, std::move(stop), [&woken] { return std::exchange(woken, true); });
  }

  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

}  // namespace korvane
