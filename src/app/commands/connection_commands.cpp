/*
 * Adapts the connect layer to the dispatch: each command calls its namesake there and turns the
 * result into JSON or an AppError. The functions keep no state; three of them pass on the
 * executable from the context.
 */
#include "app/commands/connection_commands.h"

#include "app/connect/assistant_status.h"
#include "app/connect/connect_commands.h"

namespace korvane::app {

namespace {

// Connect and disconnect fail with the connect layer's own error type, which is converted here.
Result<nlohmann::ordered_json> result_json(const connect::Outcome<connect::ConnectResult>& r) {
  if (!r) return r.error().to_app_error();
  return connect::to_json(*r);
}

}  // namespace

Result<nlohmann::ordered_json> mcp_client_snippet(AppContext& ctx) {
  Result<std::string> snippet = connect::mcp_client_snippet(ctx.executable);
  if (!snippet) return std::move(snippet).take_error();
  return nlohmann::ordered_json(*snippet);
}

Result<nlohmann::ordered_json> ai_connection_status(AppContext& ctx) {
  Result<connect::AssistantConnectionStatus> status = connect::ai_connection_status(ctx.executable);
  if (!status) return std::move(status).take_error();
  return connect::to_json(*status);
}

Result<nlohmann::ordered_json> connect_claude_desktop(AppContext& ctx) {
  return result_json(connect::connect_claude_desktop(ctx.executable));
}

Result<nlohmann::ordered_json> disconnect_claude_desktop(AppContext&) {
  return result_json(connect::disconnect_claude_desktop());
}

}  // namespace korvane::app
