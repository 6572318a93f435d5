// The read-only query guard: runs one SELECT that the program built itself
// (never client text) and returns its rows as JSON objects. Blocking SQLite
// I/O on the caller's connection; any thread that holds it.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "db/sqlite.h"
#include "mcp/db_access.h"

namespace korvane::mcp {

using RowsOrError = std::variant<std::vector<Json>, QueryError>;

// One object per row, keys the column names in column order (a repeated
// name keeps its first position and its last value). NULL, INTEGER, REAL
// (null when not finite) and TEXT map to JSON (text keeps its bytes; the
// JSON writer replaces invalid UTF-8); a BLOB fails the call.
// Refuses text that does not start with SELECT, holds a further statement,
// writes, or takes parameters.
RowsOrError run_read_only_select(db::Connection& connection, std::string_view sql);

}  // namespace korvane::mcp
