// PhaseContext: what the two phases of a run share: the database, the run's
// Garmin calls, the clock and the run's cancel flag. Built by the run on its
// own thread and used only there; every database step is one short
// Db::with_writer call, never held across a request.
#pragma once

#include <atomic>

#include "db/db.h"
#include "garmin/clock.h"
#include "sync/garmin_calls.h"

namespace korvane::sync {

struct PhaseContext {
  db::Db& db;
  GarminCalls& garmin;
  garmin::Clock& clock;
  // Set by SyncManager::cancel_and_wait and shutdown (which also stop the
  // run's waits and requests); read before each day, each activity-list
  // page and each activity.
  const std::atomic<bool>& cancel;

  bool cancelled() const { return cancel.load(std::memory_order_seq_cst); }
};

}  // namespace korvane::sync
