// The schema's names as compile-time constants: the migration text, the
// data tables with their columns in stored order, and the counting queries.
// Writers take table and column names only from here, never from input.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace korvane::db {

// The version a database has once kMigration0001 is applied. A further migration means raising
// this number and bringing the column lists below in line with the tables it changes.
inline constexpr int kSchemaVersion = 1;

// The migration that creates the whole schema at version 1.
extern const std::string_view kMigration0001;

// A data table written by the generic upsert; the first column is its key.
struct TableColumns {
  // SQL cannot take an identifier as a bound parameter, so a writer has to put this name into the
  // query text itself; hence the need for a constant.
  std::string_view table;
  // A view, not a copy: the array behind it must live at least as long as this object. One type
  // can so describe tables of different width, from 3 names for resting_hr to 38 for activities.
  std::span<const std::string_view> columns;
};

// Leaves out raw_json, which schema.cpp appends for writing, and the derived seconds, which are
// computed when a row is read and never stored. The size is spelled out and has to change with the
// list: a name too many does not compile, but a name too few leaves an empty entry at the end.
inline constexpr std::array<std::string_view, 28> kDailySummaryColumns = {"day",
                                                                          "hr_min",
                                                                          "hr_max",
                                                                          "rhr",
                                                                          "stress_avg",
                                                                          "step_goal",
                                                                          "steps",
                                                                          "moderate_activity_time",
                                                                          "vigorous_activity_time",
                                                                          "intensity_time_goal",
                                                                          "floors_up",
                                                                          "floors_down",
                                                                          "floors_goal",
                                                                          "distance",
                                                                          "calories_goal",
                                                                          "calories_total",
                                                                          "calories_bmr",
                                                                          "calories_active",
                                                                          "calories_consumed",
                                                                          "spo2_avg",
                                                                          "spo2_min",
                                                                          "rr_waking_avg",
                                                                          "rr_max",
                                                                          "rr_min",
                                                                          "bb_charged",
                                                                          "bb_max",
                                                                          "bb_min",
                                                                          "description"};
// The table definition quotes the keyword end, while this list holds the bare name, so any quoting
// falls to the code that builds the query. The five durations are stored as text.
inline constexpr std::array<std::string_view, 13> kSleepColumns = {
    "day",   "start",    "end",    "total_sleep", "deep_sleep", "light_sleep", "rem_sleep",
    "awake", "avg_spo2", "avg_rr", "avg_stress",  "score",      "qualifier"};
// HeartRow reads resting_heart_rate under this same name, unlike the hrv values, which it expects
// with a prefix.
inline constexpr std::array<std::string_view, 2> kRestingHrColumns = {"day", "resting_heart_rate"};
// HeartRow has fields for last_night_avg and status only. The weekly average, the five-minute high
// and the two baselines are stored but appear in none of the row records of rows.h.
inline constexpr std::array<std::string_view, 7> kHrvColumns = {
    "day",          "weekly_avg",     "last_night_avg", "last_night_5min_high",
    "baseline_low", "baseline_upper", "status"};
// The key is an id and not a day, so several activities can share a day. The five zone times are
// separate columns here and come together in one array only when a row is read.
inline constexpr std::array<std::string_view, 37> kActivityColumns = {"activity_id",
                                                                      "name",
                                                                      "description",
                                                                      "type",
                                                                      "laps",
                                                                      "sport",
                                                                      "sub_sport",
                                                                      "training_load",
                                                                      "training_effect",
                                                                      "anaerobic_training_effect",
                                                                      "start_time",
                                                                      "stop_time",
                                                                      "elapsed_time",
                                                                      "moving_time",
                                                                      "distance",
                                                                      "calories",
                                                                      "avg_hr",
                                                                      "max_hr",
                                                                      "avg_rr",
                                                                      "max_rr",
                                                                      "avg_cadence",
                                                                      "max_cadence",
                                                                      "avg_speed",
                                                                      "max_speed",
                                                                      "ascent",
                                                                      "descent",
                                                                      "max_temperature",
                                                                      "min_temperature",
                                                                      "start_lat",
                                                                      "start_long",
                                                                      "stop_lat",
                                                                      "stop_long",
                                                                      "hrz_1_time",
                                                                      "hrz_2_time",
                                                                      "hrz_3_time",
                                                                      "hrz_4_time",
                                                                      "hrz_5_time"};

// The written tables: the columns above plus the trailing raw_json.
extern const TableColumns kDailySummaryTable;
extern const TableColumns kSleepTable;
extern const TableColumns kRestingHrTable;
extern const TableColumns kHrvTable;
// The tables activity_laps, sync_days and sync_state have no such object; their columns stand only
// in the migration text. The laps would not fit the one-column key of TableColumns, being keyed by
// activity_id and lap together.
extern const TableColumns kActivitiesTable;

// The row counts that the sync status reads.
enum class CountQuery {
  // The one count with a condition; the others count all rows of a table.
  ProvisionalDays,
  DailySummary,
  Sleep,
  RestingHr,
  Hrv,
  Activities,
  // An enumerator added after this one needs its own case in count_query_text, or it gets the
  // fallback text in place of a query.
  ActivityLaps,
};
// The view points at a string literal, so it stays valid for the whole run. The query takes no
// parameters and its count is the integer in column 0.
std::string_view count_query_text(CountQuery query);

}  // namespace korvane::db
