/*
 * Runs queued tasks on threads started on demand, and offers serial lanes that run their tasks one
 * at a time on such a pool. TaskPool::submit queues a task in State, and workers take tasks from
 * the front. Workers share ownership of State and never touch the TaskPool itself, so they may
 * outlive it. SerialLane keeps a queue of its own and has at most one drain working through it.
 * Shutdown destroys queued tasks unrun and waits for no running one.
 */
#include "app/pools.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "garmin/log.h"

namespace korvane::app {

namespace {

constexpr const char* kLogTarget = "korvane_lib::pools";

}  // namespace

struct TaskPool::State {
  explicit State(std::string n, std::size_t max) : name(std::move(n)), max_threads(max) {}

  const std::string name;
  const std::size_t max_threads;

  Mutex mu;
  CondVar cv;
  std::deque<PoolTask> queue GUARDED_BY(mu);
  std::vector<std::jthread> threads GUARDED_BY(mu);
  // Workers inside cv.wait. A notified worker still counts until it has the lock back and lowers
  // the number itself.
  std::size_t idle GUARDED_BY(mu) = 0;
  bool stopping GUARDED_BY(mu) = false;

  static void work(const std::shared_ptr<State>& self);
  // Takes the queued tasks out, to be dropped outside the lock (their
  // destructors may do anything).
  std::deque<PoolTask> stop() LOCKS_EXCLUDED(mu);
};

void TaskPool::State::work(const std::shared_ptr<State>& self) {
  for (;;) {
    PoolTask task;
    {
      MutexLock lock(self->mu);
      while (self->queue.empty() && !self->stopping) {
        ++self->idle;
        self->cv.wait(self->mu);
        --self->idle;
      }
      if (self->stopping) return;
      task = std::move(self->queue.front());
      self->queue.pop_front();
    }
    // An exception leaving the thread function would end the process, so it is logged and the
    // worker goes on to the next task.
    try {
      task();
    } catch (const std::exception& e) {
      garmin::module_logger(kLogTarget)
          ->error("a task of the {} pool failed: {}", self->name, e.what());
    } catch (...) {
      garmin::module_logger(kLogTarget)->error("a task of the {} pool failed", self->name);
    }
    task = nullptr;
  }
}

// The caller destroys the returned tasks after the lock is released, so a task's destructor may
// itself call submit, which then returns false.
std::deque<PoolTask> TaskPool::State::stop() {
  std::deque<PoolTask> dropped;
  MutexLock lock(mu);
  stopping = true;
  dropped.swap(queue);
  cv.notify_all();
  return dropped;
}

TaskPool::TaskPool(std::string name, std::size_t max_threads)
    : state_(std::make_shared<State>(std::move(name), max_threads == 0 ? 1 : max_threads)) {}

TaskPool::~TaskPool() {
  shutdown();
  std::vector<std::jthread> threads;
  {
    MutexLock lock(state_->mu);
    // A jthread joins when destroyed, so the handles are taken out of State and detached instead
    // of being left for the last owner of State to destroy.
    threads.swap(state_->threads);
  }
  // Each thread holds the state; none is waited for.
  for (std::jthread& t : threads) t.detach();
}

bool TaskPool::submit(PoolTask task) {
  MutexLock lock(state_->mu);
  if (state_->stopping) return false;
  state_->queue.push_back(std::move(task));
  // With one idle worker, a first queued task gives 1 > 1, so that worker is notified; a second
  // one queued before it wakes gives 2 > 1 and starts a thread, if max_threads allows. The new
  // thread looks at the queue before it waits, so it needs no notify.
  if (state_->queue.size() > state_->idle && state_->threads.size() < state_->max_threads) {
    try {
      state_->threads.emplace_back([self = state_] { State::work(self); });
      return true;
    } catch (const std::system_error& e) {
      // No new thread now: the ones there are take the task in turn.
      garmin::module_logger(kLogTarget)
          ->warn("the {} pool could not start a thread: {}", state_->name, e.what());
      if (state_->threads.empty()) {
        // The lock has been held since push_back, so the last element is still this task.
        state_->queue.pop_back();
        return false;
      }
    }
  }
  state_->cv.notify_one();
  return true;
}

void TaskPool::shutdown() { std::deque<PoolTask> dropped = state_->stop(); }

std::size_t TaskPool::thread_count() const {
  MutexLock lock(state_->mu);
  return state_->threads.size();
}

const std::string& TaskPool::name() const { return state_->name; }

struct SerialLane::State {
  Mutex mu;
  std::deque<PoolTask> queue GUARDED_BY(mu);
  bool draining GUARDED_BY(mu) = false;

  static void drain(const std::shared_ptr<State>& self);
};

void SerialLane::State::drain(const std::shared_ptr<State>& self) {
  for (;;) {
    PoolTask task;
    {
      MutexLock lock(self->mu);
      if (self->queue.empty()) {
        // Cleared under the same lock that found the queue empty: a submit either adds its task
        // before this check or sees draining false and starts a new drain.
        self->draining = false;
        return;
      }
      task = std::move(self->queue.front());
      self->queue.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      garmin::module_logger(kLogTarget)->error("a serial task failed: {}", e.what());
    } catch (...) {
      garmin::module_logger(kLogTarget)->error("a serial task failed");
    }
  }
}

SerialLane::SerialLane(TaskPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

bool SerialLane::submit(PoolTask task) {
  {
    MutexLock lock(state_->mu);
    state_->queue.push_back(std::move(task));
    if (state_->draining) return true;
    // Set before the pool is asked, so a second submit in the meantime only queues its task and no
    // two drains run side by side.
    state_->draining = true;
  }
  if (pool_.submit([self = state_] { State::drain(self); })) return true;
  std::deque<PoolTask> dropped;
  {
    MutexLock lock(state_->mu);
    // After a refusal the flag is reset, so a later submit asks the pool again; the dropped tasks
    // are destroyed once the lock is released.
    state_->draining = false;
    dropped.swap(state_->queue);
  }
  return false;
}

Pools::Pools(std::size_t max_workers, std::size_t max_blocking)
    : workers("worker", max_workers), blocking("blocking", max_blocking) {}

// Neither call waits, so tasks of both pools may still be running when this returns.
void Pools::shutdown() {
  workers.shutdown();
  blocking.shutdown();
}

std::shared_ptr<Pools> make_pools() { return std::make_shared<Pools>(); }

}  // namespace korvane::app
