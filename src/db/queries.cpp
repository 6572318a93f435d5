/*
 * Builds the SELECT statements for daily summaries, sleep, heart data and activities, and returns
 * their rows either as records or as JSON array text. Both forms share the same SQL builders, so
 * they see the same rows in the same order. A DayRange becomes a WHERE clause with bound dates,
 * the statement is prepared and bound, and then either collect_rows or rows_text walks it. The
 * field tables refer to result columns by position, so a select list and its table must change
 * together, along with the matching reader of the record form.
 */
#include "db/queries.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvane::db {

namespace {

// Column positions count from 0 in this order: day is 0 and description is 27. Inserting a column
// in the middle shifts every later index in kDailySummaryFields.
constexpr const char* kDailySummarySelect =
    "day, hr_min, hr_max, rhr, stress_avg, step_goal, steps, moderate_activity_time, "
    "vigorous_activity_time, intensity_time_goal, floors_up, floors_down, floors_goal, distance, "
    "calories_goal, calories_total, calories_bmr, calories_active, calories_consumed, spo2_avg, "
    "spo2_min, rr_waking_avg, rr_max, rr_min, bb_charged, bb_max, bb_min, description";
// "end" is quoted because END is an SQL keyword.
constexpr const char* kSleepSelect =
    "day, start, \"end\", total_sleep, deep_sleep, light_sleep, rem_sleep, awake, avg_spo2, "
    "avg_rr, avg_stress, score, qualifier";
// The five hrz columns must stay adjacent and in zone order, since ZoneSeconds reads them as one
// run starting at column 32.
constexpr const char* kActivitySelect =
    "activity_id, name, description, type, laps, sport, sub_sport, training_load, "
    "training_effect, anaerobic_training_effect, start_time, stop_time, elapsed_time, "
    "moving_time, distance, calories, avg_hr, max_hr, avg_rr, max_rr, avg_cadence, max_cadence, "
    "avg_speed, max_speed, ascent, descent, max_temperature, min_temperature, start_lat, "
    "start_long, stop_lat, stop_long, hrz_1_time, hrz_2_time, hrz_3_time, hrz_4_time, hrz_5_time";

using K = RowField::Kind;

// The row forms of rows.h, column by column of the selects above.
constexpr RowField kDailySummaryFields[] = {
    {"day", 0, K::RequiredText},
    {"hr_min", 1, K::Int},
    {"hr_max", 2, K::Int},
    {"rhr", 3, K::Int},
    {"stress_avg", 4, K::Int},
    {"step_goal", 5, K::Int},
    {"steps", 6, K::Int},
    {"moderate_activity_time", 7, K::Text},
    {"moderate_activity_seconds", 7, K::Seconds},
    {"vigorous_activity_time", 8, K::Text},
    {"vigorous_activity_seconds", 8, K::Seconds},
    {"intensity_time_goal", 9, K::Text},
    {"intensity_time_goal_seconds", 9, K::Seconds},
    {"floors_up", 10, K::Real},
    {"floors_down", 11, K::Real},
    {"floors_goal", 12, K::Real},
    {"distance", 13, K::Real},
    {"calories_goal", 14, K::Int},
    {"calories_total", 15, K::Int},
    {"calories_bmr", 16, K::Int},
    {"calories_active", 17, K::Int},
    {"calories_consumed", 18, K::Int},
    {"spo2_avg", 19, K::Real},
    {"spo2_min", 20, K::Real},
    {"rr_waking_avg", 21, K::Real},
    {"rr_max", 22, K::Real},
    {"rr_min", 23, K::Real},
    {"bb_charged", 24, K::Int},
    {"bb_max", 25, K::Int},
    {"bb_min", 26, K::Int},
    {"description", 27, K::Text},
};

// A duration column appears twice, first as Text and then as Seconds. The Text entry is the one
// that checks the storage class, so it must be kept when a Seconds entry is used: "01:30:00" in
// column 3 gives total_sleep as that text and total_sleep_seconds as 5400.
constexpr RowField kSleepFields[] = {
    {"day", 0, K::RequiredText},
    {"start", 1, K::Text},
    {"end", 2, K::Text},
    {"total_sleep", 3, K::Text},
    {"total_sleep_seconds", 3, K::Seconds},
    {"deep_sleep", 4, K::Text},
    {"deep_sleep_seconds", 4, K::Seconds},
    {"light_sleep", 5, K::Text},
    {"light_sleep_seconds", 5, K::Seconds},
    {"rem_sleep", 6, K::Text},
    {"rem_sleep_seconds", 6, K::Seconds},
    {"awake", 7, K::Text},
    {"awake_seconds", 7, K::Seconds},
    {"avg_spo2", 8, K::Real},
    {"avg_rr", 9, K::Real},
    {"avg_stress", 10, K::Real},
    {"score", 11, K::Int},
    {"qualifier", 12, K::Text},
};

// Positions follow the select list in heart_sql.
constexpr RowField kHeartFields[] = {
    {"day", 0, K::RequiredText},
    {"resting_heart_rate", 1, K::Real},
    {"hrv_last_night_avg", 2, K::Int},
    {"hrv_status", 3, K::Text},
};

// The last entry reads columns 32 to 36 again and writes them as one array of five values, after
// the same columns were checked and written as text.
constexpr RowField kActivityFields[] = {
    {"activity_id", 0, K::RequiredText},
    {"name", 1, K::Text},
    {"description", 2, K::Text},
    {"type", 3, K::Text},
    {"laps", 4, K::Int},
    {"sport", 5, K::Text},
    {"sub_sport", 6, K::Text},
    {"training_load", 7, K::Real},
    {"training_effect", 8, K::Real},
    {"anaerobic_training_effect", 9, K::Real},
    {"start_time", 10, K::Text},
    {"stop_time", 11, K::Text},
    {"elapsed_time", 12, K::Text},
    {"elapsed_seconds", 12, K::Seconds},
    {"moving_time", 13, K::Text},
    {"moving_seconds", 13, K::Seconds},
    {"distance", 14, K::Real},
    {"calories", 15, K::Int},
    {"avg_hr", 16, K::Int},
    {"max_hr", 17, K::Int},
    {"avg_rr", 18, K::Real},
    {"max_rr", 19, K::Real},
    {"avg_cadence", 20, K::Int},
    {"max_cadence", 21, K::Int},
    {"avg_speed", 22, K::Real},
    {"max_speed", 23, K::Real},
    {"ascent", 24, K::Real},
    {"descent", 25, K::Real},
    {"max_temperature", 26, K::Real},
    {"min_temperature", 27, K::Real},
    {"start_lat", 28, K::Real},
    {"start_long", 29, K::Real},
    {"stop_lat", 30, K::Real},
    {"stop_long", 31, K::Real},
    {"hrz_1_time", 32, K::Text},
    {"hrz_2_time", 33, K::Text},
    {"hrz_3_time", 34, K::Text},
    {"hrz_4_time", 35, K::Text},
    {"hrz_5_time", 36, K::Text},
    {"hrz_seconds", 32, K::ZoneSeconds},
};

// Prepares `sql` and binds `params`.
Result<Statement> bound_statement(Connection& c, const std::string& sql,
                                  const std::vector<SqlValue>& params) {
  // Parameters are bound in vector order, so params[0] belongs to ?1.
  auto stmt = c.prepare(sql);
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind_all(params); !s) return s.error();
  return stmt;
}

// Columns and table are spliced in as text because SQL cannot bind identifiers; pass only
// constants here. The WHERE keyword is fixed, so where.text must be a complete condition for every
// kind of range, including All.
std::string day_table_sql(const char* columns, const char* table, const WhereClause& where) {
  return fmt::format("SELECT {} FROM {} WHERE {} ORDER BY day DESC", columns, table, where.text);
}

// The LEFT JOIN keeps a day that has a resting heart rate but no hrv row, with NULL in both hrv
// columns; a day found only in hrv is left out. Both tables have a day column, so the filter must
// name r.day.
std::string heart_sql(const WhereClause& where) {
  return "SELECT r.day AS day, r.resting_heart_rate AS resting_heart_rate, h.last_night_avg AS "
         "hrv_last_night_avg, h.status AS hrv_status FROM resting_hr r LEFT JOIN hrv h ON h.day = "
         "r.day WHERE " +
         where.text + " ORDER BY r.day DESC";
}

// The rows of `stmt` as JSON array text.
Result<std::string> rows_text(Result<Statement> stmt, std::span<const RowField> fields,
                              TextForm form) {
  // Takes the preparation result as it is, so callers can pass a failed statement straight in and
  // get its error back. Text written before a failing row is dropped with out.
  if (!stmt) return stmt.error();
  std::string out;
  if (Status s = append_rows_text(*stmt, fields, form, out); !s) return s.error();
  return out;
}

// Prepares `sql`, binds `params` and reads every row with `read`.
template <class Row>
Result<std::vector<Row>> collect_rows(Connection& c, const std::string& sql,
                                      const std::vector<SqlValue>& params,
                                      Result<Row> (*read)(const Statement&)) {
  auto stmt = c.prepare(sql);
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind_all(params); !s) return s.error();
  std::vector<Row> rows;
  // A row that cannot be read ends the query with an error; the rows collected so far are not
  // returned.
  Status s = stmt->for_each_row([&](const Statement& row) -> Status {
    auto read_row = read(row);
    if (!read_row) return read_row.error();
    rows.push_back(std::move(read_row).value());
    return {};
  });
  if (!s) return s.error();
  return rows;
}

}  // namespace

Result<std::vector<DailySummaryRow>> query_daily_summary(Connection& c, const DayRange& range) {
  WhereClause where = date_range_where(range, "day");
  return collect_rows(c, day_table_sql(kDailySummarySelect, "daily_summary", where), where.params,
                      &read_daily_summary_row);
}

Result<std::vector<SleepRow>> query_sleep(Connection& c, const DayRange& range) {
  WhereClause where = date_range_where(range, "day");
  return collect_rows(c, day_table_sql(kSleepSelect, "sleep", where), where.params,
                      &read_sleep_row);
}

Result<std::vector<HeartRow>> query_heart(Connection& c, const DayRange& range) {
  // Qualified to match the alias in heart_sql; a bare "day" would be ambiguous in the join.
  WhereClause where = date_range_where(range, "r.day");
  return collect_rows(c, heart_sql(where), where.params, &read_heart_row);
}

Result<Statement> activities_statement(Connection& c, const DayRange& range,
                                       const std::optional<std::string>& sport, uint32_t limit) {
  if (limit == 0) return AppError::invalid_input("limit must be at least 1");
  // A limit above the maximum is lowered without an error: 500 becomes 100, while 20 stays 20.
  uint32_t effective = std::min(limit, kMaxActivityLimit);
  // The first ten characters of start_time are its calendar day, so "2024-03-07 06:15:00" compares
  // as "2024-03-07" against the bound dates.
  WhereClause where = date_range_where(range, "substr(start_time, 1, 10)");
  std::string sql = fmt::format("SELECT {} FROM activities WHERE {}", kActivitySelect, where.text);
  if (sport) {
    // The sport takes the next free parameter number: after two bound dates it is ?3. The number
    // must be computed before the value is appended, or it would be one too high. The value itself
    // is bound, so quotes in it cannot change the SQL.
    sql += fmt::format(" AND sport = ?{}", where.params.size() + 1);
    where.params.emplace_back(*sport);
  }
  // activity_id breaks ties between equal start times, so the limit cuts the list at the same row
  // each time for unchanged data.
  sql += fmt::format(" ORDER BY start_time DESC, activity_id LIMIT {}", effective);
  return bound_statement(c, sql, where.params);
}

Result<std::vector<ActivityRow>> query_activities(Connection& c, const DayRange& range,
                                                  const std::optional<std::string>& sport,
                                                  uint32_t limit) {
  // The statement comes back already bound, so the rows are read here and not through
  // collect_rows, which prepares its own.
  auto stmt = activities_statement(c, range, sport, limit);
  if (!stmt) return stmt.error();
  std::vector<ActivityRow> rows;
  Status s = stmt->for_each_row([&](const Statement& row) -> Status {
    auto read_row = read_activity_row(row);
    if (!read_row) return read_row.error();
    rows.push_back(std::move(read_row).value());
    return {};
  });
  if (!s) return s.error();
  return rows;
}

Result<std::string> daily_summary_text(Connection& c, const DayRange& range, TextForm form) {
  WhereClause where = date_range_where(range, "day");
  return rows_text(
      bound_statement(c, day_table_sql(kDailySummarySelect, "daily_summary", where), where.params),
      kDailySummaryFields, form);
}

Result<std::string> sleep_text(Connection& c, const DayRange& range, TextForm form) {
  WhereClause where = date_range_where(range, "day");
  return rows_text(bound_statement(c, day_table_sql(kSleepSelect, "sleep", where), where.params),
                   kSleepFields, form);
}

Result<std::string> heart_text(Connection& c, const DayRange& range, TextForm form) {
  WhereClause where = date_range_where(range, "r.day");
  return rows_text(bound_statement(c, heart_sql(where), where.params), kHeartFields, form);
}

Result<std::string> activities_text(Connection& c, const DayRange& range,
                                    const std::optional<std::string>& sport, uint32_t limit,
                                    TextForm form) {
  // A zero limit or a failed prepare travels through rows_text as its error.
  return rows_text(activities_statement(c, range, sport, limit), kActivityFields, form);
}

// The span points at a constant with static lifetime, so it stays valid. Its column numbers fit
// only statements from activities_statement.
std::span<const RowField> activity_fields() { return kActivityFields; }

}  // namespace korvane::db
