// Writing JSON values as text. Invalid UTF-8 in strings becomes U+FFFD
// instead of an exception. Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvane {

// Compact text (no spaces, no line breaks).
inline std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Indented text, two spaces per level.
inline std::string json_pretty_text(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace korvane
