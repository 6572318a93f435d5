/*
 * Decodes single members of a call's argument object into typed values or an error text. Each
 * decoder looks its member up first, then checks the JSON type, then converts, so the conversions
 * never meet a value of the wrong type. The error builders all end in one function that adds the
 * common prefix.
 */
#include "app/commands/args.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/json_text.h"

namespace korvane::app {

namespace {

// The parameters run command, name, but the text puts the name first.
ArgError invalid(std::string_view command, std::string_view name, std::string_view why) {
  return {fmt::format("invalid args `{}` for command `{}`: {}", name, command, why)};
}

// For get_sleep without start: "invalid args `start` for command `get_sleep`: command get_sleep
// missing required key start".
ArgError missing(std::string_view command, std::string_view name) {
  return invalid(command, name, fmt::format("command {} missing required key {}", command, name));
}

ArgError wrong_type(std::string_view command, std::string_view name, const nlohmann::json& value,
                    std::string_view expected) {
  return invalid(
      command, name,
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

// The member, or null when absent (the caller tells the two apart).
const nlohmann::json* member(const nlohmann::json& args, std::string_view name) {
  // Arguments that are not an object count as having no members, so a required one is reported
  // missing. The pointer returned below points into args and is valid only as long as args is.
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::string:
      return "string " + json_text(nlohmann::ordered_json(value.get_ref<const std::string&>()));
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    // Unsigned values have their own case so that those above the int64_t maximum print correctly.
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", real_text(value.get<double>()));
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unknown value";
  }
}

Decoded<bool> required_bool(const nlohmann::json& args, std::string_view command,
                            std::string_view name) {
  const nlohmann::json* v = member(args, name);
  if (v == nullptr) return missing(command, name);
  if (!v->is_boolean()) return wrong_type(command, name, *v, "a boolean");
  return v->get<bool>();
}

Decoded<std::string> required_string(const nlohmann::json& args, std::string_view command,
                                     std::string_view name) {
  const nlohmann::json* v = member(args, name);
  if (v == nullptr) return missing(command, name);
  if (!v->is_string()) return wrong_type(command, name, *v, "a string");
  return v->get<std::string>();
}

Decoded<std::optional<uint32_t>> optional_u32(const nlohmann::json& args, std::string_view command,
                                              std::string_view name) {
  const nlohmann::json* v = member(args, name);
  // Unlike in the required decoders, null means the same as absent here.
  if (v == nullptr || v->is_null()) return std::optional<uint32_t>();
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  auto out_of_range = [&] {
    return invalid(command, name,
                   fmt::format("invalid value: {}, expected u32", describe_json_value(*v)));
  };
  // Tested before is_number_integer, which is also true for unsigned values; a huge one read as
  // int64_t would turn negative.
  if (v->is_number_unsigned()) {
    uint64_t n = v->get<uint64_t>();
    if (n > kMax) return out_of_range();
    return std::optional<uint32_t>(static_cast<uint32_t>(n));
  }
  if (v->is_number_integer()) {
    int64_t n = v->get<int64_t>();
    // The sign is checked first, because the cast would turn -1 into a huge positive number.
    if (n < 0 || static_cast<uint64_t>(n) > kMax) return out_of_range();
    return std::optional<uint32_t>(static_cast<uint32_t>(n));
  }
  if (v->is_number_float()) {
    // The page's numbers have no integer type; a whole number that arrives
    // as a real ("20.0") is still a whole number.
    double d = v->get<double>();
    // 20.0 becomes 20, -1.0 is out of range, and 1.5 falls through to the type error, as would an
    // infinity or NaN. The range check must precede the cast, which is undefined for a double that
    // doesn't fit.
    if (std::isfinite(d) && d == std::floor(d)) {
      if (d < 0 || d > static_cast<double>(kMax)) return out_of_range();
      return std::optional<uint32_t>(static_cast<uint32_t>(d));
    }
  }
  return wrong_type(command, name, *v, "u32");
}

}  // namespace korvane::app
