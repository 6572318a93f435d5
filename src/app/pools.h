// The desktop's thread pools, plain std::jthread pools that grow on demand
// up to a bound: `workers` runs the asynchronous IPC commands (and whatever
// else the application runs as a task), `blocking` runs their database and
// secret-store work and the synchronous commands' work off the main thread,
// and `serial`, a lane over the blocking pool, runs tasks one at a time in
// call order (the edits of Claude Desktop's configuration).
//
// Any thread may submit. A task that finds no idle thread starts a new one
// while the pool is below its bound, otherwise it waits in the queue; threads
// stay for the pool's life. Destroying a pool (or `shutdown`) refuses new
// tasks, drops the queued ones and lets the threads end after their current
// task without waiting for them: exit never waits for a thread blocked in a
// request. A task must not wait for another task of the same pool.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "app/one_shot.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/result.h"

namespace korvane::app {

using PoolTask = std::function<void()>;

class TaskPool {
 public:
  TaskPool(std::string name, std::size_t max_threads);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  // Queues `task`; false (and `task` dropped) once the pool is shutting
  // down, or when it has no thread and cannot start one.
  // An exception escaping the task is logged and swallowed.
  bool submit(PoolTask task);

  // Refuses new tasks and drops the queued ones; does not wait.
  void shutdown();

  // How many threads the pool has started (for tests).
  std::size_t thread_count() const;

  const std::string& name() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs submitted tasks one after the other, in submission order, on threads
// of `pool` (which must outlive the lane).
class SerialLane {
 public:
  explicit SerialLane(TaskPool& pool);
  SerialLane(const SerialLane&) = delete;
  SerialLane& operator=(const SerialLane&) = delete;

  // False when the pool refused to run the lane.
  bool submit(PoolTask task);

 private:
  struct State;
  TaskPool& pool_;
  std::shared_ptr<State> state_;
};

inline constexpr std::size_t kMaxWorkerThreads = 32;
inline constexpr std::size_t kMaxBlockingThreads = 64;

struct Pools {
  Pools(std::size_t max_workers = kMaxWorkerThreads,
        std::size_t max_blocking = kMaxBlockingThreads);

  // Both pools refuse new tasks and drop queued ones; nothing is waited for.
  void shutdown();

  TaskPool workers;
  TaskPool blocking;
  SerialLane serial{blocking};
};

std::shared_ptr<Pools> make_pools();

// Why a task handed to another pool gave no result: the pool was shutting
// down, or the task ended with an exception.
struct JoinError {
  std::string text;
};

template <class T>
using Joined = Result<T, JoinError>;

inline constexpr const char* kPoolStoppedText =
    "the task was cancelled: the runtime is shutting down";

// Runs `fn` on `pool` and waits for its result. The caller must not be a
// thread of `pool`.
template <class F>
Joined<std::invoke_result_t<F&>> run_on(TaskPool& pool, F fn) {
  using R = std::invoke_result_t<F&>;
  auto slot = std::make_shared<OneShot<Joined<R>>>();
  auto setter =
      std::make_shared<OneShotSetter<Joined<R>>>(slot, Joined<R>(JoinError{kPoolStoppedText}));
  bool queued = pool.submit([setter, fn = std::move(fn)]() mutable {
    try {
      setter->set(Joined<R>(fn()));
    } catch (const std::exception& e) {
      setter->set(Joined<R>(JoinError{std::string("the task failed: ") + e.what()}));
    } catch (...) {
      setter->set(Joined<R>(JoinError{"the task failed"}));
    }
  });
  setter.reset();
  if (!queued) return JoinError{kPoolStoppedText};
  return slot->wait();
}

}  // namespace korvane::app
