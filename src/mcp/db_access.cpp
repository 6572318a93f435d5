/*
 * Opens the database for a single tool call and shapes what the tool sends back. Failures pass
 * through ToolError to become RPC errors, while a missing database becomes an ordinary tool result
 * flagged as an error. The success helpers differ only in how far their text is already encoded,
 * and all of them end in tool_result.
 */
#include "mcp/db_access.h"

#include <fmt/format.h>

#include "base/json_text.h"
#include "db/open.h"
#include "db/paths.h"
#include "mcp/json_writer.h"

namespace korvane::mcp {

namespace {

Json tool_result(Json text, bool is_error) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  Json j = Json::object();
  j["content"] = Json::array({std::move(item)});
  j["isError"] = is_error;
  return j;
}

}  // namespace

ToolError ToolError::from_app_error(const AppError& error) {
  if (error.kind() == AppError::Kind::InvalidInput) return invalid_params(error.message());
  return internal(error.display());
}

RpcError ToolError::to_rpc() const {
  return RpcError{kind == Kind::InvalidParams ? kInvalidParams : kInternalError, message, {}};
}

std::string QueryError::display() const {
  switch (kind_) {
    case Kind::NoData: return kNoDataText;
    case Kind::NotReadOnlySelect:
      return fmt::format("Only a single read-only SELECT is allowed: {}", detail_);
    case Kind::Blob: return fmt::format("Column {} holds a BLOB, which is not returned", detail_);
    case Kind::Open: return detail_;
    case Kind::Sqlite: return fmt::format("Database error: {}", detail_);
  }
  return detail_;
}

OpenOutcome open_read_only_db() {
  auto path = db::default_db_path();
  if (!path) return RpcError{kInternalError, path.error().display(), {}};
  db::PresentOpen opened = db::open_read_only_if_present(*path);
  if (std::holds_alternative<db::Absent>(opened)) return NoData{};
  if (auto* failed = std::get_if<db::OpenFailed>(&opened)) {
    return QueryError::open(failed->display).into_error_data().to_rpc();
  }
  // The path is moved out last, since the open above still needed it.
  return OpenDb{std::get<db::Connection>(std::move(opened)), std::move(path).value()};
}

// The value travels as text inside JSON, so {"a":1} is sent as the string "{\"a\":1}".
Json tool_success(const Json& value) { return tool_result(Json(json_line_text(value)), false); }

Json tool_success_text(std::string json) { return tool_result(Json(std::move(json)), false); }

// The text is wrapped as a raw string because an ordinary Json string would have its backslashes
// and quotes escaped again.
Json tool_success_in_string(std::string_view escaped) {
  return tool_result(raw_json_string(escaped), false);
}

Json tool_no_data() { return tool_result(Json(kNoDataText), true); }

}  // namespace korvane::mcp
