/*
 * Turns a tool call's arguments object into a typed parameter struct. Each reader walks the
 * members once, hands those it knows to a converter for the expected JSON type and stores the
 * result in an optional, so a member that was not sent stays empty. The first failure ends the
 * walk and comes back in place of the struct. Dates, sports and ranges are not judged here.
 */
#include "mcp/params.h"

#include <fmt/format.h>

#include <limits>

#include "base/json_text.h"
#include "mcp/text.h"

namespace korvane::mcp {

namespace {

// How the reader names a value it did not expect.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", json_text(v));
    case Json::value_t::string:
      return fmt::format("string {}", debug_quoted(v.get_ref<const std::string&>()));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

AppError failure(std::string reason) {
  return AppError::invalid_input("failed to deserialize parameters: " + reason);
}

// For `"limit":"5"` the reason reads `invalid type: string "5", expected i64`.
AppError wrong_type(const Json& v, const char* expected) {
  return failure(fmt::format("invalid type: {}, expected {}", unexpected(v), expected));
}

// Reads the object's members in the order sent; `field` is called with each
// key and value and returns the first failure.
template <class Field>
std::optional<AppError> each_member(const Json& arguments, Field field) {
  if (!arguments.is_object()) return wrong_type(arguments, "a map");
  for (const auto& [key, value] : arguments.items()) {
    // Stops at the first failure, so with two bad members the one sent first is reported.
    if (auto error = field(key, value)) return error;
  }
  return std::nullopt;
}

std::optional<AppError> optional_text(const Json& v, std::optional<std::string>& out) {
  // Null is taken as not sent here, unlike in the other converters, which fail on it.
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_string()) return wrong_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

// The out value is an optional so that the caller can tell a missing key from an empty string.
std::optional<AppError> required_text(const Json& v, std::optional<std::string>& out) {
  if (!v.is_string()) return wrong_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

// A JSON integer written without fraction or exponent that fits int64.
std::optional<AppError> int64_value(const Json& v, std::optional<int64_t>& out) {
  // This test comes first because is_number_integer() is also true for unsigned values, and the
  // plain conversion would wrap a large one. 9223372036854775808 fails here; 20.0 and 2e1 are
  // floats and fall through to wrong_type.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return failure(fmt::format("invalid value: integer `{}`, expected i64", u));
    }
    out = static_cast<int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return std::nullopt;
  }
  return wrong_type(v, "i64");
}

std::optional<AppError> bool_value(const Json& v, std::optional<bool>& out) {
  if (!v.is_boolean()) return wrong_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

}  // namespace

Result<DayRangeParams> read_day_range_params(const Json& arguments) {
  DayRangeParams p;
  auto error = each_member(arguments, [&](const std::string& key, const Json& v) {
    if (key == "date") return optional_text(v, p.date);
    if (key == "start_date") return optional_text(v, p.start_date);
    if (key == "end_date") return optional_text(v, p.end_date);
    // Unknown keys succeed. The type is spelled out because the lambda's returns must all deduce
    // to the same type, which std::nullopt would break.
    return std::optional<AppError>();
  });
  if (error) return *error;
  return p;
}

Result<ListActivitiesParams> read_list_activities_params(const Json& arguments) {
  ListActivitiesParams p;
  auto error = each_member(arguments, [&](const std::string& key, const Json& v) {
    if (key == "start_date") return optional_text(v, p.start_date);
    if (key == "end_date") return optional_text(v, p.end_date);
    if (key == "sport") return optional_text(v, p.sport);
    if (key == "limit") return int64_value(v, p.limit);
    return std::optional<AppError>();
  });
  if (error) return *error;
  return p;
}

Result<GetActivityParams> read_get_activity_params(const Json& arguments) {
  std::optional<std::string> id;
  GetActivityParams p;
  auto error = each_member(arguments, [&](const std::string& key, const Json& v) {
    if (key == "activity_id") return required_text(v, id);
    if (key == "include_laps") return bool_value(v, p.include_laps);
    return std::optional<AppError>();
  });
  if (error) return *error;
  // Checked after the walk, so a wrongly typed member is reported before a missing id. An empty
  // string counts as present.
  if (!id) return failure("missing field `activity_id`");
  p.activity_id = std::move(*id);
  return p;
}

}  // namespace korvane::mcp
