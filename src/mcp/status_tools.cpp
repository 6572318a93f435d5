// get_sync_status and get_data_overview.
#include <optional>
#include <utility>

#include "mcp/read_only_select.h"
#include "mcp/sync_status.h"
#include "mcp/tools.h"

namespace korvane::mcp {

namespace {

using MinMax = std::optional<std::pair<std::string, std::string>>;

// The first row's two columns; none when either is NULL.
Result<MinMax> query_min_max(db::Connection& c, const char* sql) {
  auto stmt = c.prepare(sql);
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  // An aggregate query without GROUP BY yields one row even for an empty table, with NULL in both
  // columns. The empty-table case is thus caught by the NULL test below, not here.
  if (!*row) return MinMax();
  auto min = stmt->optional_text(0);
  if (!min) return min.error();
  auto max = stmt->optional_text(1);
  if (!max) return max.error();
  if (!*min || !*max) return MinMax();
  return MinMax(std::make_pair(std::move(**min), std::move(**max)));
}

Json min_max_object(const std::pair<std::string, std::string>& range) {
  Json j = Json::object();
  j["min"] = range.first;
  j["max"] = range.second;
  return j;
}

// `name` as an SQL identifier: between double quotes, inner quotes doubled.
std::string quoted_identifier(const std::string& name) {
  // Table names cannot be bound as parameters, so they go into the SQL text in this form. The name
  // a"b becomes "a""b", which SQLite reads back as the original name.
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// A missing database is answered with a tool result here, unlike the status resource, which
// returns an RPC error. A JSON null status, meaning no sync was attempted, still counts as
// success.
Reply get_sync_status(const Json&) {
  OpenOutcome opened = open_read_only_db();
  if (std::holds_alternative<NoData>(opened)) return tool_no_data();
  if (auto* e = std::get_if<RpcError>(&opened)) return *e;
  JsonOrToolError status = sync_status_object(std::get<OpenDb>(opened).connection);
  if (auto* e = std::get_if<ToolError>(&status)) return e->to_rpc();
  return tool_success(std::get<Json>(status));
}

// Works in three passes on one connection: list the tables, count the rows of each, then read the
// date ranges. A failure in any query fails the whole call, so no partial overview is returned.
// This includes a missing activities or daily_summary table, since the range queries name them
// directly.
Reply get_data_overview(const Json&) {
  OpenOutcome opened = open_read_only_db();
  if (std::holds_alternative<NoData>(opened)) return tool_no_data();
  if (auto* e = std::get_if<RpcError>(&opened)) return *e;
  OpenDb& db = std::get<OpenDb>(opened);

  RowsOrError names = run_read_only_select(
      db.connection,
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY "
      "name");
  if (auto* e = std::get_if<QueryError>(&names)) return e->into_error_data().to_rpc();
  Json tables = Json::array();
  for (const Json& row : std::get<std::vector<Json>>(names)) {
    auto name = row.find("name");
    // Guards get_ref below, which throws when the value is not a string.
    if (name == row.end() || !name->is_string()) continue;
    const std::string& table = name->get_ref<const std::string&>();
    RowsOrError counted = run_read_only_select(
        db.connection, "SELECT count(*) AS row_count FROM " + quoted_identifier(table));
    if (auto* e = std::get_if<QueryError>(&counted)) return e->into_error_data().to_rpc();
    const auto& count_rows = std::get<std::vector<Json>>(counted);
    Json entry = Json::object();
    entry["name"] = table;
    // The alias row_count in the query is the key looked up here, so the two must match.
    entry["row_count"] =
        count_rows.empty() ? Json(nullptr) : count_rows.front().value("row_count", Json(nullptr));
    tables.push_back(std::move(entry));
  }

  Json ranges = Json::object();
  struct Range {
    const char* key;
    const char* sql;
  };
  // The key is only a label in the output. Each query must return the minimum in column 0 and the
  // maximum in column 1, as query_min_max reads them by position.
  static constexpr Range kRanges[] = {
      {"activities.start_time", "SELECT min(start_time), max(start_time) FROM activities"},
      {"daily_summary.day", "SELECT min(day), max(day) FROM daily_summary"},
  };
  for (const Range& r : kRanges) {
    auto range = query_min_max(db.connection, r.sql);
    if (!range) return ToolError::from_app_error(range.error()).to_rpc();
    // A table without dates adds no key. If activities is empty and daily_summary is not, only
    // "daily_summary.day" appears; if both are empty, date_ranges is left out altogether.
    if (*range) ranges[r.key] = min_max_object(**range);
  }

  Json database = Json::object();
  database["name"] = "garmin.db";
  database["path"] = db.path.string();
  database["tables"] = std::move(tables);
  if (!ranges.empty()) database["date_ranges"] = std::move(ranges);
  Json overview = Json::object();
  overview["databases"] = Json::array({std::move(database)});
  return tool_success(overview);
}

}  // namespace korvane::mcp
