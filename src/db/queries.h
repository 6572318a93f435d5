// The read queries shared by the desktop commands and the MCP tools, as row
// records and as JSON array text written straight from the statement. Each
// runs on a connection the caller holds and only reads; no statement is
// cached. Blocking SQLite I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/row_text.h"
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

// The same rows as one JSON array text, written straight from the statement
// (row_text.h): in the Json form byte for byte json_text(to_json_array(rows))
// of the queries above, with the same errors. For the desktop's replies and,
// in the InString form, the MCP tool texts.
Result<std::string> daily_summary_text(Connection& c, const DayRange& range, TextForm form);
Result<std::string> sleep_text(Connection& c, const DayRange& range, TextForm form);
Result<std::string> heart_text(Connection& c, const DayRange& range, TextForm form);
Result<std::string> activities_text(Connection& c, const DayRange& range,
                                    const std::optional<std::string>& sport, uint32_t limit,
                                    TextForm form);

// The prepared, bound statement of query_activities, and the fields of its
// rows' JSON form, for writers of other forms of those rows.
Result<Statement> activities_statement(Connection& c, const DayRange& range,
                                       const std::optional<std::string>& sport, uint32_t limit);
std::span<const RowField> activity_fields();

}  // namespace korvane::db
