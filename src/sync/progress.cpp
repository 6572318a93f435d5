/*
 * Turns a progress record into JSON; the ordered object keeps insertion order, so the keys come
 * out as phase, done, total.
 */
#include "sync/progress.h"

namespace korvane::sync {

const char* phase_name(SyncPhase phase) { return phase == SyncPhase::Days ? "days" : "activities"; }

nlohmann::ordered_json to_json(const SyncProgress& progress) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["phase"] = phase_name(progress.phase);
  j["done"] = progress.done;
  j["total"] = progress.total ? nlohmann::ordered_json(*progress.total) : nullptr;
  return j;
}

}  // namespace korvane::sync
