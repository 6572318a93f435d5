/*
 * Turns the current result row of a statement into a typed record, and a record into ordered JSON.
 * Each read function runs a ColumnReader over the named columns, derives the seconds from the
 * duration texts it has just read, and lets finish hand back either the record or the first error.
 * The to_json overloads write the fields in a fixed order, passing those that may be absent
 * through json_value. Nothing here steps the statement: a row must be current before a read, and
 * the record holds its own copies of the values, so it stays valid after the next step.
 */
#include "db/rows.h"

#include <cmath>

#include "db/dates.h"

namespace korvane::db {

namespace {

// Reads columns by name into optional fields; remembers the first failure.
class ColumnReader {
 public:
  // Holds a reference only, so the reader must not outlive the statement; the read functions below
  // keep it as a local for one call.
  explicit ColumnReader(const Statement& s) : s_(s) {}

  // The type of `out` picks the typed read, so a field's declaration in the record decides what
  // its column may hold: an OptInt field fails on a real, while an OptReal field takes an integer
  // too.
  void operator()(const char* name, OptInt& out) { take(s_.optional_int(name), out); }
  void operator()(const char* name, OptReal& out) { take(s_.optional_real(name), out); }
  void operator()(const char* name, OptText& out) { take(s_.optional_text(name), out); }
  // For columns that must be present: text() fails on null, where the optional overloads leave the
  // field empty.
  void operator()(const char* name, std::string& out) { take(s_.text(name), out); }

  // Call it last. Fields whose read failed, or came after a failure, keep their defaults, and
  // returning the error in the row's place keeps such a half-filled record from the caller.
  template <class Row>
  Result<Row> finish(Row row) {
    if (error_) return *error_;
    return row;
  }

 private:
  // The read has already run by the time take is entered, being its argument; after a failure its
  // result is dropped. If hr_min and steps both hold text, the error names hr_min, the one read
  // first.
  template <class R, class T>
  void take(R result, T& out) {
    if (error_) return;
    if (!result) {
      error_ = result.error();
      return;
    }
    out = std::move(result).value();
  }

  const Statement& s_;
  // Empty until a read fails and written at most once, because take returns early while it is set.
  std::optional<AppError> error_;
};

}  // namespace

// The test is on presence, not on the number: a stored 0 is written as 0, and only an absent value
// becomes null.
nlohmann::ordered_json json_value(const OptInt& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// JSON has no notation for NaN or infinity, so both become null here. The presence test has to
// come first, since *v on an empty optional is undefined.
nlohmann::ordered_json json_value(const OptReal& v) {
  return v && std::isfinite(*v) ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// An empty text counts as present and is written as an empty string, not as null.
nlohmann::ordered_json json_value(const OptText& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// An absent text gives absent seconds without a call to hms_to_seconds. As a measure of the
// result, 01:02:03 stands for 3600 + 120 + 3 = 3723 seconds.
OptInt seconds_of(const OptText& duration) {
  return duration ? hms_to_seconds(*duration) : std::nullopt;
}

// The calls follow the order of kDailySummaryColumns. A query selecting in that order lets
// column_index find each name at its remembered position; another order works too but costs a scan
// of the names. All 28 columns must be in the result, because a missing name is an error and not a
// null.
Result<DailySummaryRow> read_daily_summary_row(const Statement& s) {
  DailySummaryRow r;
  ColumnReader c(s);
  c("day", r.day);
  c("hr_min", r.hr_min);
  c("hr_max", r.hr_max);
  c("rhr", r.rhr);
  c("stress_avg", r.stress_avg);
  c("step_goal", r.step_goal);
  c("steps", r.steps);
  c("moderate_activity_time", r.moderate_activity_time);
  c("vigorous_activity_time", r.vigorous_activity_time);
  c("intensity_time_goal", r.intensity_time_goal);
  c("floors_up", r.floors_up);
  c("floors_down", r.floors_down);
  c("floors_goal", r.floors_goal);
  c("distance", r.distance);
  c("calories_goal", r.calories_goal);
  c("calories_total", r.calories_total);
  c("calories_bmr", r.calories_bmr);
  c("calories_active", r.calories_active);
  c("calories_consumed", r.calories_consumed);
  c("spo2_avg", r.spo2_avg);
  c("spo2_min", r.spo2_min);
  c("rr_waking_avg", r.rr_waking_avg);
  c("rr_max", r.rr_max);
  c("rr_min", r.rr_min);
  c("bb_charged", r.bb_charged);
  c("bb_max", r.bb_max);
  c("bb_min", r.bb_min);
  c("description", r.description);
  // Has to follow the reads, as it works on the record's fields and not on the statement. If a
  // duration failed to read, its field is still empty and so are its seconds, and finish returns
  // the error anyway.
  r.moderate_activity_seconds = seconds_of(r.moderate_activity_time);
  r.vigorous_activity_seconds = seconds_of(r.vigorous_activity_time);
  r.intensity_time_goal_seconds = seconds_of(r.intensity_time_goal);
  return c.finish(std::move(r));
}

// Only day is required. The five seconds fields have no column of their own and are filled from
// the duration texts after the reads.
Result<SleepRow> read_sleep_row(const Statement& s) {
  SleepRow r;
  ColumnReader c(s);
  c("day", r.day);
  c("start", r.start);
  // The table definition writes this keyword in quotes; here it is compared with the result
  // column's name, so it stands bare.
  c("end", r.end);
  c("total_sleep", r.total_sleep);
  c("deep_sleep", r.deep_sleep);
  c("light_sleep", r.light_sleep);
  c("rem_sleep", r.rem_sleep);
  c("awake", r.awake);
  c("avg_spo2", r.avg_spo2);
  c("avg_rr", r.avg_rr);
  c("avg_stress", r.avg_stress);
  c("score", r.score);
  c("qualifier", r.qualifier);
  r.total_sleep_seconds = seconds_of(r.total_sleep);
  r.deep_sleep_seconds = seconds_of(r.deep_sleep);
  r.light_sleep_seconds = seconds_of(r.light_sleep);
  r.rem_sleep_seconds = seconds_of(r.rem_sleep);
  r.awake_seconds = seconds_of(r.awake);
  return c.finish(std::move(r));
}

// No table has a column called hrv_last_night_avg or hrv_status, so the query has to supply those
// names, for instance with AS, or the read fails with an invalid column name.
Result<HeartRow> read_heart_row(const Statement& s) {
  HeartRow r;
  ColumnReader c(s);
  c("day", r.day);
  c("resting_heart_rate", r.resting_heart_rate);
  c("hrv_last_night_avg", r.hrv_last_night_avg);
  c("hrv_status", r.hrv_status);
  return c.finish(std::move(r));
}

// The id is read as required text: a query that hands it back as an integer fails, even though the
// digits would be the same.
Result<ActivityRow> read_activity_row(const Statement& s) {
  ActivityRow r;
  ColumnReader c(s);
  c("activity_id", r.activity_id);
  c("name", r.name);
  c("description", r.description);
  c("type", r.type);
  c("laps", r.laps);
  c("sport", r.sport);
  c("sub_sport", r.sub_sport);
  c("training_load", r.training_load);
  c("training_effect", r.training_effect);
  c("anaerobic_training_effect", r.anaerobic_training_effect);
  c("start_time", r.start_time);
  c("stop_time", r.stop_time);
  c("elapsed_time", r.elapsed_time);
  c("moving_time", r.moving_time);
  c("distance", r.distance);
  c("calories", r.calories);
  c("avg_hr", r.avg_hr);
  c("max_hr", r.max_hr);
  c("avg_rr", r.avg_rr);
  c("max_rr", r.max_rr);
  c("avg_cadence", r.avg_cadence);
  c("max_cadence", r.max_cadence);
  c("avg_speed", r.avg_speed);
  c("max_speed", r.max_speed);
  c("ascent", r.ascent);
  c("descent", r.descent);
  c("max_temperature", r.max_temperature);
  c("min_temperature", r.min_temperature);
  c("start_lat", r.start_lat);
  c("start_long", r.start_long);
  c("stop_lat", r.stop_lat);
  c("stop_long", r.stop_long);
  c("hrz_1_time", r.hrz_1_time);
  c("hrz_2_time", r.hrz_2_time);
  c("hrz_3_time", r.hrz_3_time);
  c("hrz_4_time", r.hrz_4_time);
  c("hrz_5_time", r.hrz_5_time);
  r.elapsed_seconds = seconds_of(r.elapsed_time);
  r.moving_seconds = seconds_of(r.moving_time);
  // Zone 1 goes to index 0 and zone 5 to index 4. A null zone keeps its slot as an empty optional,
  // so the later zones do not move up.
  r.hrz_seconds = {seconds_of(r.hrz_1_time), seconds_of(r.hrz_2_time), seconds_of(r.hrz_3_time),
                   seconds_of(r.hrz_4_time), seconds_of(r.hrz_5_time)};
  return c.finish(std::move(r));
}

// The order of the assignments is the order of the keys, because ordered_json keeps insertion
// order where plain nlohmann::json sorts by name. Moving a line changes the output text.
nlohmann::ordered_json to_json(const DailySummaryRow& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // A plain string that cannot be absent, so it needs no json_value.
  j["day"] = r.day;
  j["hr_min"] = json_value(r.hr_min);
  j["hr_max"] = json_value(r.hr_max);
  j["rhr"] = json_value(r.rhr);
  j["stress_avg"] = json_value(r.stress_avg);
  j["step_goal"] = json_value(r.step_goal);
  j["steps"] = json_value(r.steps);
  j["moderate_activity_time"] = json_value(r.moderate_activity_time);
  j["moderate_activity_seconds"] = json_value(r.moderate_activity_seconds);
  j["vigorous_activity_time"] = json_value(r.vigorous_activity_time);
  j["vigorous_activity_seconds"] = json_value(r.vigorous_activity_seconds);
  j["intensity_time_goal"] = json_value(r.intensity_time_goal);
  j["intensity_time_goal_seconds"] = json_value(r.intensity_time_goal_seconds);
  j["floors_up"] = json_value(r.floors_up);
  j["floors_down"] = json_value(r.floors_down);
  j["floors_goal"] = json_value(r.floors_goal);
  j["distance"] = json_value(r.distance);
  j["calories_goal"] = json_value(r.calories_goal);
  j["calories_total"] = json_value(r.calories_total);
  j["calories_bmr"] = json_value(r.calories_bmr);
  j["calories_active"] = json_value(r.calories_active);
  j["calories_consumed"] = json_value(r.calories_consumed);
  j["spo2_avg"] = json_value(r.spo2_avg);
  j["spo2_min"] = json_value(r.spo2_min);
  j["rr_waking_avg"] = json_value(r.rr_waking_avg);
  j["rr_max"] = json_value(r.rr_max);
  j["rr_min"] = json_value(r.rr_min);
  j["bb_charged"] = json_value(r.bb_charged);
  j["bb_max"] = json_value(r.bb_max);
  j["bb_min"] = json_value(r.bb_min);
  j["description"] = json_value(r.description);
  return j;
}

// Gives 18 keys whatever the night holds: the 13 columns read and the five derived seconds.
nlohmann::ordered_json to_json(const SleepRow& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["day"] = r.day;
  j["start"] = json_value(r.start);
  j["end"] = json_value(r.end);
  j["total_sleep"] = json_value(r.total_sleep);
  j["total_sleep_seconds"] = json_value(r.total_sleep_seconds);
  j["deep_sleep"] = json_value(r.deep_sleep);
  j["deep_sleep_seconds"] = json_value(r.deep_sleep_seconds);
  j["light_sleep"] = json_value(r.light_sleep);
  j["light_sleep_seconds"] = json_value(r.light_sleep_seconds);
  j["rem_sleep"] = json_value(r.rem_sleep);
  j["rem_sleep_seconds"] = json_value(r.rem_sleep_seconds);
  j["awake"] = json_value(r.awake);
  j["awake_seconds"] = json_value(r.awake_seconds);
  j["avg_spo2"] = json_value(r.avg_spo2);
  j["avg_rr"] = json_value(r.avg_rr);
  j["avg_stress"] = json_value(r.avg_stress);
  j["score"] = json_value(r.score);
  j["qualifier"] = json_value(r.qualifier);
  return j;
}

// The keys are literals separate from the column names in read_heart_row; renaming one here
// changes the output but not what is read.
nlohmann::ordered_json to_json(const HeartRow& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["day"] = r.day;
  j["resting_heart_rate"] = json_value(r.resting_heart_rate);
  j["hrv_last_night_avg"] = json_value(r.hrv_last_night_avg);
  j["hrv_status"] = json_value(r.hrv_status);
  return j;
}

// Gives 40 keys: the 37 columns read, elapsed_seconds, moving_seconds and one hrz_seconds array
// that holds all five zones.
nlohmann::ordered_json to_json(const ActivityRow& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["activity_id"] = r.activity_id;
  j["name"] = json_value(r.name);
  j["description"] = json_value(r.description);
  j["type"] = json_value(r.type);
  j["laps"] = json_value(r.laps);
  j["sport"] = json_value(r.sport);
  j["sub_sport"] = json_value(r.sub_sport);
  j["training_load"] = json_value(r.training_load);
  j["training_effect"] = json_value(r.training_effect);
  j["anaerobic_training_effect"] = json_value(r.anaerobic_training_effect);
  j["start_time"] = json_value(r.start_time);
  j["stop_time"] = json_value(r.stop_time);
  j["elapsed_time"] = json_value(r.elapsed_time);
  j["elapsed_seconds"] = json_value(r.elapsed_seconds);
  j["moving_time"] = json_value(r.moving_time);
  j["moving_seconds"] = json_value(r.moving_seconds);
  j["distance"] = json_value(r.distance);
  j["calories"] = json_value(r.calories);
  j["avg_hr"] = json_value(r.avg_hr);
  j["max_hr"] = json_value(r.max_hr);
  j["avg_rr"] = json_value(r.avg_rr);
  j["max_rr"] = json_value(r.max_rr);
  j["avg_cadence"] = json_value(r.avg_cadence);
  j["max_cadence"] = json_value(r.max_cadence);
  j["avg_speed"] = json_value(r.avg_speed);
  j["max_speed"] = json_value(r.max_speed);
  j["ascent"] = json_value(r.ascent);
  j["descent"] = json_value(r.descent);
  j["max_temperature"] = json_value(r.max_temperature);
  j["min_temperature"] = json_value(r.min_temperature);
  j["start_lat"] = json_value(r.start_lat);
  j["start_long"] = json_value(r.start_long);
  j["stop_lat"] = json_value(r.stop_lat);
  j["stop_long"] = json_value(r.stop_long);
  j["hrz_1_time"] = json_value(r.hrz_1_time);
  j["hrz_2_time"] = json_value(r.hrz_2_time);
  j["hrz_3_time"] = json_value(r.hrz_3_time);
  j["hrz_4_time"] = json_value(r.hrz_4_time);
  j["hrz_5_time"] = json_value(r.hrz_5_time);
  nlohmann::ordered_json zones = nlohmann::ordered_json::array();
  // An absent zone is pushed as null rather than skipped, so the position tells the zone: 60 and
  // 30 seconds in zones 1 and 3 alone give [60, null, 30, null, null].
  for (const OptInt& z : r.hrz_seconds) zones.push_back(json_value(z));
  j["hrz_seconds"] = std::move(zones);
  return j;
}

}  // namespace korvane::db
