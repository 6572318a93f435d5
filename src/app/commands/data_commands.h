// The data query commands: get_daily_summary, get_sleep, get_heart and
// list_activities over a closed range of local days, newest first. The
// dates are checked before anything touches the database; the query runs
// through Db::with_reader on the blocking pool (the first read on a machine
// without a database creates it). Call the commands from a worker thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "app/app_context.h"
#include "app/pools.h"
#include "db/dates.h"
#include "db/result.h"

namespace korvane::app {

inline constexpr uint32_t kDefaultActivityLimit = 20;

// Between(start, end): each parsed as "YYYY-MM-DD" (start first, the first
// failure returned), then `InvalidInput` "start {} is after end {}" when end
// is before start. Equal days are one day.
Result<db::DayRange> parse_date_range(std::string_view start, std::string_view end);

enum class DayQuery { DailySummary, Sleep, Heart };

// The rows of `query` over [start, end] as a JSON array.
Result<nlohmann::ordered_json> query_days(AppContext& ctx, Pools& pools, DayQuery query,
                                          std::string_view start, std::string_view end);

// Activities starting within [start, end]; `limit` none means 20, 0 is
// refused by the query ("limit must be at least 1"), more than 100 is 100.
Result<nlohmann::ordered_json> list_activities(AppContext& ctx, Pools& pools,
                                               std::string_view start, std::string_view end,
                                               std::optional<uint32_t> limit);

}  // namespace korvane::app
