/*
 * Peels the address from its end, fragment then query, before looking for the scheme, so a '?' in
 * the fragment or a ':' in the query splits nothing. Nothing is validated or percent-decoded.
 */
#include "base/address_parts.h"

#include <cctype>

namespace korvane {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: tolower is undefined for a negative char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

AddressParts split_address(std::string_view url) {
  AddressParts out;
  if (size_t hash = url.find('#'); hash != std::string_view::npos) {
    out.fragment = std::string(url.substr(hash + 1));
    url = url.substr(0, hash);
  }
  if (size_t q = url.find('?'); q != std::string_view::npos) {
    out.query = std::string(url.substr(q + 1));
    url = url.substr(0, q);
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) {
    out.path = std::string(url);
    return out;
  }
  out.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // "about:blank" ends here with path "blank" and no host.
  if (rest.substr(0, 2) != "//") {
    out.path = std::string(rest);
    return out;
  }
  rest.remove_prefix(2);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) out.path = std::string(rest.substr(slash));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  size_t host_end = std::string_view::npos;
  // Colons inside brackets belong to the host: "[::1]:8443" gives host_end 5 and port "8443".
  // Without a closing bracket host_end stays npos, making the whole authority the host.
  if (!authority.empty() && authority.front() == '[') {
    if (size_t close = authority.find(']'); close != std::string_view::npos) host_end = close + 1;
  } else {
    host_end = authority.find(':');
  }
  out.host = lower(authority.substr(0, host_end));
  // The size test also rejects npos, so the index stays in range.
  if (host_end < authority.size() && authority[host_end] == ':')
    out.port = std::string(authority.substr(host_end + 1));
  if (out.path.empty() && (out.scheme == "https" || out.scheme == "http")) out.path.push_back('/');
  return out;
}

}  // namespace korvane
