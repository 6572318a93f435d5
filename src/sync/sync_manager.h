// SyncManager: the owner of sync runs in desktop mode. At most one run
// exists at a time; sign-out holds the manager and cancels the run, the
// application's exit stops it; the progress of the running sync feeds the
// status; the three sync events go to the EventSink. A run is one thread of
// its own (std::jthread) doing the daily phase, then the activities phase,
// and ending with "sync://finished". The manager also owns the scheduler's
// thread (scheduler.h; its members are in scheduler.cpp).
//
// Threads and ownership:
//  - `current_mu_` guards the latest run's handle (its cancel flag, its done
//    signal and its thread). start reads the tokens without it (the token
//    store may wait for a Secret Service prompt, and shutdown takes this
//    lock on the main thread), then takes it to decide and holds it across
//    the "sync://started" emission and the spawn, so two concurrent starts
//    never make two runs. Lock order: `current_mu_`, then the progress lock.
//  - The progress lock (inside ProgressCell) guards the running sync's
//    progress; the run's two reporters and its RunGuard write it from the
//    run's thread, status reads it. Neither lock is held across a request or
//    a database call.
//  - `holds_`, `holds_taken_` and `stopping_` are sequentially consistent
//    atomics.
//  - The run's thread owns everything else of the run (its GarminCalls, the
//    phases' state) and references only shared, thread-safe objects (the
//    services, the progress cell, the done signal, the cancel flag), never
//    the manager itself. Cancelling a run (cancel_and_wait, shutdown, the
//    destructor) sets its cancel flag, read before each day, each
//    activity-list page and each activity, and requests its thread's stop,
//    which ends a spacing or retry wait and a request in flight at once.
// start, status, is_running, hold, cancel_and_wait and shutdown may be
// called from any thread but the run's own. start and status block on the
// token store and SQLite; cancel_and_wait blocks until the run has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/result.h"
#include "sync/progress.h"
#include "sync/scheduler.h"
#include "sync/services.h"
#include "sync/sync_status.h"

namespace korvane::sync {

// A single-value signal that turns true once; reading never blocks and a
// waiter that arrives after it was set returns at once.
class DoneSignal {
 public:
  void set() LOCKS_EXCLUDED(mu_);
  bool is_set() const { return done_.load(); }
  void wait() LOCKS_EXCLUDED(mu_);

 private:
  std::atomic<bool> done_{false};
  Mutex mu_;
  CondVar cv_;
};

// The running sync's progress, shared by the manager, the run's reporters
// and its guard.
struct ProgressCell {
  Mutex mu;
  std::optional<SyncProgress> value GUARDED_BY(mu);

  void set(std::optional<SyncProgress> p) LOCKS_EXCLUDED(mu);
  std::optional<SyncProgress> get() LOCKS_EXCLUDED(mu);
};

// While alive, no run starts. Move-only.
class SyncHold {
 public:
  explicit SyncHold(std::shared_ptr<std::atomic<uint64_t>> holds);
  SyncHold(SyncHold&& other) noexcept = default;
  SyncHold& operator=(SyncHold&&) = delete;
  ~SyncHold();

 private:
  std::shared_ptr<std::atomic<uint64_t>> holds_;
};

// Owned by the run's thread. finish clears the progress and emits
// "sync://finished"; on release, a guard that never finished reports the
// run as `Database` "the sync task panicked", then the done signal is set.
class RunGuard {
 public:
  RunGuard(std::shared_ptr<EventSink> events, std::shared_ptr<ProgressCell> progress,
           std::shared_ptr<DoneSignal> done);
  RunGuard(RunGuard&& other) noexcept;
  RunGuard& operator=(RunGuard&&) = delete;
  ~RunGuard();

  void finish(const nlohmann::ordered_json& payload);

 private:
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<ProgressCell> progress_;
  std::shared_ptr<DoneSignal> done_;
  bool finished_ = false;
};

// The payload of "sync://finished": {"ok": true} or {"ok": false, "error":
// {"kind", "message"}}.
nlohmann::ordered_json finished_payload(const Status& outcome);

class SyncManager {
 public:
  explicit SyncManager(SyncServices services);
  SyncManager(const SyncManager&) = delete;
  SyncManager& operator=(const SyncManager&) = delete;
  // Stops the scheduler, cancels and stops the run, and joins both threads.
  ~SyncManager();

  // True while the latest run has not ended.
  bool is_running() LOCKS_EXCLUDED(current_mu_);

  // Starts a run unless one is running, a hold is in place or the manager
  // is stopping (then it only answers the status, reading no tokens).
  // `NotSignedIn` without tokens; a token-store error unchanged. Otherwise
  // the status, read after the start.
  Result<SyncStatus> start() LOCKS_EXCLUDED(current_mu_);

  Result<SyncStatus> status() LOCKS_EXCLUDED(current_mu_);

  SyncHold hold();

  // Cancels the latest run (its waits and its request in flight end at
  // once) and waits until it has ended; returns at once when there is none
  // or it has ended.
  void cancel_and_wait() LOCKS_EXCLUDED(current_mu_);

  // Sets the stopping flag, cancels the latest run as cancel_and_wait does
  // and stops the scheduler; does not wait.
  void shutdown() LOCKS_EXCLUDED(current_mu_);

  // Spawns the scheduler's thread: a due-check at once and then every
  // `period` (missed ticks are skipped); a due check starts a run. Does
  // nothing when the scheduler already runs or the manager is stopping. A
  // period that is not positive is refused: false, and nothing starts.
  bool start_scheduler(std::chrono::nanoseconds period = kSchedulerPeriod)
      LOCKS_EXCLUDED(scheduler_mu_);

  // Whether a sync is due now: signed in, not running, a first sync
  // completed, and the last success and the last attempt each absent or at
  // least six hours old. Logs the tick line. Blocks on the token store and
  // SQLite (creating the database when it is missing).
  static Result<bool> scheduler_due(db::Db& db, garmin::TokenStore& tokens, bool running,
                                    garmin::UtcInstant now);

 private:
  struct RunHandle {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<DoneSignal> done;
    std::jthread thread;
  };

  // Whether a start now only answers the status: a hold, stopping, or a
  // run that has not ended.
  bool refused() EXCLUSIVE_LOCKS_REQUIRED(current_mu_);
  // Sets the latest run's cancel flag and requests its thread's stop.
  void cancel_current() EXCLUSIVE_LOCKS_REQUIRED(current_mu_);

  void scheduler_loop(std::stop_token stop, std::chrono::nanoseconds period);
  void scheduler_tick();

  const SyncServices services_;
  const std::shared_ptr<ProgressCell> progress_ = std::make_shared<ProgressCell>();
  const std::shared_ptr<std::atomic<uint64_t>> holds_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::atomic<bool> stopping_{false};
  // Holds ever taken, so a start can tell that one came and went while it
  // read the tokens.
  std::atomic<uint64_t> holds_taken_{0};

  Mutex current_mu_ ACQUIRED_BEFORE(progress_->mu);
  std::optional<RunHandle> current_ GUARDED_BY(current_mu_);

  Mutex scheduler_mu_;
  std::jthread scheduler_ GUARDED_BY(scheduler_mu_);
};

}  // namespace korvane::sync
