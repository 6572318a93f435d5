// The MCP face: `korvane --mcp-stdio`. Runs on the calling thread until
// standard input ends.
#pragma once

namespace korvane::mcp {

// Serves MCP over stdin/stdout; returns the process exit code (0 or 1).
int run_mcp_stdio();

}  // namespace korvane::mcp
