/*
 * Gathers the connection status from independent sources: the configuration file, the executable's
 * path and the database. A missing executable or data folder ends the call with an error, while
 * softer problems become fields of the reply, so the caller still gets a full status to show. The
 * has-data answer comes from counting rows over a read-only connection.
 */
#include "app/connect/assistant_status.h"

#include <fmt/format.h>

#include <variant>

#include "app/connect/config_file.h"
#include "app/connect/executable.h"
#include "app/connect/server_entry.h"
#include "db/open.h"
#include "db/paths.h"

namespace korvane::connect {

Result<int64_t> table_count(db::Connection& connection, std::string_view table) {
  auto stmt = connection.prepare(fmt::format("SELECT count(*) FROM {}", table));
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  // An aggregate without GROUP BY yields one row even for an empty table, so a missing row is
  // treated as an error and not as zero.
  if (!*row) return AppError::database("Query returned no rows");
  auto count = stmt->optional_int(0);
  if (!count) return count.error();
  return count->value_or(0);
}

bool has_data(const std::filesystem::path& db_path) {
  db::PresentOpen opened = db::open_read_only_if_present(db_path);
  auto* connection = std::get_if<db::Connection>(&opened);
  // Whatever the open gave other than a connection, be it a missing file or a failure, counts as
  // no data.
  if (connection == nullptr) return false;
  int64_t daily = 0;
  // Each table is counted although only daily_summary decides, because one that cannot be counted
  // must make the answer false. With 0 rows in daily_summary and 12 in activities the answer is
  // false too.
  for (const char* table : {"daily_summary", "sleep", "resting_hr", "hrv", "activities",
                            "activity_laps", "sync_days"}) {
    Result<int64_t> count = table_count(*connection, table);
    if (!count) return false;
    if (std::string_view(table) == "daily_summary") daily = *count;
  }
  return daily > 0;
}

nlohmann::ordered_json to_json(const AssistantConnectionStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["claude"] = to_json(status.claude);
  j["entryName"] = status.entry_name;
  j["command"] = status.command;
  j["exeProblem"] = status.exe_problem ? nlohmann::ordered_json(*status.exe_problem) : nullptr;
  j["hasData"] = status.has_data;
  j["snippet"] = status.snippet;
  return j;
}

Result<AssistantConnectionStatus> ai_connection_status(
    const Outcome<std::filesystem::path>& executable) {
  if (!executable) return executable.error().to_app_error();
  std::optional<std::filesystem::path> config = config_path();
  Result<std::filesystem::path> db_path = db::default_db_path();
  if (!db_path) return db_path.error();

  AssistantConnectionStatus out;
  // With no known configuration path the state is reported as not installed, not as an error.
  out.claude = config ? status(*config, *executable)
                      : ConnectionState{ConnectionState::Kind::ClaudeNotInstalled, {}};
  out.entry_name = kEntryName;
  out.command = path_text(*executable);
  if (auto problem = exe_problem(*executable)) out.exe_problem = problem->display();
  out.has_data = has_data(*db_path);
  out.snippet = client_snippet(*executable);
  return out;
}

Result<std::string> mcp_client_snippet(const Outcome<std::filesystem::path>& executable) {
  if (!executable) return executable.error().to_app_error();
  return client_snippet(*executable);
}

}  // namespace korvane::connect
