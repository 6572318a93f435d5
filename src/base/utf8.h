// UTF-8 checks and repair shared by every subsystem: validation, lossy
// conversion (each maximal ill-formed subsequence becomes U+FFFD) and the
// Unicode White_Space property. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr char32_t kInvalidScalar = 0xFFFFFFFF;

// Decodes the scalar value at `i` and advances `i` past it. On an
// ill-formed sequence advances past its maximal prefix (at least one byte)
// and returns kInvalidScalar. `i` must be below `s.size()`.
char32_t decode_utf8(std::string_view s, size_t& i);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The White_Space property of Unicode.
bool is_white_space(char32_t c);

// True when `text` is valid UTF-8 holding only white space (true when empty).
bool is_white_space_only(std::string_view text);

}  // namespace korvane
