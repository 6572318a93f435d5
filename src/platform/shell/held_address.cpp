#include "platform/shell/held_address.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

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
  const std::string text = lower(url);
  constexpr std::string_view kScheme = "https://";
  if (text.rfind(kScheme, 0) != 0) return false;
  const std::string_view rest = std::string_view(text).substr(kScheme.size());
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host != lower(held.host) || end == std::string_view::npos) return false;
  const std::string_view after = rest.substr(end);
  const std::string_view path = after.substr(0, after.find_first_of("?#"));
  const std::string base = lower(held.path);
  if (path != base && path.rfind(base + "/", 0) != 0) return false;
  return after.find(lower(held.word)) != std::string_view::npos ||
         after.find('%') != std::string_view::npos;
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
