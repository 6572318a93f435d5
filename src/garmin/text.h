// Byte-level text helpers of the Garmin client: cutting to Unicode scalar
// values, Base64 (UTF-8 checks and repair are base/utf8.h). Pure functions;
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace korvane::garmin {

// The first `n` Unicode scalar values of valid UTF-8 `text`.
std::string first_scalars(std::string_view text, std::size_t n);

// Standard Base64 with "=" padding (RFC 4648 section 4).
std::string base64_encode(std::string_view bytes);

// URL-safe Base64 without padding (RFC 4648 section 5). None for a padding
// character, a byte outside the alphabet, a length of 1 mod 4, or a final
// character whose unused bits are not zero.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace korvane::garmin
