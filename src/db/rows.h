// The row records of the shared read queries and their one JSON form: every
// key present in field order, null for absent or non-finite values, each
// "HH:MM:SS" text followed by its derived seconds. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace korvane::db {

using OptInt = std::optional<int64_t>;
using OptReal = std::optional<double>;
using OptText = std::optional<std::string>;

struct DailySummaryRow {
  std::string day;
  OptInt hr_min, hr_max, rhr, stress_avg, step_goal, steps;
  OptText moderate_activity_time;
  OptInt moderate_activity_seconds;
  OptText vigorous_activity_time;
  OptInt vigorous_activity_seconds;
  OptText intensity_time_goal;
  OptInt intensity_time_goal_seconds;
  OptReal floors_up, floors_down, floors_goal, distance;
  OptInt calories_goal, calories_total, calories_bmr, calories_active, calories_consumed;
  OptReal spo2_avg, spo2_min, rr_waking_avg, rr_max, rr_min;
  OptInt bb_charged, bb_max, bb_min;
  OptText description;
};

struct SleepRow {
  std::string day;
  OptText start, end;
  OptText total_sleep;
  OptInt total_sleep_seconds;
  OptText deep_sleep;
  OptInt deep_sleep_seconds;
  OptText light_sleep;
  OptInt light_sleep_seconds;
  OptText rem_sleep;
  OptInt rem_sleep_seconds;
  OptText awake;
  OptInt awake_seconds;
  OptReal avg_spo2, avg_rr, avg_stress;
  OptInt score;
  OptText qualifier;
};

struct HeartRow {
  std::string day;
  OptReal resting_heart_rate;
  OptInt hrv_last_night_avg;
  OptText hrv_status;
};

struct ActivityRow {
  std::string activity_id;
  OptText name, description, type;
  OptInt laps;
  OptText sport, sub_sport;
  OptReal training_load, training_effect, anaerobic_training_effect;
  OptText start_time, stop_time;
  OptText elapsed_time;
  OptInt elapsed_seconds;
  OptText moving_time;
  OptInt moving_seconds;
  OptReal distance;
  OptInt calories, avg_hr, max_hr;
  OptReal avg_rr, max_rr;
  OptInt avg_cadence, max_cadence;
  OptReal avg_speed, max_speed, ascent, descent, max_temperature, min_temperature;
  OptReal start_lat, start_long, stop_lat, stop_long;
  OptText hrz_1_time, hrz_2_time, hrz_3_time, hrz_4_time, hrz_5_time;
  std::array<OptInt, 5> hrz_seconds;
};

// Build a row from the current result row, reading columns by name.
Result<DailySummaryRow> read_daily_summary_row(const Statement& s);
Result<SleepRow> read_sleep_row(const Statement& s);
Result<HeartRow> read_heart_row(const Statement& s);
Result<ActivityRow> read_activity_row(const Statement& s);

nlohmann::ordered_json to_json(const DailySummaryRow& row);
nlohmann::ordered_json to_json(const SleepRow& row);
nlohmann::ordered_json to_json(const HeartRow& row);
nlohmann::ordered_json to_json(const ActivityRow& row);

// A JSON array of rows in list order.
template <class Row>
nlohmann::ordered_json to_json_array(const std::vector<Row>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Row& row : rows) out.push_back(to_json(row));
  return out;
}

// A single JSON value of the row forms: null when absent or not finite.
nlohmann::ordered_json json_value(const OptInt& v);
nlohmann::ordered_json json_value(const OptReal& v);
nlohmann::ordered_json json_value(const OptText& v);

// Seconds of an optional duration text.
OptInt seconds_of(const OptText& duration);

}  // namespace korvane::db
