/*
 * Passes only the clock's seconds to format_rfc3339, leaving its nanos behind.
 */
#include "sync/now.h"

#include "sync/date_time.h"

namespace korvane::sync {

std::string now_rfc3339(garmin::Clock& clock) {
  return format_rfc3339(DateTime{std::chrono::seconds(clock.utc_now().seconds)});
}

}  // namespace korvane::sync
