// The eight tool bodies. Each takes the call's arguments object (an empty
// object when the call had none) and returns the tool result or a JSON-RPC
// error, in the order: read the arguments, open the database read-only
// (no database: the no-data result), check, query. Blocking SQLite I/O on
// the calling thread; each call opens and closes its own connection.
#pragma once

#include <optional>
#include <string>

#include "db/dates.h"
#include "mcp/db_access.h"

namespace korvane::mcp {

// Day-metric tools: rows newest day first, no row limit.
Reply get_daily_summary(const Json& arguments);
Reply get_sleep(const Json& arguments);
Reply get_resting_hr(const Json& arguments);
Reply get_hrv(const Json& arguments);

// Activity tools.
Reply list_activities(const Json& arguments);
Reply get_activity(const Json& arguments);

// Tools without parameters; the arguments are ignored.
Reply get_data_overview(const Json& arguments);
Reply get_sync_status(const Json& arguments);

// `date` wins; otherwise the bounds that are present, checked in order.
std::variant<db::DayRange, ToolError> resolve_day_range(const std::optional<std::string>& date,
                                                        const std::optional<std::string>& start,
                                                        const std::optional<std::string>& end);

}  // namespace korvane::mcp
