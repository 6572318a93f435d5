// How the MCP tools and resources reach garmin.db, and their errors: the
// per-call read-only open that never creates the database, the query error
// (`QueryError`), the tool error (`ToolError`) with its two JSON-RPC codes,
// and the tool result shape. Blocking SQLite and file I/O on the calling
// thread; nothing is shared between calls.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "db/app_error.h"
#include "db/sqlite.h"
#include "mcp/jsonrpc.h"

namespace korvane::mcp {

// The failure of one tool's own work.
struct ToolError {
  enum class Kind { InvalidParams, Internal };
  Kind kind;
  std::string message;

  static ToolError invalid_params(std::string m) { return {Kind::InvalidParams, std::move(m)}; }
  static ToolError internal(std::string m) { return {Kind::Internal, std::move(m)}; }
  // InvalidInput keeps its inner text as InvalidParams; every other kind is
  // Internal with the full display text.
  static ToolError from_app_error(const AppError& error);

  // -32602 or -32603 with the message, no data.
  RpcError to_rpc() const;
};

// The failure of an MCP read.
class QueryError {
 public:
  enum class Kind { NoData, NotReadOnlySelect, Blob, Open, Sqlite };

  static QueryError no_data() { return QueryError(Kind::NoData, {}); }
  static QueryError not_read_only_select(std::string reason) {
    return QueryError(Kind::NotReadOnlySelect, std::move(reason));
  }
  static QueryError blob(std::string column) { return QueryError(Kind::Blob, std::move(column)); }
  static QueryError open(std::string display) { return QueryError(Kind::Open, std::move(display)); }
  // From a database-library error (an AppError::Database of src/db).
  static QueryError sqlite(const AppError& error) {
    return QueryError(Kind::Sqlite, error.message());
  }

  Kind kind() const { return kind_; }
  std::string display() const;
  // ToolError Internal with the display text.
  ToolError into_error_data() const { return ToolError::internal(display()); }

 private:
  QueryError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

inline constexpr const char* kNoDataText = "No Garmin data yet: open the app and sync first";

// A connection opened for one call, with the path it was opened from.
struct OpenDb {
  db::Connection connection;
  std::filesystem::path path;
};
struct NoData {};
using OpenOutcome = std::variant<OpenDb, NoData, RpcError>;

// Opens the default database read-only. NoData when the file's status
// cannot be read (nothing is created); -32603 when there is no home folder
// or the open fails.
OpenOutcome open_read_only_db();

// The tool result with `value` as compact JSON text, `isError` false.
Json tool_success(const Json& value);
// The same for a value already written as compact JSON text.
Json tool_success_text(std::string json);
// The same for compact JSON text already escaped as the inside of a JSON
// string (db::TextForm::InString): it goes into the reply line unchanged.
Json tool_success_in_string(std::string_view escaped);
// The tool result with the no-data text, `isError` true.
Json tool_no_data();

}  // namespace korvane::mcp
