// The tool arguments: the three parameter types and how a tool-call
// `arguments` object is read into them. A key outside the type is ignored,
// a repeated key keeps its last value (the request reader does that), and
// a value of the wrong JSON type fails the whole read with InvalidInput
// "failed to deserialize parameters: <reason>". Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/result.h"
#include "mcp/protocol.h"

namespace korvane::mcp {

struct DayRangeParams {
  std::optional<std::string> date;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
};

struct ListActivitiesParams {
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> sport;
  std::optional<int64_t> limit;  // absent means 20
};

struct GetActivityParams {
  std::string activity_id;
  std::optional<bool> include_laps;  // absent means true
};

// `arguments` is the call's arguments object (an empty object when the
// call had none). JSON null counts as absent for the optional texts only.
Result<DayRangeParams> read_day_range_params(const Json& arguments);
Result<ListActivitiesParams> read_list_activities_params(const Json& arguments);
Result<GetActivityParams> read_get_activity_params(const Json& arguments);

}  // namespace korvane::mcp
