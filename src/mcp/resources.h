// The MCP resources: the fixed status resource "garmin://status" and the
// schema template "garmin://schema/{database}". Reads open their own
// read-only connection (blocking SQLite I/O on the calling thread); the two
// lists are constant.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "db/sqlite.h"
#include "mcp/db_access.h"

namespace korvane::mcp {

// {"resources":[<the status resource>]}
Json list_resources_result();
// {"resourceTemplates":[<the schema template>]}
Json list_resource_templates_result();

// The read result for `uri` (byte-exact match), or -32002 "Unknown
// resource: <uri>", or the open and body errors.
Reply read_resource(const std::string& uri);

// The two bodies, on an open connection.
std::variant<Json, ToolError> status_resource(db::Connection& c, const std::filesystem::path& path);
std::variant<Json, ToolError> schema_resource(db::Connection& c, const std::filesystem::path& path,
                                              std::string_view database);

// {"contents":[{"uri","mimeType","text"}]} with `body` as compact JSON.
Json json_resource_contents(const std::string& uri, const Json& body);

}  // namespace korvane::mcp
