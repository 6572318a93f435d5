// OneShot<T>: a value handed from one thread to another exactly once, and
// OneShotSetter<T>, the producer's end that hands over a fallback value when
// it dies without having set one (a task dropped by a stopping pool, a
// function the main loop dropped). Thread-safe; `wait` blocks until the
// value is there.
#pragma once

#include <optional>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace korvane::app {

template <class T>
class OneShot {
 public:
  // Stores `value` unless one is already there; true when this call stored it.
  bool set(T value) LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    if (value_) return false;
    value_.emplace(std::move(value));
    cv_.notify_all();
    return true;
  }

  // Blocks until a value is there, then takes it. One waiter only.
  T wait() LOCKS_EXCLUDED(mu_) {
    MutexLock lock(mu_);
    while (!value_) cv_.wait(mu_);
    return std::move(*value_);
  }

 private:
  Mutex mu_;
  CondVar cv_;
  std::optional<T> value_ GUARDED_BY(mu_);
};

// Shared (through a shared_ptr) by every copy of the producer's function;
// the last copy to die sets the fallback if nothing was set.
template <class T>
class OneShotSetter {
 public:
  OneShotSetter(std::shared_ptr<OneShot<T>> slot, T fallback)
      : slot_(std::move(slot)), fallback_(std::move(fallback)) {}
  OneShotSetter(const OneShotSetter&) = delete;
  OneShotSetter& operator=(const OneShotSetter&) = delete;
  ~OneShotSetter() { slot_->set(std::move(fallback_)); }

  void set(T value) { slot_->set(std::move(value)); }

 private:
  std::shared_ptr<OneShot<T>> slot_;
  T fallback_;
};

}  // namespace korvane::app
