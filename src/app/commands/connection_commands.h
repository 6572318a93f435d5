// The Claude Desktop commands as the dispatch replies them: the snippet for
// other MCP clients, the connection status, connect and disconnect, over
// src/app/connect with the executable resolved at start-up. Blocking file
// and SQLite I/O; the dispatch runs them one at a time off the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "db/result.h"

namespace korvane::app {

// The client snippet as a JSON string; `Io`.
Result<nlohmann::ordered_json> mcp_client_snippet(AppContext& ctx);
// The AssistantConnectionStatus object; `Io` or `Database`.
Result<nlohmann::ordered_json> ai_connection_status(AppContext& ctx);
// {"backupPath"}; the connection error kinds.
Result<nlohmann::ordered_json> connect_claude_desktop(AppContext& ctx);
Result<nlohmann::ordered_json> disconnect_claude_desktop(AppContext& ctx);

}  // namespace korvane::app
