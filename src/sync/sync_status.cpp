/*
 * Gathers the sync status from the database and turns it into JSON. read_sync_status fills one
 * SyncStatus through read_all inside a single read transaction; the first failing step ends the
 * work and the partly filled status is dropped. The stored last error goes through a strict reader
 * with a plain-text fallback, so malformed text does not fail the whole status.
 */
#include "sync/sync_status.h"

#include <array>

#include "db/sync_state.h"

namespace korvane::sync {

namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Accepts an object with each of the three names exactly once, other keys being ignored, or an
// array of exactly three strings in the order of kNames.
std::optional<LastError> read_last_error(std::string_view text) {
  static constexpr std::array<std::string_view, 3> kNames = {"kind", "message", "at"};
  std::array<int, 3> seen{};
  // Repeated keys must be counted while parsing, since the parsed object keeps one value per key.
  // Depth 1 limits the count to the outermost object's keys; returning true keeps every element.
  auto note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      for (size_t i = 0; i < kNames.size(); ++i) {
        if (parsed.get_ref<const std::string&>() == kNames[i]) ++seen[i];
      }
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), note_keys, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;

  std::array<const Json*, 3> fields{};
  if (value.is_object()) {
    for (size_t i = 0; i < kNames.size(); ++i) {
      // A kind given twice makes seen[0] 2 and rejects the text. The check also proves that the
      // key exists, so the lookup below cannot insert one, which could move the elements that
      // earlier pointers refer to.
      if (seen[i] != 1) return std::nullopt;
      fields[i] = &value[std::string(kNames[i])];
    }
  } else if (value.is_array() && value.size() == 3) {
    for (size_t i = 0; i < 3; ++i) fields[i] = &value[i];
  } else {
    return std::nullopt;
  }
  for (const Json* f : fields) {
    if (!f->is_string()) return std::nullopt;
  }
  return LastError{fields[0]->get<std::string>(), fields[1]->get<std::string>(),
                   fields[2]->get<std::string>()};
}

Status read_all(db::Connection& c, SyncStatus& status);

}  // namespace

LastError parse_last_error(std::string_view text) {
  if (auto e = read_last_error(text)) return *e;
  // The whole raw text becomes the message, so nothing of an unreadable record is lost.
  return LastError{"Unknown", std::string(text), ""};
}

Result<SyncStatus> read_sync_status(db::Db& db, bool running,
                                    std::optional<SyncProgress> progress) {
  SyncStatus status;
  status.running = running;
  status.progress = running ? progress : std::nullopt;
  status.db_path = db.path().string();
  Status read = db.with_reader([&](db::Connection& c) -> Status {
    // One read transaction: every count comes from the same snapshot, so a
    // day committed meanwhile shows up in all tables or in none.
    if (Status s = c.exec("BEGIN"); !s) return s;
    Status s = read_all(c, status);
    // SQLite may already have rolled back after some errors, and a ROLLBACK with no open
    // transaction would itself fail.
    if (c.in_transaction()) {
      // A failed COMMIT is returned, but a failed ROLLBACK is not, so the first error stays the
      // one reported.
      if (Status end = c.exec(s ? "COMMIT" : "ROLLBACK"); !end && s) return end;
    }
    return s;
  });
  if (!read) return read.error();
  return status;
}

namespace {
Status read_all(db::Connection& c, SyncStatus& status) {
  auto last_error = db::get_state(c, db::kLastError);
  if (!last_error) return last_error.error();
  if (*last_error) status.last_error = parse_last_error(**last_error);

  // An aggregate without GROUP BY yields one row even from an empty table; both values are then
  // NULL and the two days stay absent.
  auto range = c.prepare("SELECT min(day), max(day) FROM sync_days");
  if (!range) return range.error();
  auto row = range->step();
  if (!row) return row.error();
  if (*row) {
    auto oldest = range->optional_text(0);
    if (!oldest) return oldest.error();
    auto newest = range->optional_text(1);
    if (!newest) return newest.error();
    status.oldest_day = *oldest;
    status.newest_day = *newest;
  }

  for (auto [key, field] : {std::pair{db::kFirstSyncCompletedAt, &status.first_sync_completed_at},
                            std::pair{db::kLastSuccessAt, &status.last_success_at},
                            std::pair{db::kLastAttemptStartedAt, &status.last_attempt_at}}) {
    auto v = db::get_state(c, key);
    if (!v) return v.error();
    *field = *v;
  }

  for (auto [query, field] :
       {std::pair{db::CountQuery::ProvisionalDays, &status.provisional_days},
        std::pair{db::CountQuery::DailySummary, &status.row_counts.daily_summary},
        std::pair{db::CountQuery::Sleep, &status.row_counts.sleep},
        std::pair{db::CountQuery::RestingHr, &status.row_counts.resting_hr},
        std::pair{db::CountQuery::Hrv, &status.row_counts.hrv},
        std::pair{db::CountQuery::Activities, &status.row_counts.activities},
        std::pair{db::CountQuery::ActivityLaps, &status.row_counts.activity_laps}}) {
    auto n = db::count(c, query);
    if (!n) return n.error();
    *field = *n;
  }
  return {};
}
}  // namespace

Json to_json(const LastError& error) {
  Json j = Json::object();
  j["kind"] = error.kind;
  j["message"] = error.message;
  j["at"] = error.at;
  return j;
}

Json to_json(const RowCounts& counts) {
  Json j = Json::object();
  j["dailySummary"] = counts.daily_summary;
  j["sleep"] = counts.sleep;
  j["restingHr"] = counts.resting_hr;
  j["hrv"] = counts.hrv;
  j["activities"] = counts.activities;
  j["activityLaps"] = counts.activity_laps;
  return j;
}

// Every key is written each time, with null for an absent value, so a reader never has to handle a
// missing key.
Json to_json(const SyncStatus& status) {
  Json j = Json::object();
  j["running"] = status.running;
  j["progress"] = status.progress ? to_json(*status.progress) : Json(nullptr);
  j["firstSyncCompletedAt"] = text_or_null(status.first_sync_completed_at);
  j["lastSuccessAt"] = text_or_null(status.last_success_at);
  j["lastAttemptAt"] = text_or_null(status.last_attempt_at);
  j["lastError"] = status.last_error ? to_json(*status.last_error) : Json(nullptr);
  j["provisionalDays"] = status.provisional_days;
  j["rowCounts"] = to_json(status.row_counts);
  j["oldestDay"] = text_or_null(status.oldest_day);
  j["newestDay"] = text_or_null(status.newest_day);
  j["dbPath"] = status.db_path;
  return j;
}

}  // namespace korvane::sync
