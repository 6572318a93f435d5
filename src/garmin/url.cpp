/*
 * Cuts URLs into their parts and converts text to and from form encoding and path-segment
 * encoding. parse_url works from the outside in, removing one part at a time, and leaves percent
 * escapes in the parts as they were given. Both encoders write their escapes through
 * append_escape, encode_pairs builds on form_encode, and form_decode undoes form_encode with the
 * help of hex_value. No state is kept between calls.
 */
#include "garmin/url.h"

#include <algorithm>
#include <cctype>

namespace korvane::garmin {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Takes an unsigned byte so that both table indexes stay within 0 to 15; byte 0xC3 gives indexes
// 12 and 3, hence "%C3".
void append_escape(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Accepts both letter cases and gives -1 for anything else, which form_decode uses to tell a real
// escape from a stray percent sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint16_t ParsedUrl::effective_port() const {
  if (port) return *port;
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return std::nullopt;
  }
  ParsedUrl url;
  size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  url.scheme = lower(scheme);
  std::string_view rest = text.substr(colon + 3);

  // The fragment goes first because it may itself contain "?" or "/": "/a#b?c" has the fragment
  // "b?c" and no query. The query is then cut before the path for the same reason.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without a slash the position is npos, so substr takes the whole rest as the authority.
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.find('\\') != std::string_view::npos) return std::nullopt;

  // Splits at the last "@", so "a@b@host" gives the userinfo "a@b" and the host "host".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority, port;
  // A bracketed literal has colons of its own, so its end is found by "]" before a port is sought:
  // "[::1]:8443" gives the host "[::1]" and the port "8443".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
    if (port.empty()) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (c == '@' || c == '/' || c == '?' || c == '#' || c == '%') return std::nullopt;
  url.host = lower(host);
  if (!port.empty()) {
    // Five digits make at most 99999, so the sum below cannot overflow before the range check.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    url.port = static_cast<uint16_t>(value);
  }
  return url;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // ASCII only: std::isalnum would follow the process's locale.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_')
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      append_escape(out, c);
  }
  return out;
}

std::string encode_pairs(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::string encode_path_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    bool encode = c <= 0x20 || c >= 0x7F;
    switch (c) {
      case '"':
      case '#':
      case '<':
      case '>':
      case '?':
      case '`':
      case '{':
      case '}':
      case '/':
      case '%':
      case '\\': encode = true; break;
      default: break;
    }
    if (encode)
      append_escape(out, c);
    else
      out += ch;
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // A "%" without two hex digits after it is copied unchanged: "100%" stays "100%", while
      // "%2B" becomes "+" and is not turned into a space.
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace korvane::garmin
