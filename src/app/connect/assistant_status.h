// The read-only side of the AI connection as the desktop commands reply:
// the assistant connection status (configuration state, executable, whether
// there is synced data, the snippet) and the client snippet. Every call reads
// the configuration file and the database afresh; nothing is written and the
// database is never created. Blocking file and SQLite I/O; the commands call
// it on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/connect/connect_error.h"
#include "app/connect/connection_state.h"
#include "db/result.h"
#include "db/sqlite.h"

namespace korvane::connect {

// "SELECT count(*) FROM <table>"; `table` must be one of the schema's own
// table names (it is put into the SQL as it is). Database on failure.
Result<int64_t> table_count(db::Connection& connection, std::string_view table);

// True when the database file exists, opens read-only, every synced table
// can be counted and daily_summary has a row. Never creates the file.
bool has_data(const std::filesystem::path& db_path);

struct AssistantConnectionStatus {
  ConnectionState claude;
  std::string entry_name;
  std::string command;                     // the executable path's text
  std::optional<std::string> exe_problem;  // the UnsuitableExe display text
  bool has_data = false;
  std::string snippet;
};

// {"claude", "entryName", "command", "exeProblem", "hasData", "snippet"}.
nlohmann::ordered_json to_json(const AssistantConnectionStatus& status);

// `executable` is what resolve_executable() gave at start-up. Fails only with
// the connection error Io (no executable) or Database (no data folder).
Result<AssistantConnectionStatus> ai_connection_status(
    const Outcome<std::filesystem::path>& executable);

// The client snippet of the executable; fails only with Io.
Result<std::string> mcp_client_snippet(const Outcome<std::filesystem::path>& executable);

}  // namespace korvane::connect
