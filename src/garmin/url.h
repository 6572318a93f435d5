// URL pieces the Garmin client builds by hand: parsing of its https base
// URLs, path-segment and form encoding. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::garmin {

// Ordered (name, value) pairs: a form body or a query.
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ParsedUrl {
  std::string scheme;  // lower case
  std::optional<std::string> userinfo;
  std::string host;  // lower case; IPv6 literals keep their brackets
  std::optional<uint16_t> port;
  std::string path;  // "/" when the URL has none
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The explicit port, or the scheme's default (443 for https, 80 for http).
  uint16_t effective_port() const;
};

// Parses "scheme://[userinfo@]host[:port][/path][?query][#fragment]"; none
// for anything else (no authority, bad port, spaces or control bytes).
std::optional<ParsedUrl> parse_url(std::string_view text);

// application/x-www-form-urlencoded byte encoding: letters, digits and
// "*-._" unchanged, space as "+", every other byte as "%XX" (upper case).
std::string form_encode(std::string_view text);

// Pairs joined by "&", each "name=value" with both form-encoded.
std::string encode_pairs(const Pairs& pairs);

// Percent-encoding of one path segment: controls, space, bytes above 0x7E
// and the characters "#<>?`{}/%\ are encoded, so a segment never adds a
// path level and is never read as an escape.
std::string encode_path_segment(std::string_view segment);

// Percent-decoding with "+" as space (query pairs of a form).
std::string form_decode(std::string_view text);

}  // namespace korvane::garmin
