/*
 * Holds the SQL text that creates the tables, the column lists used for writing, and the counting
 * queries. The written lists are built at compile time from the lists in schema.h by adding
 * raw_json at the end. Nothing here runs SQL; the texts take effect only when passed to a
 * connection. The compiler does not compare the SQL text with the arrays, so a column added to one
 * has to be added to the other by hand.
 */
#include "db/schema.h"

namespace korvane::db {

// Holds several statements, so it suits Connection::exec, which runs them in turn; prepare would
// compile the first alone. It has no BEGIN, so without an outer transaction a failure partway
// leaves the earlier tables in place, and a second run fails at the first CREATE TABLE. The day
// checks test the shape only: 2024-1-5 is refused, 2024-13-45 passes. The cascade from activities
// to activity_laps acts only on a connection with foreign key enforcement on.
const std::string_view kMigration0001 =
    R"sql(-- 0001_init.sql: applied below user_version 1; sets user_version 1.
CREATE TABLE daily_summary (
    day TEXT PRIMARY KEY CHECK (day GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    hr_min INTEGER,
    hr_max INTEGER,
    rhr INTEGER,
    stress_avg INTEGER,
    step_goal INTEGER,
    steps INTEGER,
    moderate_activity_time TEXT,
    vigorous_activity_time TEXT,
    intensity_time_goal TEXT,
    floors_up REAL,
    floors_down REAL,
    floors_goal REAL,
    distance REAL,
    calories_goal INTEGER,
    calories_total INTEGER,
    calories_bmr INTEGER,
    calories_active INTEGER,
    calories_consumed INTEGER,
    spo2_avg REAL,
    spo2_min REAL,
    rr_waking_avg REAL,
    rr_max REAL,
    rr_min REAL,
    bb_charged INTEGER,
    bb_max INTEGER,
    bb_min INTEGER,
    description TEXT,
    raw_json TEXT NOT NULL
);

CREATE TABLE sleep (
    day TEXT PRIMARY KEY CHECK (day GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    start TEXT,
    "end" TEXT,
    total_sleep TEXT,
    deep_sleep TEXT,
    light_sleep TEXT,
    rem_sleep TEXT,
    awake TEXT,
    avg_spo2 REAL,
    avg_rr REAL,
    avg_stress REAL,
    score INTEGER,
    qualifier TEXT,
    raw_json TEXT NOT NULL
);

CREATE TABLE resting_hr (
    day TEXT PRIMARY KEY CHECK (day GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    resting_heart_rate REAL,
    raw_json TEXT NOT NULL -- that day's metricsMap entry, not the whole range response
);

CREATE TABLE hrv (
    day TEXT PRIMARY KEY CHECK (day GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    weekly_avg INTEGER,
    last_night_avg INTEGER,
    last_night_5min_high INTEGER,
    baseline_low INTEGER,
    baseline_upper INTEGER,
    status TEXT,
    raw_json TEXT NOT NULL
);

CREATE TABLE activities (
    activity_id TEXT PRIMARY KEY,
    name TEXT,
    description TEXT,
    type TEXT,
    laps INTEGER,
    sport TEXT,
    sub_sport TEXT,
    training_load REAL,
    training_effect REAL,
    anaerobic_training_effect REAL,
    start_time TEXT,
    stop_time TEXT,
    elapsed_time TEXT,
    moving_time TEXT,
    distance REAL,
    calories INTEGER,
    avg_hr INTEGER,
    max_hr INTEGER,
    avg_rr REAL,
    max_rr REAL,
    avg_cadence INTEGER,
    max_cadence INTEGER,
    avg_speed REAL,
    max_speed REAL,
    ascent REAL,
    descent REAL,
    max_temperature REAL,
    min_temperature REAL,
    start_lat REAL,
    start_long REAL,
    stop_lat REAL,
    stop_long REAL,
    hrz_1_time TEXT,
    hrz_2_time TEXT,
    hrz_3_time TEXT,
    hrz_4_time TEXT,
    hrz_5_time TEXT,
    raw_json TEXT NOT NULL
);

CREATE INDEX activities_start_time ON activities(start_time);

CREATE TABLE activity_laps (
    activity_id TEXT NOT NULL REFERENCES activities(activity_id) ON DELETE CASCADE,
    lap INTEGER NOT NULL, -- 0-based, like the PoC
    start_time TEXT,
    stop_time TEXT,
    elapsed_time TEXT,
    moving_time TEXT,
    distance REAL,
    calories INTEGER,
    avg_hr INTEGER,
    max_hr INTEGER,
    avg_cadence INTEGER,
    max_cadence INTEGER,
    avg_speed REAL,
    max_speed REAL,
    ascent REAL,
    descent REAL,
    raw_json TEXT NOT NULL,
    PRIMARY KEY (activity_id, lap)
);

CREATE TABLE sync_days (
    day TEXT PRIMARY KEY CHECK (day GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    status TEXT NOT NULL CHECK (status IN ('provisional', 'final')),
    fetched_at TEXT NOT NULL -- UTC RFC 3339
);

CREATE TABLE sync_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
)sql";

namespace {

// Copies N names into an array of N + 1 and puts raw_json in the last slot: the two names of
// kRestingHrColumns become day, resting_heart_rate, raw_json. The key column stays first, as
// TableColumns requires.
template <std::size_t N>
constexpr std::array<std::string_view, N + 1> with_raw_json(
    const std::array<std::string_view, N>& columns) {
  std::array<std::string_view, N + 1> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = columns[i];
  out[N] = "raw_json";
  return out;
}

// Named constants rather than temporaries, because the span in TableColumns only points at the
// names and would dangle otherwise. The sizes come to 29, 14, 3, 8 and 38.
constexpr auto kDailySummaryWritten = with_raw_json(kDailySummaryColumns);
constexpr auto kSleepWritten = with_raw_json(kSleepColumns);
constexpr auto kRestingHrWritten = with_raw_json(kRestingHrColumns);
constexpr auto kHrvWritten = with_raw_json(kHrvColumns);
constexpr auto kActivitiesWritten = with_raw_json(kActivityColumns);

}  // namespace

// A const at namespace scope is private to its source file unless declared extern before, so the
// declarations in schema.h are what let other files link to these.
const TableColumns kDailySummaryTable{"daily_summary", kDailySummaryWritten};
const TableColumns kSleepTable{"sleep", kSleepWritten};
const TableColumns kRestingHrTable{"resting_hr", kRestingHrWritten};
const TableColumns kHrvTable{"hrv", kHrvWritten};
const TableColumns kActivitiesTable{"activities", kActivitiesWritten};

// Maps each enumerator to a complete literal, so no table name is pasted into a query at run time.
// Each query gives one row even for an empty table, where the count is 0.
std::string_view count_query_text(CountQuery query) {
  switch (query) {
    case CountQuery::ProvisionalDays:
      // Final days, and days with no sync_days row at all, are not counted.
      return "SELECT count(*) FROM sync_days WHERE status = 'provisional'";
    case CountQuery::DailySummary: return "SELECT count(*) FROM daily_summary";
    case CountQuery::Sleep: return "SELECT count(*) FROM sleep";
    case CountQuery::RestingHr: return "SELECT count(*) FROM resting_hr";
    case CountQuery::Hrv: return "SELECT count(*) FROM hrv";
    case CountQuery::Activities: return "SELECT count(*) FROM activities";
    case CountQuery::ActivityLaps: return "SELECT count(*) FROM activity_laps";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. With no default in
  // the switch, a compiler that warns about switches can point out an enumerator lacking a case.
  return "";
}

}  // namespace korvane::db
