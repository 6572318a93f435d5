// The MCP face: `korvane --mcp-stdio`. Runs on the calling thread until
// standard input ends; nothing but protocol lines goes to standard output
// and at most one line to standard error.
#pragma once

namespace korvane::mcp {

// Serves MCP over stdin/stdout; returns the process exit code: 0 when the
// input ended in a session, 1 when no session could be established or the
// service failed.
int run_mcp_stdio();

}  // namespace korvane::mcp
