#include "mcp/json_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "db/json_text.h"
#include "db/utf8.h"

namespace korvane::mcp {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Per byte: the extra bytes of its escaped form (0, 1 or 5), or kNonAscii
// for bytes that start or continue a multi-byte sequence.
constexpr uint8_t kNonAscii = 0xFF;
struct EscapeTable {
  uint8_t extra[256];
  constexpr EscapeTable() : extra() {
    for (int c = 0; c < 0x20; ++c) extra[c] = 5;
    for (int c : {'\b', '\f', '\n', '\r', '\t', '"', '\\'}) extra[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) extra[c] = kNonAscii;
  }
};
constexpr EscapeTable kEscape;

// Writes `s` quoted and escaped as nlohmann does with ensure_ascii off
// (quote, backslash and control characters only); text that is not valid
// UTF-8 goes through json_text, which replaces it. Sized once, then filled,
// since tool texts are long and full of quotes.
void append_string(std::string& out, const std::string& s) {
  size_t extra = 0;
  bool ascii = true;
  for (char ch : s) {
    uint8_t e = kEscape.extra[static_cast<unsigned char>(ch)];
    if (e == kNonAscii) {
      ascii = false;
    } else {
      extra += e;
    }
  }
  if (!ascii && !valid_utf8(s)) {
    out += json_text(Json(s));
    return;
  }
  size_t start = out.size();
  out.resize(start + s.size() + extra + 2);
  char* p = out.data() + start;
  *p++ = '"';
  const char* in = s.data();
  const char* end = in + s.size();
  while (in < end) {
    // Copy the run of bytes that need no escape in one go.
    const char* run = in;
    while (in < end) {
      uint8_t e = kEscape.extra[static_cast<unsigned char>(*in)];
      if (e != 0 && e != kNonAscii) break;
      ++in;
    }
    p = std::copy(run, in, p);
    if (in == end) break;
    auto c = static_cast<unsigned char>(*in++);
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\f': *p++ = 'f'; break;
      case '\n': *p++ = 'n'; break;
      case '\r': *p++ = 'r'; break;
      case '\t': *p++ = 't'; break;
      default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 0xF];
    }
  }
  *p = '"';
}

}  // namespace

size_t json_size_hint(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      size_t size = 2;
      for (const auto& [key, member] : value.items())
        size += key.size() + 4 + json_size_hint(member);
      return size;
    }
    case Json::value_t::array: {
      size_t size = 2;
      for (const Json& element : value) size += 1 + json_size_hint(element);
      return size;
    }
    case Json::value_t::string: {
      size_t n = value.get_ref<const std::string&>().size();
      return n + n / 4 + 2;
    }
    default: return 24;
  }
}

void append_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_json(out, member);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_json(out, element);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string: append_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer:
      out += fmt::format_int(value.get<int64_t>()).c_str();
      return;
    case Json::value_t::number_unsigned:
      out += fmt::format_int(value.get<uint64_t>()).c_str();
      return;
    default: out += json_text(value); return;  // reals, binary, discarded
  }
}

}  // namespace korvane::mcp
