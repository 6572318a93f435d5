// Progress of a running sync: the phase record kept by the SyncManager for
// the status, the reports the two phases hand to their reporter callbacks,
// and the callback types. Plain values; the shared copy lives behind the
// SyncManager's progress lock (sync_manager.h).
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "db/dates.h"

namespace korvane::sync {

enum class SyncPhase { Days, Activities };

// "days" or "activities".
const char* phase_name(SyncPhase phase);

struct SyncProgress {
  SyncPhase phase = SyncPhase::Days;
  uint64_t done = 0;
  std::optional<uint64_t> total;
  bool operator==(const SyncProgress&) const = default;
};

// {"phase", "done", "total"}; total is null when absent.
nlohmann::ordered_json to_json(const SyncProgress& progress);

// After each committed day: days committed in this run, days in the run's
// list, and the day just committed.
struct DayProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  db::Date day;
};

// While activities are listed (total absent) and stored.
struct ActivityProgress {
  std::optional<uint64_t> total;
  uint64_t done = 0;
};

// Called on the run's thread; must not block for long.
using DayProgressFn = std::function<void(const DayProgress&)>;
using ActivityProgressFn = std::function<void(const ActivityProgress&)>;

}  // namespace korvane::sync
