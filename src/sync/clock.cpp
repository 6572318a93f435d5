/*
 * Supplies the real clock as a pair of callables and formats any clock's UTC time as text.
 */
#include "sync/clock.h"

#include <ctime>

#include "sync/date_time.h"

namespace korvane::sync {

SyncClock SyncClock::system() {
  return SyncClock{
      [] { return std::chrono::system_clock::now(); },
      [] {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // tm counts years from 1900 and months from 0: tm_year 126 and tm_mon 2 mean March 2026.
        return db::Date{std::chrono::year(local.tm_year + 1900),
                        std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                        std::chrono::day(static_cast<unsigned>(local.tm_mday))};
      },
  };
}

std::string now_rfc3339(const SyncClock& clock) {
  return format_rfc3339(std::chrono::floor<std::chrono::seconds>(clock.now_utc()));
}

}  // namespace korvane::sync
