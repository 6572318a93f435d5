// Conversions of values read from Garmin replies into column values: whole
// numbers rounded half away from zero (saturating at the 64-bit limits),
// reals, texts, "HH:MM:SS" durations, local date-times from epoch
// milliseconds, and compact JSON. A missing member or one of the wrong type
// gives none, which is bound as NULL. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace korvane::sync {

using Json = nlohmann::ordered_json;

// The member `name` of `value`, or nullptr when `value` is not an object or
// has no such member.
const Json* member(const Json* value, std::string_view name);
const Json* member(const Json& value, std::string_view name);

// A double rounded half away from zero to a signed 64-bit integer; values
// beyond the range (and infinities) saturate; NaN gives none.
std::optional<int64_t> round_saturating(double x);
// A double truncated toward zero, saturating like round_saturating.
std::optional<int64_t> trunc_saturating(double x);

// The conversions; each gives none when `v` is nullptr or of the wrong type.
std::optional<int64_t> to_integer(const Json* v);
std::optional<double> to_real(const Json* v);
std::optional<double> to_real_scaled(const Json* v, double factor);
std::optional<std::string> to_text(const Json* v);
std::optional<std::string> minutes_as_time(const Json* v);
std::optional<std::string> seconds_as_time(const Json* v);
std::optional<std::string> epoch_ms_as_date_time(const Json* v);
// Compact JSON, members in the order received; never fails.
std::string compact_json(const Json& v);

// "H:MM:SS" with at least two digits each ("100:00:00"); negative input is 0.
std::string time_text(int64_t seconds);

// Optional values as bindable SQL values (none is NULL).
db::SqlValue sql(const std::optional<int64_t>& v);
db::SqlValue sql(const std::optional<double>& v);
db::SqlValue sql(const std::optional<std::string>& v);

}  // namespace korvane::sync
