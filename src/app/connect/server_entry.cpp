/*
 * Builds the JSON entry that tells an MCP client how to start this program, and wraps the same
 * entry in a complete configuration for the snippet, so the two cannot differ.
 */
#include "app/connect/server_entry.h"

#include "app/connect/executable.h"

namespace korvane::connect {

JsonValue server_entry(const std::filesystem::path& executable) {
  JsonValue args = JsonValue::array();
  args.elements().push_back(JsonValue::string(kStdioArg));
  JsonValue entry = JsonValue::object();
  entry.set("command", JsonValue::string(path_text(executable)));
  entry.set("args", std::move(args));
  return entry;
}

std::string client_snippet(const std::filesystem::path& executable) {
  // Built from the inside out, since the finished servers object is moved into root.
  JsonValue servers = JsonValue::object();
  servers.set(kEntryName, server_entry(executable));
  JsonValue root = JsonValue::object();
  root.set(kServersKey, std::move(servers));
  return pretty_text(root);
}

}  // namespace korvane::connect
