// The bookkeeping times of sync_state and sync_days: the clock's current UTC
// time as RFC 3339 with whole seconds and "Z" ("2026-03-01T06:00:00Z"), the
// fraction dropped. Any thread.
#pragma once

#include <string>

#include "garmin/clock.h"

namespace korvane::sync {

std::string now_rfc3339(garmin::Clock& clock);

}  // namespace korvane::sync
