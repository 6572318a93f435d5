// What the server says about itself and how it picks a protocol revision:
// the known revisions, `negotiate_protocol_version`, the server information
// and capabilities, and the request metadata of sessions that skip the
// initialize handshake. Constants and pure functions; any thread.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::mcp {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kServerName = "Vudaze DID";
inline constexpr std::string_view kServerVersion = "0.2.1";

// The revision this server offers, which is also where the rules for
// requests without a handshake begin.
inline constexpr std::string_view kMetadataRevision = "2026-07-28";

// The known revisions, in the order they are listed to clients.
inline constexpr std::array<std::string_view, 5> kKnownRevisions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};

inline constexpr std::string_view kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kClientCapabilitiesKey =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kServerInfoKey = "io.modelcontextprotocol/serverInfo";

bool is_known_revision(std::string_view revision);

// Revisions compare as byte strings; true when `revision` is "2026-07-28"
// or later.
inline bool at_least_metadata_revision(std::string_view revision) {
  return revision >= kMetadataRevision;
}

// The client's revision when it is known and earlier than "2026-07-28",
// else "2025-11-25".
std::string negotiate_protocol_version(std::string_view requested);

// {"name":"Vudaze DID","version":"0.2.1"}
Json implementation_json();
// {"resources":{},"tools":{}}
Json capabilities_json();
// The five known revisions as a JSON array.
Json known_revisions_json();

// True when `value` reads as the client capabilities object.
bool readable_client_capabilities(const Json& value);

// The two metadata members of a request's `params._meta`.
struct RequestMetadata {
  std::optional<std::string> protocol_version;  // present only as a string
  bool client_capabilities = false;             // present and readable

  // The missing keys, the protocol-version key first.
  std::vector<std::string_view> missing() const;
  bool complete() const { return protocol_version.has_value() && client_capabilities; }
};

// Reads the metadata of a request; `params` may be null (absent).
RequestMetadata read_metadata(const Json* params);

}  // namespace korvane::mcp
