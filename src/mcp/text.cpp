#include "mcp/text.h"

#include <fmt/format.h>

#include <cstdint>

namespace korvane::mcp {

namespace {

// One decoded code point and its length in bytes; length 0 when the bytes
// at `pos` are not a valid UTF-8 sequence.
struct CodePoint {
  uint32_t value = 0;
  size_t length = 0;
};

CodePoint decode_at(std::string_view s, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  size_t length = 0;
  uint32_t value = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (pos + length > s.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {};
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// The White_Space property of Unicode.
bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The start of the last code point of s[0, end), or `end` when that tail
// is not one valid code point.
size_t last_code_point_start(std::string_view s, size_t end) {
  size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<uint8_t>(s[start]) & 0xC0) != 0x80) break;
  }
  CodePoint cp = decode_at(s, start);
  return cp.length == end - start ? start : end;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    CodePoint cp = decode_at(text, pos);
    if (cp.length == 0) return false;
    pos += cp.length;
  }
  return true;
}

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    CodePoint cp = decode_at(text, pos);
    if (cp.length == 0 || !is_white_space(cp.value)) break;
    pos += cp.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = last_code_point_start(text, end);
    if (start == end) break;
    if (!is_white_space(decode_at(text, start).value)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    CodePoint cp = decode_at(text, pos);
    if (cp.length == 0) {  // not UTF-8: keep the byte; the JSON writer replaces it
      out += text[pos++];
      continue;
    }
    uint32_t c = cp.value;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else {
      out.append(text.substr(pos, cp.length));
    }
    pos += cp.length;
  }
  return out + "\"";
}

}  // namespace korvane::mcp
