// UTF-8 checks for the configuration text and the executable path's text
// form. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvane::connect {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// True when valid UTF-8 `text` holds only Unicode White_Space characters
// (true for the empty text).
bool is_white_space_only(std::string_view text);

}  // namespace korvane::connect
