/*
 * Validation, repair and the white-space test all loop over one decoder, which consumes a single
 * scalar value or one ill-formed prefix per call. It moves the index forward on every path, so the
 * loops end on any input.
 */
#include "base/utf8.h"

#include <cstdint>

namespace korvane {

char32_t decode_utf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length;
  char32_t value;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    // Narrowing the second byte excludes what the lead byte alone cannot: overlong forms after E0
    // and F0, surrogates after ED, and values above U+10FFFF after F4.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    ++i;
    return kInvalidScalar;
  }
  size_t k = i + 1;
  for (int n = 1; n < length; ++n, ++k) {
    uint8_t lo = n == 1 ? low : 0x80;
    uint8_t hi = n == 1 ? high : 0xBF;
    if (k >= s.size() || byte(k) < lo || byte(k) > hi) {
      // The offending byte is not consumed, as it may begin the next character: E2 82 41 yields
      // one invalid result for two bytes, then 'A'.
      i = k;
      return kInvalidScalar;
    }
    value = (value << 6) | (byte(k) & 0x3F);
  }
  i = k;
  return value;
}

bool valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++i;
    } else if (decode_utf8(bytes, i) == kInvalidScalar) {
      return false;
    }
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t start = i;
    if (decode_utf8(bytes, i) == kInvalidScalar) {
      // U+FFFD in UTF-8. One bad byte can become three, so the output may outgrow the reserved
      // size.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_white_space_only(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = decode_utf8(text, i);
    if (c == kInvalidScalar || !is_white_space(c)) return false;
  }
  return true;
}

}  // namespace korvane
