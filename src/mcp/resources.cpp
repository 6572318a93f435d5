/*
 * Turns a resource URI into a reply in three steps. read_resource chooses a body builder by URI,
 * read_with_db opens the database and runs the builder on it, and json_resource_contents wraps the
 * body. The body ends up as JSON text inside a string member, not as a nested object. Failures to
 * open and errors from a builder both leave as RPC errors.
 */
#include "mcp/resources.h"

#include <fmt/format.h>

#include "mcp/json_writer.h"
#include "mcp/read_only_select.h"
#include "mcp/sync_status.h"
#include "mcp/text.h"

namespace korvane::mcp {

namespace {

constexpr std::string_view kStatusUri = "garmin://status";
constexpr std::string_view kSchemaPrefix = "garmin://schema/";
constexpr std::string_view kDatabaseName = "garmin.db";
constexpr const char* kMimeType = "application/json";

using Body = std::variant<Json, ToolError>;

// Opens the database and builds a body with `build`; no database is an
// error here (resources have no error flag).
template <class Build>
Reply read_with_db(const std::string& uri, Build build) {
  // The outcome holds one of three things, and the two failures must be handled first because
  // std::get would throw on them. It also owns the connection that the builder uses, so it has to
  // live until the body is built.
  OpenOutcome opened = open_read_only_db();
  if (std::holds_alternative<NoData>(opened)) {
    return QueryError::no_data().into_error_data().to_rpc();
  }
  if (auto* e = std::get_if<RpcError>(&opened)) return *e;
  OpenDb& db = std::get<OpenDb>(opened);
  Body body = build(db);
  if (auto* e = std::get_if<ToolError>(&body)) return e->to_rpc();
  return json_resource_contents(uri, std::get<Json>(body));
}

}  // namespace

Json list_resources_result() {
  Json resource = Json::object();
  resource["uri"] = kStatusUri;
  resource["name"] = "garmin_status";
  resource["description"] = "Sync status, resolved paths, and discovered database list.";
  resource["mimeType"] = kMimeType;
  Json result = Json::object();
  result["resources"] = Json::array({std::move(resource)});
  return result;
}

Json list_resource_templates_result() {
  Json entry = Json::object();
  // Repeats the text of kSchemaPrefix, which read_resource matches on; the two have to change
  // together.
  entry["uriTemplate"] = "garmin://schema/{database}";
  entry["name"] = "garmin_schema";
  entry["description"] = "Table names and CREATE statements for a GarminDB file.";
  entry["mimeType"] = kMimeType;
  Json result = Json::object();
  result["resourceTemplates"] = Json::array({std::move(entry)});
  return result;
}

Reply read_resource(const std::string& uri) {
  if (uri == kStatusUri) {
    return read_with_db(uri, [](OpenDb& db) { return status_resource(db.connection, db.path); });
  }
  if (uri.size() >= kSchemaPrefix.size() &&
      uri.compare(0, kSchemaPrefix.size(), kSchemaPrefix) == 0) {
    std::string_view database = std::string_view(uri).substr(kSchemaPrefix.size());
    return read_with_db(
        uri, [&](OpenDb& db) { return schema_resource(db.connection, db.path, database); });
  }
  return RpcError{kResourceNotFound, fmt::format("Unknown resource: {}", uri), {}};
}

Body status_resource(db::Connection& c, const std::filesystem::path& path) {
  std::string path_text = path.string();
  // The status can be JSON null when no sync was attempted. The body is still built then, with
  // sync_status null and the path and database entries filled in.
  JsonOrToolError status = sync_status_object(c);
  if (auto* e = std::get_if<ToolError>(&status)) return *e;
  Json paths = Json::object();
  paths["db_path"] = path_text;
  Json database = Json::object();
  database["name"] = kDatabaseName;
  database["path"] = path_text;
  Json body = Json::object();
  body["sync_status"] = std::move(std::get<Json>(status));
  body["paths"] = std::move(paths);
  body["databases"] = Json::array({std::move(database)});
  return body;
}

Body schema_resource(db::Connection& c, const std::filesystem::path& path,
                     std::string_view database) {
  // This test runs after the database has been opened. With no database, a wrong name therefore
  // gets the no-data error and not this one.
  if (database != kDatabaseName) {
    return ToolError::invalid_params(fmt::format("Invalid database name: {} (only {} exists)",
                                                 debug_quoted(database), kDatabaseName));
  }
  // The alias matters: run_read_only_select uses column names as JSON keys, and the loop below
  // looks up "create_sql".
  RowsOrError rows = run_read_only_select(
      c,
      "SELECT name, sql AS create_sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
      "'sqlite_%' ORDER BY name");
  if (auto* e = std::get_if<QueryError>(&rows)) return e->into_error_data();
  Json tables = Json::array();
  for (const Json& row : std::get<std::vector<Json>>(rows)) {
    Json table = Json::object();
    table["name"] = row.value("name", Json(nullptr));
    table["create_sql"] = row.value("create_sql", Json(nullptr));
    tables.push_back(std::move(table));
  }
  Json body = Json::object();
  body["database"] = kDatabaseName;
  body["path"] = path.string();
  body["tables"] = std::move(tables);
  return body;
}

Json json_resource_contents(const std::string& uri, const Json& body) {
  Json content = Json::object();
  content["uri"] = uri;
  content["mimeType"] = kMimeType;
  content["text"] = json_line_text(body);
  Json result = Json::object();
  result["contents"] = Json::array({std::move(content)});
  return result;
}

}  // namespace korvane::mcp
