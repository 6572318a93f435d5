// The rows of one day built from Garmin's daily replies: daily summary,
// sleep, resting heart rate (from the cached range reply) and heart-rate
// variability. A row exists only when its reply has the members that mark
// real data; each row's values follow the column order of its table and end
// with the whole reply as raw_json. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "sync/convert.h"

namespace korvane::sync {

// The values of one table row, in column order.
using Row = std::vector<db::SqlValue>;

// One element of the resting-heart-rate range reply that has a text
// "calendarDate".
struct RestingHrEntry {
  std::optional<double> value;  // the element's "value" when it is a number
  std::string calendar_date;
  std::string raw;  // the element as compact JSON
};

// The entries of the array at the resting-heart-rate pointer, in order.
std::vector<RestingHrEntry> resting_hr_entries(const Json& array);

// The JSON pointer of the resting-heart-rate array inside the range reply.
inline constexpr const char* kRestingHrPointer =
    "/allMetrics/metricsMap/WELLNESS_RESTING_HEART_RATE";

// The array at kRestingHrPointer, or nullptr when there is none.
const Json* resting_hr_array(const Json& reply);

// Each row for `day` ("YYYY-MM-DD"), or none when the reply holds no data.
std::optional<Row> daily_summary_row(const std::string& day, const std::optional<Json>& reply);
std::optional<Row> sleep_row(const std::string& day, const std::optional<Json>& reply);
std::optional<Row> resting_hr_row(const std::string& day, const RestingHrEntry* entry);
std::optional<Row> hrv_row(const std::string& day, const std::optional<Json>& reply);

struct DayRows {
  std::optional<Row> summary, sleep, resting_hr, hrv;
};

}  // namespace korvane::sync
