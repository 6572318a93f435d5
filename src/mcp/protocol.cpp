/*
 * Answers two questions about a client: which revision the handshake settles on, and whether a
 * request carries usable metadata of its own. The handshake result never reaches the metadata
 * revision; a request's `_meta` is read without failing, and gaps show up as missing keys. The
 * JSON builders return fresh values on each call.
 */
#include "mcp/protocol.h"

#include <algorithm>

namespace korvane::mcp {

namespace {

// The latest known revision earlier than "2026-07-28".
constexpr std::string_view kFallbackRevision = "2025-11-25";

bool absent_or_object(const Json& parent, const char* key) {
  auto it = parent.find(key);
  return it == parent.end() || it->is_null() || it->is_object();
}

}  // namespace

bool is_known_revision(std::string_view revision) {
  return std::find(kKnownRevisions.begin(), kKnownRevisions.end(), revision) !=
         kKnownRevisions.end();
}

std::string negotiate_protocol_version(std::string_view requested) {
  // ISO dates sort as text in date order. "2025-06-18" comes back unchanged, while "2026-07-28"
  // and the unknown "2025-01-01" both give "2025-11-25".
  if (!at_least_metadata_revision(requested) && is_known_revision(requested)) {
    return std::string(requested);
  }
  return std::string(kFallbackRevision);
}

Json implementation_json() {
  Json j = Json::object();
  j["name"] = kServerName;
  j["version"] = kServerVersion;
  return j;
}

Json capabilities_json() {
  Json j = Json::object();
  j["resources"] = Json::object();
  j["tools"] = Json::object();
  return j;
}

Json known_revisions_json() {
  Json j = Json::array();
  for (std::string_view r : kKnownRevisions) j.push_back(r);
  return j;
}

bool readable_client_capabilities(const Json& value) {
  if (!value.is_object()) return false;
  for (const char* key :
       {"experimental", "roots", "sampling", "elicitation", "tasks", "extensions"}) {
    if (!absent_or_object(value, key)) return false;
  }
  if (auto it = value.find("experimental"); it != value.end() && it->is_object()) {
    // Null is fine for `experimental` itself but not for an entry in it:
    // `{"experimental":{"x":null}}` is refused.
    for (const auto& [name, entry] : it->items()) {
      if (!entry.is_object()) return false;
    }
  }
  if (auto it = value.find("roots"); it != value.end() && it->is_object()) {
    auto changed = it->find("listChanged");
    if (changed != it->end() && !changed->is_null() && !changed->is_boolean()) return false;
  }
  return true;
}

std::vector<std::string_view> RequestMetadata::missing() const {
  std::vector<std::string_view> keys;
  if (!protocol_version) keys.push_back(kProtocolVersionKey);
  // Capabilities that were sent but could not be read count as missing too.
  if (!client_capabilities) keys.push_back(kClientCapabilitiesKey);
  return keys;
}

RequestMetadata read_metadata(const Json* params) {
  RequestMetadata meta;
  // Each early return leaves both members unset, so missing() names both keys.
  if (params == nullptr || !params->is_object()) return meta;
  auto m = params->find("_meta");
  if (m == params->end() || !m->is_object()) return meta;
  if (auto v = m->find(kProtocolVersionKey); v != m->end() && v->is_string()) {
    meta.protocol_version = v->get<std::string>();
  }
  if (auto c = m->find(kClientCapabilitiesKey); c != m->end()) {
    meta.client_capabilities = readable_client_capabilities(*c);
  }
  return meta;
}

}  // namespace korvane::mcp
