#include "mcp/text.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace korvane::mcp {

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    char32_t c = decode_utf8(text, next);
    if (c == kInvalidScalar || !is_white_space(c)) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // The end of the last scalar that is not white space; ill-formed bytes
  // count as non-space.
  size_t keep = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = decode_utf8(text, pos);
    if (c == kInvalidScalar || !is_white_space(c)) keep = pos;
  }
  return text.substr(0, keep);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    char32_t c = decode_utf8(text, pos);
    if (c == kInvalidScalar) {  // not UTF-8: keep the bytes; the JSON writer replaces them
      out.append(text.substr(start, pos - start));
    } else if (c == '"') {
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
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out + "\"";
}

}  // namespace korvane::mcp
