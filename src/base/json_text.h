// Writing JSON values as compact text (no spaces, no line breaks): the one
// JSON writer of every output the system produces. Strings escape only the
// quote, the backslash and control characters; invalid UTF-8 becomes U+FFFD
// instead of an exception; reals take the shortest decimal form that reads
// back to the same double (an integral real keeps ".0"; non-finite is null).
// Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvane {

// Appends the compact text of `value` to `out`.
void append_json_text(std::string& out, const nlohmann::ordered_json& value);

// The compact text of `value`.
std::string json_text(const nlohmann::ordered_json& value);

// The text of one real: "12.0", "0.1", "1.5e-7", "1e20", "-0.0"; "null" when
// not finite.
std::string real_text(double value);
void append_real_text(std::string& out, double value);

// Appends `s` as a quoted JSON string, as the writer writes strings.
void append_json_string(std::string& out, std::string_view s);

// Appends what append_json_string writes for `s`, itself escaped as the
// inside of a JSON string: for JSON text that is to travel as a string
// value, written once instead of written and then escaped again.
void append_json_string_in_string(std::string& out, std::string_view s);

// A value that the writer copies unchanged: the JSON string whose inside,
// already escaped, is `escaped` (as the *_in_string writers produce it).
// Carried as a binary value of the subtype below, which no parsed value has.
inline constexpr uint64_t kRawJsonSubtype = 0x4b4a;
nlohmann::ordered_json raw_json_string(std::string_view escaped);

}  // namespace korvane
