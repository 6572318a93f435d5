// list_activities and get_activity.
#include <fmt/format.h>

#include <algorithm>

#include "db/queries.h"
#include "db/schema.h"
#include "mcp/params.h"
#include "mcp/text.h"
#include "mcp/tools.h"

namespace korvane::mcp {

namespace {

constexpr int64_t kDefaultActivityLimit = 20;

// The keys of an activity summary, in the order of the full activity object.
constexpr const char* kSummaryKeys[] = {"activity_id", "name",      "sport",        "sub_sport",
                                        "start_time",  "stop_time", "elapsed_time", "distance",
                                        "calories",    "avg_hr",    "max_hr",       "avg_speed"};

// The lap rows are read by column name, so this order matters in just one place: `lap` stands at
// index 1, the index that read_lap_row writes into its error text.
constexpr const char* kLapColumns =
    "activity_id, lap, start_time, stop_time, elapsed_time, moving_time, distance, calories, "
    "avg_hr, max_hr, avg_cadence, max_cadence, avg_speed, max_speed, ascent, descent";

// The fields of an activity summary: every column of the full row is
// checked as there, only the summary's keys are written.
const std::vector<db::RowField>& summary_fields() {
  // Built on the first call and shared by later ones; the language makes this initialization
  // happen once even when threads race for it.
  static const std::vector<db::RowField> fields = [] {
    std::vector<db::RowField> out;
    for (db::RowField f : db::activity_fields()) {
      using K = db::RowField::Kind;
      if (f.kind == K::Seconds || f.kind == K::ZoneSeconds) continue;  // derived, never fail
      // Both sides are C strings, so one is wrapped in a string_view to compare the text rather
      // than the pointers.
      auto* key = std::find_if(std::begin(kSummaryKeys), std::end(kSummaryKeys),
                               [&](const char* k) { return std::string_view(k) == f.key; });
      if (key == std::end(kSummaryKeys)) f.key = nullptr;
      out.push_back(f);
    }
    return out;
  }();
  return fields;
}

// Joins the column names with ", " for a SELECT list; the check for an empty string keeps a
// separator from appearing before the first name.
std::string activity_columns() {
  std::string columns;
  for (std::string_view c : db::kActivityColumns) {
    if (!columns.empty()) columns += ", ";
    columns += c;
  }
  return columns;
}

// One row of activity_laps. The id and the lap number must be present; every other column may be
// NULL and then stays empty here.
struct LapRow {
  std::string activity_id;
  int64_t lap = 0;
  db::OptText start_time, stop_time, elapsed_time, moving_time;
  db::OptReal distance;
  db::OptInt calories, avg_hr, max_hr, avg_cadence, max_cadence;
  db::OptReal avg_speed, max_speed, ascent, descent;
};

// Reads the current lap row by column name; the first failure wins.
Result<LapRow> read_lap_row(const db::Statement& s) {
  LapRow r;
  std::optional<AppError> error;
  // Stores a value or records the error. Once an error is held, later calls leave both it and
  // their target alone, so the reads below can run in a straight line and be checked once at the
  // end.
  auto take = [&](auto result, auto& out) {
    if (error) return;
    if (!result) {
      error = result.error();
      return;
    }
    out = std::move(result).value();
  };
  take(s.text("activity_id"), r.activity_id);
  // Read as optional so that a NULL is not a failure at this point. It is reported after the
  // shared check, and so only when no column failed to read.
  db::OptInt lap;
  take(s.optional_int("lap"), lap);
  take(s.optional_text("start_time"), r.start_time);
  take(s.optional_text("stop_time"), r.stop_time);
  take(s.optional_text("elapsed_time"), r.elapsed_time);
  take(s.optional_text("moving_time"), r.moving_time);
  take(s.optional_real("distance"), r.distance);
  take(s.optional_int("calories"), r.calories);
  take(s.optional_int("avg_hr"), r.avg_hr);
  take(s.optional_int("max_hr"), r.max_hr);
  take(s.optional_int("avg_cadence"), r.avg_cadence);
  take(s.optional_int("max_cadence"), r.max_cadence);
  take(s.optional_real("avg_speed"), r.avg_speed);
  take(s.optional_real("max_speed"), r.max_speed);
  take(s.optional_real("ascent"), r.ascent);
  take(s.optional_real("descent"), r.descent);
  if (error) return *error;
  if (!lap) return AppError::database("Invalid column type Null at index: 1, name: lap");
  r.lap = *lap;
  return r;
}

// The two durations appear twice, as the stored text and as seconds computed from that text by
// db::seconds_of, so the pairs come from the same source.
Json lap_object(const LapRow& r) {
  Json j = Json::object();
  j["activity_id"] = r.activity_id;
  j["lap"] = r.lap;
  j["start_time"] = db::json_value(r.start_time);
  j["stop_time"] = db::json_value(r.stop_time);
  j["elapsed_time"] = db::json_value(r.elapsed_time);
  j["elapsed_seconds"] = db::json_value(db::seconds_of(r.elapsed_time));
  j["moving_time"] = db::json_value(r.moving_time);
  j["moving_seconds"] = db::json_value(db::seconds_of(r.moving_time));
  j["distance"] = db::json_value(r.distance);
  j["calories"] = db::json_value(r.calories);
  j["avg_hr"] = db::json_value(r.avg_hr);
  j["max_hr"] = db::json_value(r.max_hr);
  j["avg_cadence"] = db::json_value(r.avg_cadence);
  j["max_cadence"] = db::json_value(r.max_cadence);
  j["avg_speed"] = db::json_value(r.avg_speed);
  j["max_speed"] = db::json_value(r.max_speed);
  j["ascent"] = db::json_value(r.ascent);
  j["descent"] = db::json_value(r.descent);
  return j;
}

// An activity without laps gives an empty array, not an error. The caller has already established
// that the activity exists, since this query cannot tell the two cases apart.
Result<Json> read_lap_rows(db::Connection& c, const std::string& activity_id) {
  auto stmt = c.prepare(
      fmt::format("SELECT {} FROM activity_laps WHERE activity_id = ?1 ORDER BY lap", kLapColumns));
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind(1, activity_id); !s) return s.error();
  Json laps = Json::array();
  Status s = stmt->for_each_row([&](const db::Statement& r) -> Status {
    auto lap = read_lap_row(r);
    if (!lap) return lap.error();
    laps.push_back(lap_object(*lap));
    return {};
  });
  if (!s) return s.error();
  return laps;
}

// The stored activity with that exact id; none when there is no such row.
Result<std::optional<db::ActivityRow>> read_activity(db::Connection& c, const std::string& id) {
  auto stmt = c.prepare(
      fmt::format("SELECT {} FROM activities WHERE activity_id = ?1", activity_columns()));
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind(1, id); !s) return s.error();
  // A single step is enough for a lookup by id. A false result means no row, which is returned as
  // an empty optional so that the caller can tell it from a database error.
  auto more = stmt->step();
  if (!more) return more.error();
  if (!*more) return std::optional<db::ActivityRow>();
  auto row = db::read_activity_row(*stmt);
  if (!row) return row.error();
  return std::optional<db::ActivityRow>(std::move(row).value());
}

}  // namespace

// Runs in a fixed order: parse the arguments, open the database, then check the limit and the
// dates. With no database, a limit of 0 therefore gets the no-data reply rather than the limit
// error.
Reply list_activities(const Json& arguments) {
  auto params = read_list_activities_params(arguments);
  if (!params) return ToolError::from_app_error(params.error()).to_rpc();
  OpenOutcome opened = open_read_only_db();
  if (std::holds_alternative<NoData>(opened)) return tool_no_data();
  if (auto* e = std::get_if<RpcError>(&opened)) return *e;
  // Reached only after the other two alternatives are ruled out, as std::get would throw on them.
  // The local name does not get in the way of `db::` below, because a name before `::` is looked
  // up among namespaces and types, not variables.
  OpenDb& db = std::get<OpenDb>(opened);

  // A missing limit becomes 20, while an explicit 0 or negative number is kept and refused on the
  // next line.
  int64_t limit = params->limit.value_or(kDefaultActivityLimit);
  if (limit < 1) return ToolError::invalid_params("limit must be at least 1").to_rpc();
  // This tool has no single-day parameter, so the first argument is empty and the start and end
  // dates alone decide the range.
  auto range = resolve_day_range(std::nullopt, params->start_date, params->end_date);
  if (auto* e = std::get_if<ToolError>(&range)) return e->to_rpc();
  // Capped while still 64-bit, so no large value can wrap on narrowing.
  auto capped = static_cast<uint32_t>(std::min<int64_t>(limit, db::kMaxActivityLimit));

  auto stmt =
      db::activities_statement(db.connection, std::get<db::DayRange>(range), params->sport, capped);
  if (!stmt) return ToolError::from_app_error(stmt.error()).to_rpc();
  // The rows are written already escaped for the inside of a JSON string. That form must go to
  // tool_success_in_string; the other success helpers would escape it a second time.
  std::string rows;
  if (Status s = db::append_rows_text(*stmt, summary_fields(), db::TextForm::InString, rows); !s)
    return ToolError::from_app_error(s.error()).to_rpc();
  return tool_success_in_string(rows);
}

Reply get_activity(const Json& arguments) {
  auto params = read_get_activity_params(arguments);
  if (!params) return ToolError::from_app_error(params.error()).to_rpc();
  OpenOutcome opened = open_read_only_db();
  if (std::holds_alternative<NoData>(opened)) return tool_no_data();
  if (auto* e = std::get_if<RpcError>(&opened)) return *e;
  OpenDb& db = std::get<OpenDb>(opened);

  const std::string& id = params->activity_id;
  // The id is checked for blankness but otherwise used exactly as given, so surrounding spaces are
  // part of the lookup.
  if (is_blank(id)) return ToolError::invalid_params("activity_id is required").to_rpc();
  auto row = read_activity(db.connection, id);
  if (!row) return ToolError::from_app_error(row.error()).to_rpc();
  // An unknown id is answered as an invalid parameter that names the id, not as a successful empty
  // result.
  if (!row->has_value()) {
    return ToolError::invalid_params(fmt::format("Activity not found: {}", id)).to_rpc();
  }
  Json activity = db::to_json(**row);
  // Laps are included unless the caller passes false. In that case no lap query runs and this step
  // adds no "laps" key, whereas an activity with no laps gets an empty array.
  if (params->include_laps.value_or(true)) {
    auto laps = read_lap_rows(db.connection, id);
    if (!laps) return ToolError::from_app_error(laps.error()).to_rpc();
    activity["laps"] = std::move(laps).value();
  }
  return tool_success(activity);
}

}  // namespace korvane::mcp
