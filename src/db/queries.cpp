#include "db/queries.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvane::db {

namespace {

constexpr const char* kDailySummarySelect =
    "day, hr_min, hr_max, rhr, stress_avg, step_goal, steps, moderate_activity_time, "
    "vigorous_activity_time, intensity_time_goal, floors_up, floors_down, floors_goal, distance, "
    "calories_goal, calories_total, calories_bmr, calories_active, calories_consumed, spo2_avg, "
    "spo2_min, rr_waking_avg, rr_max, rr_min, bb_charged, bb_max, bb_min, description";
constexpr const char* kSleepSelect =
    "day, start, \"end\", total_sleep, deep_sleep, light_sleep, rem_sleep, awake, avg_spo2, "
    "avg_rr, avg_stress, score, qualifier";
constexpr const char* kActivitySelect =
    "activity_id, name, description, type, laps, sport, sub_sport, training_load, "
    "training_effect, anaerobic_training_effect, start_time, stop_time, elapsed_time, "
    "moving_time, distance, calories, avg_hr, max_hr, avg_rr, max_rr, avg_cadence, max_cadence, "
    "avg_speed, max_speed, ascent, descent, max_temperature, min_temperature, start_lat, "
    "start_long, stop_lat, stop_long, hrz_1_time, hrz_2_time, hrz_3_time, hrz_4_time, hrz_5_time";

// Prepares `sql`, binds `params` and reads every row with `read`.
template <class Row>
Result<std::vector<Row>> collect_rows(Connection& c, const std::string& sql,
                                      const std::vector<SqlValue>& params,
                                      Result<Row> (*read)(const Statement&)) {
  auto stmt = c.prepare(sql);
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind_all(params); !s) return s.error();
  std::vector<Row> rows;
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
  return collect_rows(c,
                      fmt::format("SELECT {} FROM {} WHERE {} ORDER BY day DESC",
                                  kDailySummarySelect, "daily_summary", where.text),
                      where.params, &read_daily_summary_row);
}

Result<std::vector<SleepRow>> query_sleep(Connection& c, const DayRange& range) {
  WhereClause where = date_range_where(range, "day");
  return collect_rows(c,
                      fmt::format("SELECT {} FROM {} WHERE {} ORDER BY day DESC", kSleepSelect,
                                  "sleep", where.text),
                      where.params, &read_sleep_row);
}

Result<std::vector<HeartRow>> query_heart(Connection& c, const DayRange& range) {
  WhereClause where = date_range_where(range, "r.day");
  return collect_rows(
      c,
      "SELECT r.day AS day, r.resting_heart_rate AS resting_heart_rate, h.last_night_avg AS "
      "hrv_last_night_avg, h.status AS hrv_status FROM resting_hr r LEFT JOIN hrv h ON h.day = "
      "r.day WHERE " +
          where.text + " ORDER BY r.day DESC",
      where.params, &read_heart_row);
}

Result<std::vector<ActivityRow>> query_activities(Connection& c, const DayRange& range,
                                                  const std::optional<std::string>& sport,
                                                  uint32_t limit) {
  if (limit == 0) return AppError::invalid_input("limit must be at least 1");
  uint32_t effective = std::min(limit, kMaxActivityLimit);
  WhereClause where = date_range_where(range, "substr(start_time, 1, 10)");
  std::string sql = fmt::format("SELECT {} FROM activities WHERE {}", kActivitySelect, where.text);
  if (sport) {
    sql += fmt::format(" AND sport = ?{}", where.params.size() + 1);
    where.params.emplace_back(*sport);
  }
  sql += fmt::format(" ORDER BY start_time DESC, activity_id LIMIT {}", effective);
  return collect_rows(c, sql, where.params, &read_activity_row);
}

}  // namespace korvane::db
