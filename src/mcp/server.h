// The one server object of MCP mode: the tool registry, built once at
// start, and the server information. Read-only after construction; used
// by the one thread that serves the protocol.
#pragma once

#include "mcp/tool_registry.h"

namespace korvane::mcp {

class McpServer {
 public:
  McpServer() = default;
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  const ToolRegistry& tool_router() const { return tools_; }

 private:
  // The tools and resources always use the default database path; there is
  // no override.
  ToolRegistry tools_;
};

}  // namespace korvane::mcp
