/*
 * Collects the sync status in a series of reads and builds the object only when all have
 * succeeded, so a caller gets null, a full object or an error, but no partial one. Values from
 * sync_state and the day queries report failures differently: the first as internal errors with
 * the bare message, the second through from_app_error.
 */
#include "mcp/sync_status.h"

#include <optional>
#include <string>

#include "db/sync_state.h"

namespace korvane::mcp {

namespace {

using OptText = std::optional<std::string>;

// "SELECT value FROM sync_state WHERE key = ?1"; a failure is the library's
// text alone.
std::variant<OptText, ToolError> sync_state_value(db::Connection& c, const char* key) {
  auto value = db::get_state(c, key);
  if (!value) return ToolError::internal(value.error().message());
  return std::move(value).value();
}

// The first column of the first row as optional text.
Result<OptText> single_text(db::Connection& c, const char* sql) {
  // Keeps failure and absence apart: a failed query is an error, while no row or a NULL value is
  // an empty optional. max() over an empty table gives the latter.
  auto stmt = c.prepare(sql);
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return OptText();
  return stmt->optional_text(0);
}

Result<Json> latest_data_days(db::Connection& c) {
  struct Latest {
    const char* key;
    const char* sql;
  };
  // The filters skip days that have a row but no usable reading. An hrv row with last_night_avg 0
  // or NULL does not count, as NULL > 0 is not true in SQL. For daily_summary any row counts.
  static constexpr Latest kLatest[] = {
      {"sleep",
       "SELECT max(day) FROM sleep WHERE total_sleep IS NOT NULL AND total_sleep != '00:00:00'"},
      {"resting_hr", "SELECT max(day) FROM resting_hr WHERE resting_heart_rate > 0"},
      {"hrv", "SELECT max(day) FROM hrv WHERE last_night_avg > 0"},
      {"daily_summary", "SELECT max(day) FROM daily_summary"},
  };
  Json latest = Json::object();
  for (const Latest& l : kLatest) {
    auto day = single_text(c, l.sql);
    if (!day) return day.error();
    // The key stays in the object with a null value when no day qualifies, so readers find the
    // same four keys each time.
    latest[l.key] = *day ? Json(**day) : Json(nullptr);
  }
  return latest;
}

Result<Json> read_provisional_days(db::Connection& c) {
  auto stmt = c.prepare("SELECT day FROM sync_days WHERE status = 'provisional' ORDER BY day");
  if (!stmt) return stmt.error();
  // Starts as an array so that no provisional days gives [] and not null.
  Json days = Json::array();
  Status s = stmt->for_each_row([&](const db::Statement& r) -> Status {
    auto day = r.text(0);
    if (!day) return day.error();
    days.push_back(std::move(day).value());
    return {};
  });
  if (!s) return s.error();
  return days;
}

// The stored `last_error` as read; text that is not JSON becomes the
// "Unknown" object.
Json last_error_value(const std::string& stored) {
  // With exceptions turned off, a failed parse returns a discarded value. Any valid JSON passes
  // unchanged, even a bare number. The plain text timeout becomes an object with kind "Unknown",
  // that text as message and an empty "at".
  Json parsed = Json::parse(stored, nullptr, false);
  if (!parsed.is_discarded()) return parsed;
  Json unknown = Json::object();
  unknown["kind"] = "Unknown";
  unknown["message"] = stored;
  unknown["at"] = "";
  return unknown;
}

Json text_or_null(const OptText& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

JsonOrToolError sync_status_object(db::Connection& connection) {
  auto started = sync_state_value(connection, db::kLastAttemptStartedAt);
  if (auto* e = std::get_if<ToolError>(&started)) return *e;
  const OptText& started_at = std::get<OptText>(started);
  // The start time decides whether a sync was ever attempted. Without it the function stops here,
  // and the other keys and tables are not read, even if they hold data.
  if (!started_at) return Json(nullptr);

  auto error = sync_state_value(connection, db::kLastError);
  if (auto* e = std::get_if<ToolError>(&error)) return *e;
  const OptText& stored_error = std::get<OptText>(error);
  Json last_error = stored_error ? last_error_value(*stored_error) : Json(nullptr);

  // The order is fixed by position: times[0] to times[3] are picked by index when the object is
  // built below. A change here has to be matched there and in the two uses of 4.
  const char* const kTimes[] = {db::kLastAttemptFinishedAt, db::kLastSuccessAt,
                                db::kActivitiesSyncedAt, db::kFirstSyncCompletedAt};
  OptText times[4];
  for (size_t i = 0; i < 4; ++i) {
    auto value = sync_state_value(connection, kTimes[i]);
    if (auto* e = std::get_if<ToolError>(&value)) return *e;
    times[i] = std::get<OptText>(std::move(value));
  }

  auto latest = latest_data_days(connection);
  if (!latest) return ToolError::from_app_error(latest.error());
  auto provisional = read_provisional_days(connection);
  if (!provisional) return ToolError::from_app_error(provisional.error());

  Json status = Json::object();
  status["last_attempt_started_at"] = *started_at;
  status["last_attempt_finished_at"] = text_or_null(times[0]);
  status["last_success_at"] = text_or_null(times[1]);
  status["last_error"] = std::move(last_error);
  status["activities_synced_at"] = text_or_null(times[2]);
  status["first_sync_completed_at"] = text_or_null(times[3]);
  status["latest_data"] = std::move(latest).value();
  status["provisional_days"] = std::move(provisional).value();
  return status;
}

}  // namespace korvane::mcp
