/*
 * Walks a JSON value recursively and appends its text to one growing string. Strings go through a
 * table-driven escaper that first measures the result and then fills space of exactly that size.
 * Reals are split into digits and a decimal exponent and laid out again in the writer's own
 * notation. Binary values tagged with the raw subtype are copied byte for byte, so text escaped
 * beforehand by the in-string writer can be embedded without a second pass.
 */
#include "base/json_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace korvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Per byte: the extra bytes of its escaped form (0, 1 or 5), or kNonAscii
// for bytes that start or continue a multi-byte sequence.
constexpr uint8_t kNonAscii = 0xFF;
struct EscapeTable {
  uint8_t extra[256];
  constexpr EscapeTable() : extra() {
    for (int c = 0; c < 0x20; ++c) extra[c] = 5;
    // Must follow the loop above: \b, \f, \n, \r and \t lie below 0x20, and their 5 is replaced by
    // 1 because they have a two-byte escape.
    for (int c : {'\b', '\f', '\n', '\r', '\t', '"', '\\'}) extra[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) extra[c] = kNonAscii;
  }
};
constexpr EscapeTable kEscape;

// Writes `s` quoted and escaped. Sized once, then filled in runs, since
// tool texts are long and full of quotes.
void append_string(std::string& out, std::string_view s) {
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
  // Only a string with a non-ASCII byte pays for validation. The repaired copy is valid, so the
  // call to itself happens at most once.
  if (!ascii && !valid_utf8(s)) {
    append_string(out, lossy_utf8(s));
    return;
  }
  size_t start = out.size();
  // The 2 is for the quotes. For a"b that is 3 + 1 + 2 = 6 bytes. The fill below writes through a
  // raw pointer, so its escapes must match the table's counts exactly.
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
      // Bytes of multi-byte sequences stay in the run and are copied as they are.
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

// Writes what append_string writes for `s` (valid UTF-8), escaped once more
// as the inside of a JSON string: its quotes become \", and the escapes of
// the inner text get their backslash doubled.
void append_string_in_string(std::string& out, std::string_view s) {
  // Growth per byte: \" and \\ become four bytes, the other short escapes
  // three, the \u00XX escapes seven.
  size_t extra = 0;
  for (char ch : s) {
    uint8_t e = kEscape.extra[static_cast<unsigned char>(ch)];
    if (e == 5) {
      extra += 6;
    } else if (e == 1) {
      // Non-ASCII bytes match neither test and add nothing, since they are copied unchanged.
      extra += ch == '"' || ch == '\\' ? 3 : 2;
    }
  }
  size_t start = out.size();
  // The 4 is for the opening and closing \" of two bytes each. For a"b that is 3 + 3 + 4 = 10
  // bytes.
  out.resize(start + s.size() + extra + 4);
  char* p = out.data() + start;
  *p++ = '\\';
  *p++ = '"';
  const char* in = s.data();
  const char* end = in + s.size();
  while (in < end) {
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
    *p++ = '\\';
    // The two backslashes just written are the inner escape's backslash, doubled. A quote or
    // backslash needs a further escape of its own; the letters after the other escapes do not.
    switch (c) {
      case '"':
        *p++ = '\\';
        *p++ = '"';
        break;
      case '\\':
        *p++ = '\\';
        *p++ = '\\';
        break;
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
  *p++ = '\\';
  *p = '"';
}

// Lays out the shortest digits `d` (value = 0.d * 10^point) as fixed
// notation for points in (-4, 15], else as d.ddde[-]X.
void append_real_digits(std::string& out, std::string_view d, int point) {
  // Examples: digits 12 with point 2 give 12.0, 15 with point 1 give 1.5, 1 with point -3 gives
  // 0.0001, and 15 with point -6 give 1.5e-7. The first branch adds ".0" so that an integral value
  // still reads back as a real.
  const int k = static_cast<int>(d.size());
  if (k <= point && point <= 15) {
    out.append(d);
    out.append(static_cast<size_t>(point - k), '0');
    out += ".0";
  } else if (0 < point && point <= 15) {
    out.append(d.substr(0, static_cast<size_t>(point)));
    out += '.';
    out.append(d.substr(static_cast<size_t>(point)));
  } else if (-4 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out.append(d);
  } else {
    out += d[0];
    if (k > 1) {
      out += '.';
      out.append(d.substr(1));
    }
    out += 'e';
    // The exponent without a sign when positive and without leading zeros.
    out += fmt::format_int(point - 1).c_str();
  }
}

void append_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Tests the sign bit rather than value < 0, so that negative zero keeps its sign. From here on
  // the value is not negative and the digits carry no minus.
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: "d.ddde±XX".
  char buf[64];
  // The shortest form of a double has at most 17 significant digits, so 64 bytes are enough and
  // the error code needs no check.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view text(buf, static_cast<size_t>(end - buf));
  size_t e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e_pos + 1);
  // from_chars does not accept a leading plus; without this step the exponent would stay 0 for
  // every value of 1 or more.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // The text means d.ddd * 10^exponent while the layout expects 0.dddd * 10^point, hence the one
  // more. For 150 the text is 1.5e+02, so digits 15 and point 3 give 150.0.
  append_real_digits(out, digits, exponent + 1);
}

}  // namespace

void append_json_text(std::string& out, const nlohmann::ordered_json& value) {
  using Json = nlohmann::ordered_json;
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_json_text(out, member);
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
        append_json_text(out, element);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string: append_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer:
      out += fmt::format_int(value.get<int64_t>()).c_str();
      return;
    case Json::value_t::number_unsigned:
      out += fmt::format_int(value.get<uint64_t>()).c_str();
      return;
    case Json::value_t::number_float: append_real(out, value.get<double>()); return;
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      // These bytes go out without any check or escaping, so whoever builds such a value must make
      // sure they form valid JSON.
      if (bytes.has_subtype() && bytes.subtype() == kRawJsonSubtype) {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
      }
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    case Json::value_t::null:
    case Json::value_t::discarded: out += "null"; return;
  }
}

std::string json_text(const nlohmann::ordered_json& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

std::string real_text(double value) {
  std::string out;
  append_real(out, value);
  return out;
}

void append_real_text(std::string& out, double value) { append_real(out, value); }

void append_json_string(std::string& out, std::string_view s) { append_string(out, s); }

void append_json_string_in_string(std::string& out, std::string_view s) {
  // The in-string writer neither checks nor repairs its input, so this has to happen before it is
  // called.
  if (!valid_utf8(s)) {
    append_string_in_string(out, lossy_utf8(s));
    return;
  }
  append_string_in_string(out, s);
}

// Adds just the outer quotes and the subtype that append_json_text looks for; nothing is escaped
// or validated here. An inside of a\"b is later written as "a\"b".
nlohmann::ordered_json raw_json_string(std::string_view escaped) {
  nlohmann::ordered_json::binary_t::container_type bytes;
  bytes.reserve(escaped.size() + 2);
  bytes.push_back('"');
  bytes.insert(bytes.end(), escaped.begin(), escaped.end());
  bytes.push_back('"');
  return nlohmann::ordered_json::binary(std::move(bytes), kRawJsonSubtype);
}

}  // namespace korvane
