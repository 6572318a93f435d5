#include "sync/sync_manager.h"

#include <exception>
#include <system_error>

#include "sync/activities_sync.h"
#include "sync/daily_sync.h"
#include "sync/garmin_calls.h"
#include "sync/log.h"
#include "sync/phase.h"

namespace korvane::sync {

namespace {

using Json = nlohmann::ordered_json;

void emit(EventSink& events, std::string_view name, const Json& payload) {
  try {
    events.emit(name, payload);
  } catch (...) {
    // An emit failure is ignored.
  }
}

// What a run's thread owns.
struct RunInputs {
  SyncServices services;
  std::shared_ptr<std::atomic<bool>> cancel;
  DayProgressFn report_days;
  ActivityProgressFn report_activities;
};

// The two phases; the first failure is the outcome.
Status run_phases(RunInputs& in, std::stop_token stop) {
  GarminCalls garmin(in.services, stop);
  PhaseContext ctx{*in.services.db, garmin, *in.services.clock, *in.cancel};
  const db::Date today = in.services.clock->local_today();
  if (Status s = sync_daily_metrics(ctx, today, in.report_days); !s) return s;
  return activities::sync_activities(ctx, today, in.report_activities);
}

// The body of a run's thread. The guard reports a run that ends without
// finishing (an exception) and sets the done signal on every way out.
void run_task(RunInputs in, RunGuard guard, std::stop_token stop) {
  try {
    Status outcome = run_phases(in, stop);
    guard.finish(finished_payload(outcome));
  } catch (const std::exception& e) {
    manager_log()->error("sync task failed: {}", e.what());
  } catch (...) {
    manager_log()->error("sync task failed");
  }
}

}  // namespace

void DoneSignal::set() {
  {
    MutexLock lock(mu_);
    done_.store(true);
  }
  cv_.notify_all();
}

void DoneSignal::wait() {
  MutexLock lock(mu_);
  while (!done_.load()) cv_.wait(mu_);
}

void ProgressCell::set(std::optional<SyncProgress> p) {
  MutexLock lock(mu);
  value = p;
}

std::optional<SyncProgress> ProgressCell::get() {
  MutexLock lock(mu);
  return value;
}

SyncHold::SyncHold(std::shared_ptr<std::atomic<uint64_t>> holds) : holds_(std::move(holds)) {
  holds_->fetch_add(1);
}

SyncHold::~SyncHold() {
  if (holds_) holds_->fetch_sub(1);
}

RunGuard::RunGuard(std::shared_ptr<EventSink> events, std::shared_ptr<ProgressCell> progress,
                   std::shared_ptr<DoneSignal> done)
    : events_(std::move(events)), progress_(std::move(progress)), done_(std::move(done)) {}

RunGuard::RunGuard(RunGuard&& other) noexcept
    : events_(std::move(other.events_)),
      progress_(std::move(other.progress_)),
      done_(std::move(other.done_)),
      finished_(other.finished_) {
  other.finished_ = true;  // the moved-from guard reports nothing
}

void RunGuard::finish(const Json& payload) {
  progress_->set(std::nullopt);
  emit(*events_, kSyncFinishedEvent, payload);
  finished_ = true;
}

RunGuard::~RunGuard() {
  if (!done_) return;  // moved from
  if (!finished_) {
    try {
      finish(finished_payload(AppError::database("the sync task panicked")));
    } catch (...) {
      // Nothing more can be reported; the done signal still goes out.
    }
  }
  done_->set();
}

Json finished_payload(const Status& outcome) {
  Json payload = Json::object();
  payload["ok"] = outcome.ok();
  if (!outcome) payload["error"] = outcome.error().serialize();
  return payload;
}

SyncManager::SyncManager(SyncServices services) : services_(std::move(services)) {}

SyncManager::~SyncManager() {
  shutdown();
  {
    MutexLock lock(scheduler_mu_);
    if (scheduler_.joinable()) scheduler_.join();
  }
  std::optional<RunHandle> last;
  {
    MutexLock lock(current_mu_);
    last = std::move(current_);
  }
  // The jthread's destructor joins the run's thread.
}

bool SyncManager::is_running() {
  MutexLock lock(current_mu_);
  return current_.has_value() && !current_->done->is_set();
}

bool SyncManager::refused() {
  return holds_->load() > 0 || stopping_.load() ||
         (current_.has_value() && !current_->done->is_set());
}

Result<SyncStatus> SyncManager::start() {
  // A refused start reads no tokens; the check is repeated under the lock.
  const uint64_t holds_before = holds_taken_.load();
  bool refused_now;
  {
    MutexLock lock(current_mu_);
    refused_now = refused();
  }
  if (refused_now) return status();
  // The token store may block on the Secret Service (an unlock prompt):
  // read it holding no lock that shutdown or status take.
  auto auth = garmin::tokens::load_auth_status(*services_.tokens);
  {
    MutexLock lock(current_mu_);
    // A hold taken during the read (even one already released, as by a
    // sign-out) refuses this start as if it had been in place.
    if (!refused() && holds_taken_.load() == holds_before) {
      if (!auth) return auth.error();
      if (!auth->signed_in) return AppError::not_signed_in();

      progress_->set(std::nullopt);
      emit(*services_.events, kSyncStartedEvent, nullptr);

      auto cancel = std::make_shared<std::atomic<bool>>(false);
      auto done = std::make_shared<DoneSignal>();
      RunGuard guard(services_.events, progress_, done);
      RunInputs inputs{
          services_,
          cancel,
          [events = services_.events, progress = progress_](const DayProgress& p) {
            progress->set(SyncProgress{SyncPhase::Days, p.done, p.total});
            Json payload = Json::object();
            payload["phase"] = "days";
            payload["done"] = p.done;
            payload["total"] = p.total;
            payload["day"] = db::format_day(p.day);
            emit(*events, kSyncProgressEvent, payload);
          },
          [events = services_.events, progress = progress_](const ActivityProgress& p) {
            progress->set(SyncProgress{SyncPhase::Activities, p.done, p.total});
            Json payload = Json::object();
            payload["phase"] = "activities";
            payload["done"] = p.done;
            payload["total"] = p.total ? Json(*p.total) : Json(nullptr);
            emit(*events, kSyncProgressEvent, payload);
          },
      };
      // Replacing the handle joins the previous run's thread, which has
      // ended (its done signal is set) or is just returning.
      current_.emplace(RunHandle{cancel, done, {}});
      try {
        current_->thread = std::jthread(
            [inputs = std::move(inputs), guard = std::move(guard)](std::stop_token stop) mutable {
              run_task(std::move(inputs), std::move(guard), std::move(stop));
            });
      } catch (const std::system_error& e) {
        // The guard went down with the thread's callable: the run is
        // reported as failed and marked done.
        manager_log()->error("could not start the sync thread: {}", e.what());
      }
    }
  }
  return status();
}

Result<SyncStatus> SyncManager::status() {
  const bool running = is_running();
  std::optional<SyncProgress> progress;
  if (running) progress = progress_->get();
  return read_sync_status(*services_.db, running, progress);
}

SyncHold SyncManager::hold() {
  holds_taken_.fetch_add(1);
  return SyncHold(holds_);
}

void SyncManager::cancel_current() {
  if (!current_) return;
  current_->cancel->store(true);
  current_->thread.request_stop();
}

void SyncManager::cancel_and_wait() {
  std::shared_ptr<DoneSignal> done;
  {
    MutexLock lock(current_mu_);
    cancel_current();
    if (current_) done = current_->done;
  }
  if (done) done->wait();
}

void SyncManager::shutdown() {
  stopping_.store(true);
  {
    MutexLock lock(current_mu_);
    cancel_current();
  }
  MutexLock lock(scheduler_mu_);
  scheduler_.request_stop();
}

}  // namespace korvane::sync
