// The MCP status object (`McpSyncStatus`): the sync bookkeeping read from
// `sync_state`, the newest day of each kind of data and the provisional
// days. The body of `get_sync_status` and of the status resource. Blocking
// SQLite reads on the caller's connection.
#pragma once

#include <variant>

#include "db/sqlite.h"
#include "mcp/db_access.h"

namespace korvane::mcp {

using JsonOrToolError = std::variant<Json, ToolError>;

// JSON null when no sync was ever attempted; otherwise the object with
// last_attempt_started_at, last_attempt_finished_at, last_success_at,
// last_error, activities_synced_at, first_sync_completed_at, latest_data
// and provisional_days, in this order.
JsonOrToolError sync_status_object(db::Connection& connection);

}  // namespace korvane::mcp
