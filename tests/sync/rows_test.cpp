// Garmin replies to table rows: which rows exist, which member feeds which
// column, and that every row fits its table.
#include <gtest/gtest.h>

#include <string>

#include "db/schema.h"
#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "sync/activity_rows.h"
#include "sync/daily_rows.h"

namespace korvane::sync {
namespace {

using db::SqlValue;

// The day handed to each row builder as the fetched day. Replies below sometimes carry another
// calendarDate, which shows that the argument and not the reply fills the day column.
const std::string kDay = "2026-03-01";

// The value of `column` in a row of `table`.
SqlValue col(const Row& row, const db::TableColumns& table, std::string_view column) {
  // Rows hold values without names, so the index of the name in table.columns is also the index
  // into the row. at() throws if a row is shorter than its table.
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i] == column) return row.at(i);
  }
  // A misspelled column fails the test here. Without this, a wrong name compared with null() could
  // pass unnoticed.
  ADD_FAILURE() << "no column " << column;
  return {};
}

const db::TableColumns kLapTable = [] {
  // Static, so the names outlive the lambda that builds the table from them. Their order must
  // match the order in which lap_rows fills a row, since col() finds values by position.
  static const std::string_view names[] = {
      "activity_id", "lap",       "start_time", "stop_time", "elapsed_time", "moving_time",
      "distance",    "calories",  "avg_hr",     "max_hr",    "avg_cadence",  "max_cadence",
      "avg_speed",   "max_speed", "ascent",     "descent",   "raw_json"};
  return db::TableColumns{"activity_laps", names};
}();

SqlValue null() { return std::monostate{}; }
SqlValue text(const char* s) { return std::string(s); }

// Each member of the reply probes one conversion: rounding, a number given as a string, a negative
// duration, a unit change or a missing member.
TEST(DailyRows, SummaryColumns) {
  Json reply = Json::parse(R"({
    "calendarDate": "1999-01-01", "minHeartRate": 47.5, "maxHeartRate": "150",
    "restingHeartRate": -2.5, "totalSteps": 12000, "moderateIntensityMinutes": 12.4,
    "vigorousIntensityMinutes": 90, "intensityMinutesGoal": -5, "floorsAscended": 3.5,
    "totalDistanceMeters": 12345, "averageSpo2": 95, "bodyBatteryHighestValue": 88.2,
    "wellnessDescription": "fine", "unread": {"kept": true}})");
  auto row = daily_summary_row(kDay, reply);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->size(), db::kDailySummaryTable.columns.size());
  const auto& t = db::kDailySummaryTable;
  EXPECT_EQ(col(*row, t, "day"), SqlValue(kDay));  // the fetched day, not the reply's
  // 47.5 rounds to 48. Halves go away from zero, as the resting rate shows below, where -2.5
  // becomes -3 and not -2.
  EXPECT_EQ(col(*row, t, "hr_min"), SqlValue(int64_t{48}));
  // "150" is a string, and strings are not parsed as numbers, so the column is null instead of
  // 150.
  EXPECT_EQ(col(*row, t, "hr_max"), null());
  EXPECT_EQ(col(*row, t, "rhr"), SqlValue(int64_t{-3}));
  EXPECT_EQ(col(*row, t, "steps"), SqlValue(int64_t{12000}));
  // Minutes become whole minutes before formatting: 12.4 gives 00:12:00, not 00:12:24.
  EXPECT_EQ(col(*row, t, "moderate_activity_time"), text("00:12:00"));
  EXPECT_EQ(col(*row, t, "vigorous_activity_time"), text("01:30:00"));
  // A negative duration is clamped to zero and not stored as null, so -5 minutes reads 00:00:00.
  EXPECT_EQ(col(*row, t, "intensity_time_goal"), text("00:00:00"));
  EXPECT_EQ(col(*row, t, "floors_up"), SqlValue(3.5));
  // Metres are stored as kilometres: 12345 / 1000 = 12.345.
  EXPECT_EQ(col(*row, t, "distance"), SqlValue(12.345));
  // The reply holds the integer 95, yet the column must be a double. SqlValue is compared together
  // with its type, so int64_t 95 would not match.
  EXPECT_EQ(col(*row, t, "spo2_avg"), SqlValue(95.0));
  EXPECT_EQ(col(*row, t, "bb_max"), SqlValue(int64_t{88}));
  EXPECT_EQ(col(*row, t, "stress_avg"), null());
  EXPECT_EQ(col(*row, t, "description"), text("fine"));
  // The raw column keeps the reply in full, including members such as "unread" that feed no
  // column.
  EXPECT_EQ(col(*row, t, "raw_json"), SqlValue(compact_json(reply)));
}

TEST(DailyRows, SleepAndHrvColumns) {
  // The start is in milliseconds: 90061400.5 is one day (86400000) plus 3661.4 s, so it formats as
  // 01:01:01 on 2 January 1970 with the fraction cut off.
  Json sleep = Json::parse(R"({"dailySleepDTO": {"id": 1, "calendarDate": "2026-03-01",
    "sleepStartTimestampLocal": 90061400.5, "sleepTimeSeconds": 27000.9,
    "deepSleepSeconds": 0, "averageSpO2Value": 94.5,
    "sleepScores": {"overall": {"value": 81.5, "qualifierKey": "GOOD"}}}, "other": 1})");
  auto row = sleep_row(kDay, sleep);
  ASSERT_TRUE(row);
  const auto& s = db::kSleepTable;
  ASSERT_EQ(row->size(), s.columns.size());
  EXPECT_EQ(col(*row, s, "start"), text("1970-01-02 01:01:01"));
  EXPECT_EQ(col(*row, s, "end"), null());
  // Seconds are truncated, not rounded: 27000.9 becomes 27000, which is 7 h 30 min.
  EXPECT_EQ(col(*row, s, "total_sleep"), text("07:30:00"));
  // A zero that is present stays a zero duration. Null is kept for members that are absent, like
  // the end time above.
  EXPECT_EQ(col(*row, s, "deep_sleep"), text("00:00:00"));
  EXPECT_EQ(col(*row, s, "avg_spo2"), SqlValue(94.5));
  EXPECT_EQ(col(*row, s, "score"), SqlValue(int64_t{82}));
  EXPECT_EQ(col(*row, s, "qualifier"), text("GOOD"));
  EXPECT_EQ(col(*row, s, "raw_json"), SqlValue(compact_json(sleep)));  // the whole reply

  Json hrv = Json::parse(R"({"hrvSummary": {"calendarDate": "2026-03-01", "weeklyAvg": 41.5,
    "lastNightAvg": 38, "status": "BALANCED", "baseline": {"balancedLow": 35,
    "balancedUpper": 50.4}}})");
  auto h = hrv_row(kDay, hrv);
  ASSERT_TRUE(h);
  const auto& ht = db::kHrvTable;
  ASSERT_EQ(h->size(), ht.columns.size());
  // Integer columns round here too: 41.5 gives 42, and the upper baseline of 50.4 gives 50.
  EXPECT_EQ(col(*h, ht, "weekly_avg"), SqlValue(int64_t{42}));
  EXPECT_EQ(col(*h, ht, "last_night_5min_high"), null());
  EXPECT_EQ(col(*h, ht, "baseline_low"), SqlValue(int64_t{35}));
  EXPECT_EQ(col(*h, ht, "baseline_upper"), SqlValue(int64_t{50}));
  EXPECT_EQ(col(*h, ht, "status"), text("BALANCED"));
}

// A row needs a string calendarDate in the object its builder reads: the top level for summary,
// dailySleepDTO for sleep, hrvSummary for hrv. Sleep also needs an id that is present and not
// null; an id of 0 counts. Anything else, including no reply at all, gives no row and no error.
TEST(DailyRows, WhenARowExists) {
  struct Case {
    const char* kind;
    const char* reply;  // nullptr: no reply body
    bool exists;
  } cases[] = {
      {"summary", R"({"calendarDate": "2026-03-01"})", true},
      {"summary", R"({"totalSteps": 1})", false},
      {"summary", R"({"calendarDate": 20260301})", false},
      {"summary", R"([{"calendarDate": "2026-03-01"}])", false},
      {"summary", nullptr, false},
      {"sleep", R"({"dailySleepDTO": {"id": 0, "calendarDate": "2026-03-01"}})", true},
      {"sleep", R"({"dailySleepDTO": {"id": null, "calendarDate": "2026-03-01"}})", false},
      {"sleep", R"({"dailySleepDTO": {"calendarDate": "2026-03-01"}})", false},
      {"sleep", R"({"dailySleepDTO": {"id": 1}})", false},
      {"sleep", R"({"id": 1, "calendarDate": "2026-03-01"})", false},
      {"sleep", nullptr, false},
      {"hrv", R"({"hrvSummary": {"calendarDate": "2026-03-01"}})", true},
      {"hrv", R"({"hrvSummary": null})", false},
      {"hrv", R"({"calendarDate": "2026-03-01"})", false},
      {"hrv", nullptr, false},
  };
  for (const Case& c : cases) {
    // Stays empty for a nullptr case, which is how the builders are told that there was no reply
    // body.
    std::optional<Json> reply;
    if (c.reply) reply = Json::parse(c.reply);
    // Copied into a std::string so that the comparisons below test the text and not the pointer.
    std::string kind = c.kind;
    std::optional<Row> row = kind == "summary" ? daily_summary_row(kDay, reply)
                             : kind == "sleep" ? sleep_row(kDay, reply)
                                               : hrv_row(kDay, reply);
    EXPECT_EQ(row.has_value(), c.exists) << c.kind << " " << (c.reply ? c.reply : "(none)");
  }
}

TEST(DailyRows, RestingHeartRateEntries) {
  Json reply = Json::parse(R"({"allMetrics": {"metricsMap": {"WELLNESS_RESTING_HEART_RATE": [
    {"value": 52.0, "calendarDate": "2026-03-01", "extra": 1},
    {"value": "53", "calendarDate": "2026-02-28"},
    {"value": 54},
    {"calendarDate": 20260227, "value": 55}]}}})");
  // A null pointer means that the reply has no such array, so it has to be checked before the
  // dereference below.
  const Json* array = resting_hr_array(reply);
  ASSERT_NE(array, nullptr);
  auto entries = resting_hr_entries(*array);
  // Entries without a string calendarDate are dropped: the third has none and the fourth has a
  // number, which leaves two of four.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].calendar_date, "2026-03-01");
  EXPECT_EQ(entries[0].value, 52.0);
  // The raw text is compact but otherwise faithful: members keep the order of the reply and 52.0
  // keeps its decimal.
  EXPECT_EQ(entries[0].raw, R"({"value":52.0,"calendarDate":"2026-03-01","extra":1})");
  // A value of the wrong type does not drop the entry. It stays with an empty value, and
  // resting_hr_row then refuses to make a row from it.
  EXPECT_EQ(entries[1].value, std::nullopt);

  auto row = resting_hr_row(kDay, &entries[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (Row{kDay, 52.0, entries[0].raw}));
  EXPECT_FALSE(resting_hr_row(kDay, &entries[1]));
  EXPECT_FALSE(resting_hr_row(kDay, nullptr));

  // Four shapes without the array: an empty object, an empty map, an object where the array
  // belongs, and a reply that is itself an array.
  for (const char* none :
       {R"({})", R"({"allMetrics": {"metricsMap": {}}})",
        R"({"allMetrics": {"metricsMap": {"WELLNESS_RESTING_HEART_RATE": {}}}})", R"([1, 2])"}) {
    EXPECT_EQ(resting_hr_array(Json::parse(none)), nullptr) << none;
  }
}

// Integer ids become decimal text, including negative ones and ones too large for 32 bits. An
// empty string is refused just like null, an array or a missing member.
TEST(ActivityRows, Ids) {
  struct Case {
    const char* entry;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"activityId": 12345678901})", "12345678901"},
      {R"({"activityId": "abc"})", "abc"},
      {R"({"activityId": -7})", "-7"},
      {R"({"activityId": ""})", std::nullopt},
      {R"({"activityId": null})", std::nullopt},
      {R"({"activityId": [1]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto id = activity_id(Json::parse(c.entry));
    if (c.want) {
      ASSERT_TRUE(id) << c.entry;
      EXPECT_EQ(*id, *c.want);
    } else {
      ASSERT_FALSE(id) << c.entry;
      // The four refused shapes share one error, so the message does not tell a missing id from an
      // unusable one.
      EXPECT_EQ(id.error(), AppError::http("activity list entry has no activityId"));
    }
  }
}

TEST(ActivityRows, ActivityColumns) {
  Json e = Json::parse(R"({"activityId": 1, "activityName": "Run", "eventType": {"typeKey": "race"},
    "activityType": {"typeKey": "running"}, "lapCount": 3, "startTimeLocal": "2026-03-01 07:30:00",
    "startTimeGMT": "2026-03-01 05:30:00", "endTimeGMT": "2026-03-01 06:31:05",
    "elapsedDuration": 3665.7, "distance": 10000, "averageSpeed": 2.5, "maxSpeed": "3",
    "averageHR": 150.5, "hrTimeInZone_1": 60.9, "hrTimeInZone_5": -1})");
  Row row = activity_params("1", e);
  const auto& t = db::kActivitiesTable;
  // Checks the number of values apart from the names, because col() would not notice surplus
  // values at the end of the row.
  ASSERT_EQ(row.size(), 38u);
  EXPECT_EQ(col(row, t, "activity_id"), text("1"));
  EXPECT_EQ(col(row, t, "name"), text("Run"));
  // The type column comes from eventType and the sport column from activityType, which is easy to
  // swap.
  EXPECT_EQ(col(row, t, "type"), text("race"));
  EXPECT_EQ(col(row, t, "sport"), text("running"));
  EXPECT_EQ(col(row, t, "sub_sport"), null());
  EXPECT_EQ(col(row, t, "laps"), SqlValue(int64_t{3}));
  EXPECT_EQ(col(row, t, "start_time"), text("2026-03-01 07:30:00"));
  // The end is given in GMT only, so it is shifted by the gap between the two start times: 07:30 -
  // 05:30 is two hours, and 06:31:05 becomes 08:31:05.
  EXPECT_EQ(col(row, t, "stop_time"), text("2026-03-01 08:31:05"));
  EXPECT_EQ(col(row, t, "elapsed_time"), text("01:01:05"));
  EXPECT_EQ(col(row, t, "distance"), SqlValue(10.0));
  // Speeds turn from metres per second into kilometres per hour: 2.5 * 3.6 = 9.
  EXPECT_EQ(col(row, t, "avg_speed"), SqlValue(9.0));
  EXPECT_EQ(col(row, t, "max_speed"), null());
  EXPECT_EQ(col(row, t, "avg_hr"), SqlValue(int64_t{151}));
  EXPECT_EQ(col(row, t, "hrz_1_time"), text("00:01:00"));
  EXPECT_EQ(col(row, t, "hrz_2_time"), null());
  // Zone times follow the duration rules: 60.9 s is cut to one minute, the missing zone 2 is null,
  // and -1 is clamped to zero.
  EXPECT_EQ(col(row, t, "hrz_5_time"), text("00:00:00"));
  EXPECT_EQ(col(row, t, "raw_json"), SqlValue(compact_json(e)));
  EXPECT_EQ(activity_start_date(e), db::parse_day("2026-03-01").value());

  // Without startTimeLocal: no start, no stop, no date; laps get no times.
  Json bare = Json::parse(R"({"activityId": 2, "startTimeGMT": "2026-03-01 05:30:00",
    "endTimeGMT": "2026-03-01 06:00:00"})");
  Row b = activity_params("2", bare);
  EXPECT_EQ(col(b, t, "start_time"), null());
  EXPECT_EQ(col(b, t, "stop_time"), null());
  EXPECT_EQ(activity_start_date(bare), std::nullopt);
  auto laps = lap_rows("2", bare, Json::parse(R"({"lapDTOs": [
    {"startTimeGMT": "2026-03-01T05:30:00.0", "duration": 60}]})"));
  ASSERT_EQ(laps.size(), 1u);
  EXPECT_EQ(col(laps[0], kLapTable, "start_time"), null());
  EXPECT_EQ(col(laps[0], kLapTable, "stop_time"), null());
  // The lap has no elapsedDuration, so duration supplies the 60 seconds. This needs no local time
  // and survives where start and stop are null.
  EXPECT_EQ(col(laps[0], kLapTable, "elapsed_time"), text("00:01:00"));
}

TEST(ActivityRows, LapTimesMoveIntoLocalTime) {
  // The two start times give the offset for the laps, here plus two hours.
  Json e = Json::parse(R"({"startTimeLocal": "2026-03-01 07:30:00",
    "startTimeGMT": "2026-03-01 05:30:00"})");
  // Lap 0 has both durations, and elapsedDuration wins over the 99. In lap 1 it is a string, so
  // duration is used. Lap 2 has a space where the others have a T, which makes its start
  // unparsable. Lap 3 has no duration, so neither a stop nor an elapsed time.
  Json splits = Json::parse(R"({"lapDTOs": [
    {"startTimeGMT": "2026-03-01T05:30:00.5", "elapsedDuration": 61.2345, "duration": 99,
     "distance": 1000, "averageSpeed": 2.5, "averageHR": 140.5},
    {"startTimeGMT": "2026-03-01T05:31:01.7345", "elapsedDuration": "x", "duration": 0.3},
    {"startTimeGMT": "2026-03-01 05:32:00", "elapsedDuration": 1e300},
    {"startTimeGMT": "2026-03-01T05:33:00"}]})");
  auto laps = lap_rows("9", e, splits);
  ASSERT_EQ(laps.size(), 4u);
  // Laps are numbered from 0 in reply order. The stop is summed with fractions and cut afterwards:
  // lap 0 starts at 0.5 s and lasts 61.2345 s, so 61.7345 s past 07:30 gives 07:31:01. The huge
  // duration of lap 2 is capped at the largest 64-bit count of seconds, whose last part is 30:07.
  struct Want {
    int64_t lap;
    SqlValue start, stop, elapsed;
  } want[] = {
      {0, text("2026-03-01 07:30:00"), text("2026-03-01 07:31:01"), text("00:01:01")},
      // duration 0.3 s carries the 0.7345 s fraction over the second.
      {1, text("2026-03-01 07:31:01"), text("2026-03-01 07:31:02"), text("00:00:00")},
      // an unparsable start; a duration too long for 64-bit milliseconds
      {2, null(), null(), text("2562047788015215:30:07")},
      {3, text("2026-03-01 07:33:00"), null(), null()},
  };
  for (size_t i = 0; i < laps.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(laps[i].size(), 17u);
    EXPECT_EQ(col(laps[i], kLapTable, "activity_id"), text("9"));
    EXPECT_EQ(col(laps[i], kLapTable, "lap"), SqlValue(want[i].lap));
    EXPECT_EQ(col(laps[i], kLapTable, "start_time"), want[i].start);
    EXPECT_EQ(col(laps[i], kLapTable, "stop_time"), want[i].stop);
    EXPECT_EQ(col(laps[i], kLapTable, "elapsed_time"), want[i].elapsed);
  }
  EXPECT_EQ(col(laps[0], kLapTable, "distance"), SqlValue(1.0));
  EXPECT_EQ(col(laps[0], kLapTable, "avg_speed"), SqlValue(9.0));
  EXPECT_EQ(col(laps[0], kLapTable, "avg_hr"), SqlValue(int64_t{141}));

  // A missing reply, lapDTOs that is not an array, and a reply that is not an object all mean no
  // laps, not a failure.
  EXPECT_TRUE(lap_rows("9", e, std::nullopt).empty());
  EXPECT_TRUE(lap_rows("9", e, Json::parse(R"({"lapDTOs": {}})")).empty());
  EXPECT_TRUE(lap_rows("9", e, Json::parse(R"([])")).empty());
}

// Runs the built rows through the real schema, so a wrong column count or a value that breaks a
// constraint fails here even if the column tests above pass.
TEST(Rows, FitTheirTables) {
  testing::TempDir dir;
  auto c = testing::create_db(dir / "garmin.db");
  // One object serves three builders, since they read different parts of it. The date "x" is
  // enough because a row needs just a string there, and the day comes from kDay.
  Json full = Json::parse(R"({"calendarDate": "x", "minHeartRate": 40,
    "dailySleepDTO": {"id": 1, "calendarDate": "x"}, "hrvSummary": {"calendarDate": "x"}})");
  RestingHrEntry rhr{50.0, kDay, "{}"};
  ASSERT_TRUE(db::upsert(c, db::kDailySummaryTable, *daily_summary_row(kDay, full)));
  ASSERT_TRUE(db::upsert(c, db::kSleepTable, *sleep_row(kDay, full)));
  ASSERT_TRUE(db::upsert(c, db::kRestingHrTable, *resting_hr_row(kDay, &rhr)));
  ASSERT_TRUE(db::upsert(c, db::kHrvTable, *hrv_row(kDay, full)));
  Json e = Json::parse(R"({"activityId": 5, "startTimeLocal": "2026-03-01 07:30:00",
    "startTimeGMT": "2026-03-01 05:30:00"})");
  ASSERT_TRUE(db::upsert(c, db::kActivitiesTable, activity_params("5", e)));
  // Laps go in through their own insert statement and not upsert. The activity with id 5 is
  // written first, so the lap has a parent row.
  auto insert = c.prepare(kLapInsertSql);
  ASSERT_TRUE(insert);
  for (const Row& lap : lap_rows("5", e, Json::parse(R"({"lapDTOs": [{"duration": 1}]})"))) {
    ASSERT_TRUE(insert->bind_all(lap));
    ASSERT_TRUE(insert->step());
  }
  // One row per table shows that the writes were stored, not merely accepted.
  for (auto q : {db::CountQuery::DailySummary, db::CountQuery::Sleep, db::CountQuery::RestingHr,
                 db::CountQuery::Hrv, db::CountQuery::Activities, db::CountQuery::ActivityLaps}) {
    EXPECT_EQ(db::count(c, q).value(), 1);
  }
}

}  // namespace
}  // namespace korvane::sync
