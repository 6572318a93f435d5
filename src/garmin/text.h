// Byte-level text helpers of the Garmin client: UTF-8 checks and repair,
// cutting to Unicode scalar values, Base64. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::garmin {

bool valid_utf8(std::string_view bytes);

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD (the maximal
// subpart rule: one U+FFFD per maximal invalid prefix).
std::string lossy_utf8(std::string_view bytes);

// The first `n` Unicode scalar values of valid UTF-8 `text`.
std::string first_scalars(std::string_view text, std::size_t n);

// Standard Base64 with "=" padding (RFC 4648 section 4).
std::string base64_encode(std::string_view bytes);

// URL-safe Base64 without padding (RFC 4648 section 5). None for a padding
// character, a byte outside the alphabet, a length of 1 mod 4, or a final
// character whose unused bits are not zero.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace korvane::garmin
