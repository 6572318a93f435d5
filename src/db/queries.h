// The read queries shared by the desktop commands and the MCP tools. Each
// runs on a connection the caller holds and only reads; no statement is
// cached. Blocking SQLite I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/rows.h"

namespace korvane::db {

inline constexpr uint32_t kMaxActivityLimit = 100;

// Newest day first; no limit.
Result<std::vector<DailySummaryRow>> query_daily_summary(Connection& c, const DayRange& range);
Result<std::vector<SleepRow>> query_sleep(Connection& c, const DayRange& range);
// Days with a resting heart rate, joined with that day's HRV.
Result<std::vector<HeartRow>> query_heart(Connection& c, const DayRange& range);
// Newest start first, then activity_id; at most min(limit, 100) rows. Limit 0
// is InvalidInput "limit must be at least 1". `sport` matches exactly.
Result<std::vector<ActivityRow>> query_activities(Connection& c, const DayRange& range,
                                                  const std::optional<std::string>& sport,
                                                  uint32_t limit);

}  // namespace korvane::db
