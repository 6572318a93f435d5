// SyncStatus: the desktop's summary of the sync state (running, progress,
// the bookkeeping times, the stored last error, provisional days, row
// counts, the stored day range and the database path), read from garmin.db
// through the reader connection, and its camelCase JSON form.
// read_sync_status blocks on SQLite; call it from a thread that may block,
// holding none of the SyncManager's locks.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "db/result.h"
#include "sync/progress.h"

namespace korvane::sync {

// The stored outcome of a failed sync.
struct LastError {
  std::string kind;
  std::string message;
  std::string at;
  bool operator==(const LastError&) const = default;
};

// The "last_error" text as a LastError: an object with the three text
// members "kind", "message" and "at" once each (others ignored), or an array
// of those three texts. Anything else becomes {"Unknown", text, ""}.
LastError parse_last_error(std::string_view text);

struct RowCounts {
  int64_t daily_summary = 0;
  int64_t sleep = 0;
  int64_t resting_hr = 0;
  int64_t hrv = 0;
  int64_t activities = 0;
  int64_t activity_laps = 0;
  bool operator==(const RowCounts&) const = default;
};

struct SyncStatus {
  bool running = false;
  std::optional<SyncProgress> progress;
  std::optional<std::string> first_sync_completed_at;
  std::optional<std::string> last_success_at;
  std::optional<std::string> last_attempt_at;
  std::optional<LastError> last_error;
  int64_t provisional_days = 0;
  RowCounts row_counts;
  std::optional<std::string> oldest_day;
  std::optional<std::string> newest_day;
  std::string db_path;
};

// Reads everything but `running` and `progress` in one reader call (which
// creates the database when the file is missing). Any database failure is
// the result; no partial status is returned.
Result<SyncStatus> read_sync_status(db::Db& db, bool running, std::optional<SyncProgress> progress);

nlohmann::ordered_json to_json(const LastError& error);
nlohmann::ordered_json to_json(const RowCounts& counts);
nlohmann::ordered_json to_json(const SyncStatus& status);

}  // namespace korvane::sync
