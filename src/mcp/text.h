// Small text helpers of the MCP face: Unicode white space and the quoted
// debug form of a text. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvane::mcp {

// `text` without the Unicode white space at its start (and end). Bytes that
// are not valid UTF-8 count as non-space.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline std::string_view trim(std::string_view text) { return trim_start(trim_end(text)); }

// True when `text` is empty or holds only Unicode white space.
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// `text` between double quotes, with double quotes, backslashes and control
// characters written as backslash sequences (\", \\, \n, \r, \t, \u{1b}).
std::string debug_quoted(std::string_view text);

}  // namespace korvane::mcp
