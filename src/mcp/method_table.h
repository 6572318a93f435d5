// The protocol methods this server answers: one table that names each
// method, says which `params` fit it, handles it and says how its result is
// decorated under revision 2026-07-28 rules. A request whose method is not
// in the table, or whose params do not fit, is a request of an unknown
// method (-32601, the method name as message). Read-only; any thread.
#pragma once

#include <string_view>

#include "mcp/jsonrpc.h"
#include "mcp/server.h"

namespace korvane::mcp {

// Methods that the session itself treats specially.
enum class MethodKind { Initialize, Ping, Discover, Other };

struct MethodContext {
  const McpServer& server;
  bool metadata_rules;  // handled under revision 2026-07-28 rules
};

struct MethodEntry {
  std::string_view name;
  MethodKind kind;
  bool (*fits)(const Json* params);  // params may be null (absent)
  Reply (*handle)(const MethodContext& context, const Json* params);
  // Under 2026-07-28 rules: `resultType` "complete" first; `ttlMs` 0 and
  // `cacheScope` (when not null) before the result's own members.
  bool result_type;
  const char* cache_scope;
};

// The entry for `method` when `params` fit it; null otherwise.
const MethodEntry* find_method(std::string_view method, const Json* params);

// `result` with the decorations of `entry`.
Json decorate(const MethodEntry& entry, Json result);

// The -32601 error for `method`.
RpcError method_not_found(std::string_view method);

}  // namespace korvane::mcp
