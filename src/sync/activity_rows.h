// Rows of the activities phase built from Garmin's activity list entries
// and their splits: the activity row (38 values in the column order of
// `activities`), the lap rows (17 values in the order of the lap insert) and
// the helpers that read an entry's id and start date. Pure functions; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/result.h"
#include "sync/convert.h"
#include "sync/daily_rows.h"

namespace korvane::sync {

// The id of a list entry: a non-empty text unchanged, a number in its JSON
// decimal form; Http "activity list entry has no activityId" otherwise.
Result<std::string> activity_id(const Json& entry);

// The calendar date of the entry's "startTimeLocal", when it parses.
std::optional<db::Date> activity_start_date(const Json& entry);

// The activity row of `entry` under `id`.
Row activity_params(const std::string& id, const Json& entry);

// The time text of the entry's "hrTimeInZone_<zone>" (seconds as time).
std::optional<std::string> hr_zone_seconds(const Json& entry, int zone);

// The lap rows of the splits reply (its "lapDTOs" array) for the activity
// `entry`; none when the reply has no such array.
std::vector<Row> lap_rows(const std::string& id, const Json& entry,
                          const std::optional<Json>& splits);

// The lap insert, in the text the table's writers use.
extern const char* const kLapInsertSql;

}  // namespace korvane::sync
