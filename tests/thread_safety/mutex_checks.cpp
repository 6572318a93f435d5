// Uses of korvane::Mutex, MutexLock and CondVar that clang's thread-safety
// analysis must accept, and mistakes it must report. Only parsed, by clang
// with -verify: each mistake's diagnostic, written in the comment above it,
// must be reported on its line, and nothing else may be.
#include <stop_token>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace {

using korvane::CondVar;
using korvane::Mutex;
using korvane::MutexLock;

class Counter {
 public:
  int read() LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    return value_;
  }

  void add() LOCKS_EXCLUDED(mu_) {
    {
      MutexLock lock(mu_);
      ++value_;
    }
    cv_.notify_all();
  }

  void add_locked() EXCLUSIVE_LOCKS_REQUIRED(mu_) { ++value_; }

  void add_two() LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    add_locked();
    add_locked();
  }

  bool try_add() LOCKS_EXCLUDED(mu_) {
    if (!mu_.try_lock()) return false;
    ++value_;
    mu_.unlock();
    return true;
  }

  void wait_for(int n) LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    while (value_ < n) cv_.wait(mu_);
  }

  bool wait_for(int n, std::stop_token stop) LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    while (value_ < n) {
      if (stop.stop_requested()) return false;
      cv_.wait(mu_, stop);
    }
    return true;
  }

  // A predicate the analysis cannot see is called under the lock.
  template <class Pred>
  bool check_locked(Pred pred) LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    return pred();
  }
  bool positive() {
    return check_locked([this] {
      mu_.assert_held();
      return value_ > 0;
    });
  }

  // The mistakes.
  int read_unlocked() {
    // expected-error@+1 {{reading variable 'value_' requires holding mutex 'mu_'}}
    return value_;
  }

  void add_unlocked() {
    // expected-error@+1 {{writing variable 'value_' requires holding mutex 'mu_' exclusively}}
    ++value_;
  }

  void add_after_scope() LOCKS_EXCLUDED(mu_) {
    { MutexLock lock(mu_); }
    // expected-error@+1 {{writing variable 'value_' requires holding mutex 'mu_' exclusively}}
    ++value_;
  }

  void call_unlocked() {
    // expected-error@+1 {{calling function 'add_locked' requires holding mutex 'mu_' exclusively}}
    add_locked();
  }

  void wait_unlocked() {
    // expected-error@+1 {{calling function 'wait' requires holding mutex 'mu_' exclusively}}
    cv_.wait(mu_);
  }

  void lock_again() LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    // expected-error@+1 {{cannot call function 'read' while mutex 'mu_' is held}}
    read();
  }

  void leave_locked() {
    mu_.lock();  // expected-note {{mutex acquired here}}
    // expected-error@+1 {{mutex 'mu_' is still held at the end of function}}
  }

 private:
  Mutex mu_;
  CondVar cv_;
  int value_ GUARDED_BY(mu_) = 0;
};

}  // namespace
