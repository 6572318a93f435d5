#include "platform/shell/held_address.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "base/address_parts.h"

namespace korvane::platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string regex_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool is_held(const app::HeldAddresses& held, std::string_view url) {
  if (held.host.empty()) return false;
  const AddressParts parts = split_address(url);
  if (parts.scheme != "https" || parts.host != lower(held.host)) return false;
  const std::string path = lower(parts.path);
  const std::string base = lower(held.path);
  if (path != base && path.rfind(base + "/", 0) != 0) return false;
  const std::string after = path + "?" + lower(parts.query) + "#" + lower(parts.fragment);
  return after.find(lower(held.word)) != std::string::npos || after.find('%') != std::string::npos;
}

std::string held_content_rules(const app::HeldAddresses& held) {
  // Content rules know no alternation: one rule per marker. Matching is
  // case-insensitive; any user name and port around the host is allowed.
  const std::string base =
      "^https?://[^/]*" + regex_escaped(held.host) + "[^/]*" + regex_escaped(held.path) + ".*";
  nlohmann::json rules = nlohmann::json::array();
  for (const std::string& marker : {regex_escaped(held.word), std::string("%")}) {
    rules.push_back({{"trigger", {{"url-filter", base + marker}, {"resource-type", {"document"}}}},
                     {"action", {{"type", "block"}}}});
  }
  return rules.dump();
}

}  // namespace korvane::platform
