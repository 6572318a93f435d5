// Writing JSON values as compact text (no spaces, no line breaks): the one
// JSON writer of every output the system produces. Strings escape only the
// quote, the backslash and control characters; invalid UTF-8 becomes U+FFFD
// instead of an exception; reals take the shortest decimal form that reads
// back to the same double (an integral real keeps ".0"; non-finite is null).
// Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvane {

// Appends the compact text of `value` to `out`.
void append_json_text(std::string& out, const nlohmann::ordered_json& value);

// The compact text of `value`.
std::string json_text(const nlohmann::ordered_json& value);

// The text of one real: "12.0", "0.1", "1.5e-7", "1e20", "-0.0"; "null" when
// not finite.
std::string real_text(double value);

}  // namespace korvane
