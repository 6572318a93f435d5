// The application's MCP server entry in Claude Desktop's configuration, the
// names it is kept under, and the snippet offered for other MCP clients.
// Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "app/connect/json_value.h"

namespace korvane::connect {

inline constexpr const char* kServersKey = "mcpServers";
inline constexpr const char* kEntryName = "korvane";
// An earlier name of the same application's entry.
inline constexpr const char* kLegacyEntryName = "garmin";
// The argument that marks an entry as the application's own.
inline constexpr const char* kStdioArg = "--mcp-stdio";

// {"command": <executable path text>, "args": ["--mcp-stdio"]}.
JsonValue server_entry(const std::filesystem::path& executable);

// {"mcpServers": {"korvane": <server entry>}} as pretty text, no final line
// feed.
std::string client_snippet(const std::filesystem::path& executable);

}  // namespace korvane::connect
