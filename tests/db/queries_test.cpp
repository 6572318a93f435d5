/*
 * Checks the read queries over a small sample database: which rows a day range, sport or limit
 * selects, in what order, and how stored values turn into JSON. The fixture gives each test its
 * own file filled with the same sample rows, and tests add odd rows where they need them. Rows are
 * mostly compared through to_json and json_text, so the field order and number format of the
 * output are part of what is fixed here. One test holds the functions that write text directly to
 * the same output and errors as the row-based path.
 */
#include "db/queries.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "base/json_text.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"

namespace korvane::db {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

Date d(int y, unsigned m, unsigned dd) { return year(y) / month(m) / day(dd); }

// The leading :: is needed because a plain testing:: in this namespace means the project's own
// helpers, not GoogleTest's.
class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::fill_sample_data(c_); }
  // Has to stay declared before c_: members are built in this order and destroyed in reverse, so
  // the directory exists when the database is created and outlives the connection.
  testing::TempDir dir_;
  Connection c_ = testing::create_db(dir_ / "garmin.db");
};

// Reads one JSON field from each row and keeps the row order, so comparing the result checks
// selection and sorting together. The field must hold a string, since get throws on null or a
// number. The word template is required because the type of the expression depends on Row.
template <class Row>
std::vector<std::string> keys_of(const std::vector<Row>& rows, const char* key) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(to_json(row)[key].template get<std::string>());
  return out;
}

TEST_F(QueriesTest, DayRangesOverDayTables) {
  struct Case {
    DayRange range;
    std::vector<std::string> days;
  };
  // Results run from the newest day to the oldest, and the bounds are inclusive: March 1 to 6
  // returns the 6th and the 5th. The same lists serve three queries, so the sample data must cover
  // the same three days in daily_summary, sleep and resting_hr.
  const Case cases[] = {
      {{DayRange::All{}}, {"2024-03-07", "2024-03-06", "2024-03-05"}},
      {{DayRange::Day{d(2024, 3, 6)}}, {"2024-03-06"}},
      {{DayRange::Between{d(2024, 3, 1), d(2024, 3, 6)}}, {"2024-03-06", "2024-03-05"}},
      {{DayRange::From{d(2024, 3, 6)}}, {"2024-03-07", "2024-03-06"}},
      {{DayRange::Until{d(2024, 3, 5)}}, {"2024-03-05"}},
      {{DayRange::Between{d(2025, 1, 1), d(2025, 1, 7)}}, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(keys_of(*query_daily_summary(c_, k.range), "day"), k.days);
    EXPECT_EQ(keys_of(*query_sleep(c_, k.range), "day"), k.days);
    EXPECT_EQ(keys_of(*query_heart(c_, k.range), "day"), k.days);
  }
  // No matching rows must still give an empty array, not null.
  EXPECT_EQ(json_text(to_json_array(*query_sleep(c_, DayRange{DayRange::Day{d(2020, 1, 1)}}))),
            "[]");
}

TEST_F(QueriesTest, HeartJoinsHrvOfTheSameDay) {
  // March 6 has a resting heart rate but no hrv row. It has to stay in the result with null
  // fields, where an inner join would drop it.
  auto rows = *query_heart(c_, DayRange{DayRange::All{}});
  EXPECT_EQ(
      json_text(to_json_array(rows)),
      R"([{"day":"2024-03-07","resting_heart_rate":54.0,"hrv_last_night_avg":60,"hrv_status":"BALANCED"},)"
      R"({"day":"2024-03-06","resting_heart_rate":53.0,"hrv_last_night_avg":null,"hrv_status":null},)"
      R"({"day":"2024-03-05","resting_heart_rate":52.0,"hrv_last_night_avg":58,"hrv_status":"BALANCED"}])");
}

TEST_F(QueriesTest, DailySummaryJsonForm) {
  // Durations appear twice, as the stored text and as seconds: "0:45:00" gives 2700, "00:10:30"
  // gives 630 and "2:30:00" gives 9000, with or without a padded hour. raw_json is left out of the
  // output.
  auto rows = *query_daily_summary(c_, DayRange{DayRange::Day{d(2024, 3, 5)}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(json_text(to_json(rows[0])),
            R"({"day":"2024-03-05","hr_min":48,"hr_max":150,"rhr":52,"stress_avg":30,)"
            R"("step_goal":8000,"steps":9000,"moderate_activity_time":"0:45:00",)"
            R"("moderate_activity_seconds":2700,"vigorous_activity_time":"00:10:30",)"
            R"("vigorous_activity_seconds":630,"intensity_time_goal":"2:30:00",)"
            R"("intensity_time_goal_seconds":9000,"floors_up":12.0,"floors_down":11.5,)"
            R"("floors_goal":null,"distance":7.25,"calories_goal":null,"calories_total":2400,)"
            R"("calories_bmr":null,"calories_active":null,"calories_consumed":null,)"
            R"("spo2_avg":95.5,"spo2_min":null,"rr_waking_avg":null,"rr_max":null,"rr_min":null,)"
            R"("bb_charged":null,"bb_max":90,"bb_min":null,"description":"day 2024-03-05"})");
}

TEST_F(QueriesTest, StoredValueForms) {
  // Integers in REAL columns, non-finite reals, bad durations, invalid UTF-8.
  testing::insert_row(c_, kDailySummaryTable,
                      {{"day", std::string("2024-04-01")},
                       {"floors_up", int64_t{12}},
                       {"distance", std::numeric_limits<double>::infinity()},
                       {"spo2_avg", -std::numeric_limits<double>::infinity()},
                       {"rr_max", 0.1},
                       {"moderate_activity_time", std::string("45:00")},
                       {"vigorous_activity_time", std::string("-1:00:00")},
                       {"description", std::string("caf\xC3\xA9 \xFF end")}});
  auto rows = *query_daily_summary(c_, DayRange{DayRange::Day{d(2024, 4, 1)}});
  ASSERT_EQ(rows.size(), 1u);
  auto j = to_json(rows[0]);
  // The integer 12 comes back as a real from the REAL column and must keep its ".0" in the text.
  EXPECT_EQ(json_text(j["floors_up"]), "12.0");
  // JSON has no infinity. Testing is_null on the tree shows that the value was replaced before
  // printing, as a float holding infinity would print as null but still count as a number.
  EXPECT_TRUE(j["distance"].is_null());
  EXPECT_TRUE(j["spo2_avg"].is_null());
  EXPECT_EQ(json_text(j["rr_max"]), "0.1");
  // "45:00" has two parts and "-1:00:00" is negative. Neither counts as a duration, so the seconds
  // are null and not 2700 or -3600.
  EXPECT_TRUE(j["moderate_activity_seconds"].is_null());
  EXPECT_TRUE(j["vigorous_activity_seconds"].is_null());
  std::string text;
  // nlohmann's default dump throws on invalid UTF-8, so json_text has to handle the stray 0xFF
  // byte. It becomes the replacement character EF BF BD, while the valid two-byte letter before it
  // is kept.
  EXPECT_NO_THROW(text = json_text(j));
  EXPECT_NE(text.find("\"caf\xC3\xA9 \xEF\xBF\xBD end\""), std::string::npos);
}

TEST_F(QueriesTest, WrongStorageClassFailsTheWholeQuery) {
  // An INTEGER column in SQLite keeps text that does not look like a number, so "high" is stored
  // as TEXT.
  testing::insert_row(c_, kSleepTable,
                      {{"day", std::string("2024-04-01")}, {"score", std::string("high")}});
  auto rows = query_sleep(c_, DayRange{DayRange::All{}});
  // One bad row fails the query even though the other rows are readable. The index in the message
  // counts from 0, which puts score at 11 in the sleep column order.
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().display(),
            "Database error: Invalid column type Text at index: 11, name: score");
}

TEST_F(QueriesTest, ActivitiesOrderFilterAndLimit) {
  // This row and the next share a start time to exercise ties: "10" is expected first, whereas a
  // descending text comparison would put "9" first. At 23:30 they also test the end of a day,
  // because their text sorts after a bare "2024-03-07" and a plain upper bound would lose them.
  testing::insert_row(c_, kActivitiesTable,
                      {{"activity_id", std::string("9")},
                       {"sport", std::string("RUNNING")},
                       {"start_time", std::string("2024-03-07T23:30:00")}});
  testing::insert_row(c_, kActivitiesTable,
                      {{"activity_id", std::string("10")},
                       {"sport", std::string("RUNNING")},
                       {"start_time", std::string("2024-03-07T23:30:00")}});
  // Without a start time the row sorts last and appears just in the unbounded range; the Until
  // case leaves it out.
  testing::insert_row(c_, kActivitiesTable, {{"activity_id", std::string("nodate")}});
  struct Case {
    DayRange range;
    std::optional<std::string> sport;
    uint32_t limit;
    std::vector<std::string> ids;
  };
  // Sport matches exactly, so "running" finds nothing. The limit applies after sorting, which is
  // why 2 returns the two newest. 4294967295 is the largest uint32_t and must not turn negative on
  // its way into the statement.
  const Case cases[] = {
      {{DayRange::All{}}, std::nullopt, 100, {"10", "9", "101", "102", "103", "nodate"}},
      {{DayRange::Day{d(2024, 3, 7)}}, std::nullopt, 100, {"10", "9", "101"}},
      {{DayRange::Day{d(2024, 3, 7)}}, "RUNNING", 100, {"10", "9", "101"}},
      {{DayRange::Between{d(2024, 3, 5), d(2024, 3, 6)}}, "RUNNING", 100, {"103"}},
      {{DayRange::All{}}, "running", 100, {}},
      {{DayRange::All{}}, "CYCLING", 100, {"102"}},
      {{DayRange::From{d(2024, 3, 6)}}, std::nullopt, 2, {"10", "9"}},
      {{DayRange::Until{d(2024, 3, 6)}}, std::nullopt, 4294967295u, {"102", "103"}},
  };
  for (const Case& k : cases) {
    auto rows = query_activities(c_, k.range, k.sport, k.limit);
    ASSERT_TRUE(rows) << rows.error().display();
    EXPECT_EQ(keys_of(*rows, "activity_id"), k.ids);
  }
}

TEST_F(QueriesTest, ActivityLimitIsCappedAndZeroRefused) {
  // With 120 extra rows, more than 100 match, so the size shows the cap itself and not a shortage
  // of data. A limit of 250 is lowered without an error, while 0 is refused.
  for (int i = 0; i < 120; ++i) {
    testing::insert_row(c_, kActivitiesTable,
                        {{"activity_id", "x" + std::to_string(i)},
                         {"start_time", std::string("2023-01-01T00:00:00")}});
  }
  EXPECT_EQ(query_activities(c_, DayRange{DayRange::All{}}, std::nullopt, 250)->size(), 100u);
  auto zero = query_activities(c_, DayRange{DayRange::All{}}, std::nullopt, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().display(), "Invalid input: limit must be at least 1");
}

// The rows written straight from the statement are byte for byte the JSON of
// the row records, and in the InString form that text escaped as a JSON
// string's inside; a wrong storage class fails both the same way.
TEST_F(QueriesTest, RowTextsMatchTheRowForms) {
  // Mixes the cases that escaping must handle: quotes, a backslash, control characters with and
  // without a short escape, a valid multi-byte letter, an invalid byte, and 0x7F, which JSON
  // allows unescaped.
  const std::string awkward = "a \"quoted\" \\ back\x01\x1f\n\t caf\xC3\xA9 \xFF\x7F end";
  testing::insert_row(c_, kDailySummaryTable,
                      {{"day", std::string("2024-04-01")},
                       {"floors_up", int64_t{12}},
                       {"distance", std::numeric_limits<double>::infinity()},
                       {"rr_max", 1e-7},
                       {"spo2_avg", 1e21},
                       {"moderate_activity_time", std::string("45:00")},
                       {"description", awkward}});
  // The hour has twenty digits and does not fit in 64 bits, so both paths have to treat the
  // overflow alike.
  testing::insert_row(c_, kSleepTable,
                      {{"day", std::string("2024-04-01")},
                       {"qualifier", awkward},
                       {"total_sleep", std::string("99999999999999999999:00:00")}});
  testing::insert_row(c_, kActivitiesTable,
                      {{"activity_id", awkward},
                       {"name", std::string("")},
                       {"start_time", std::string("2024-04-01T06:00:00")},
                       {"hrz_3_time", std::string("1:2:3")}});
  const DayRange all{DayRange::All{}};
  // Both sides are stored as functions, not results, so that they can run again after a bad row
  // has been added.
  struct Case {
    const char* name;
    std::function<Result<std::string>(TextForm)> text;
    std::function<Result<std::string>()> rows;
    const TableColumns* table;
    const char* bad_column;
  };
  // Takes the result of whichever row query it is given and passes an error through unchanged, so
  // both sides can be compared as values and as errors.
  auto rows_json = [](auto rows) -> Result<std::string> {
    if (!rows) return rows.error();
    return json_text(to_json_array(*rows));
  };
  const Case cases[] = {
      {"daily summary", [&](TextForm f) { return daily_summary_text(c_, all, f); },
       [&] { return rows_json(query_daily_summary(c_, all)); }, &kDailySummaryTable, "steps"},
      {"sleep", [&](TextForm f) { return sleep_text(c_, all, f); },
       [&] { return rows_json(query_sleep(c_, all)); }, &kSleepTable, "awake"},
      {"heart", [&](TextForm f) { return heart_text(c_, all, f); },
       [&] { return rows_json(query_heart(c_, all)); }, &kRestingHrTable, "resting_heart_rate"},
      {"activities", [&](TextForm f) { return activities_text(c_, all, std::nullopt, 100, f); },
       [&] { return rows_json(query_activities(c_, all, std::nullopt, 100)); }, &kActivitiesTable,
       "avg_speed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto expected = k.rows();
    ASSERT_TRUE(expected) << expected.error().display();
    EXPECT_EQ(k.text(TextForm::Json).value(), *expected);
    // Printing the expected JSON as a JSON string escapes it and adds a quote at both ends.
    // Cutting the first and last character leaves the inside, so [{"day" becomes [{\"day\".
    const std::string quoted = json_text(nlohmann::ordered_json(*expected));
    EXPECT_EQ(k.text(TextForm::InString).value(), quoted.substr(1, quoted.size() - 2));
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // SQLite does not convert a blob to the column's type, so it is the wrong storage class
    // whichever column is named. The keys "zz" and 2024-05-01 are not taken yet. Bad rows stay in
    // the tables, so the comparison of good output has to come first. The activity has no start
    // time and sorts last, but is still within the limit of 100.
    testing::insert_row(c_, *k.table,
                        {{k.table == &kActivitiesTable ? "activity_id" : "day",
                          std::string(k.table == &kActivitiesTable ? "zz" : "2024-05-01")},
                         {k.bad_column, Blob{1, 2}}});
    auto expected = k.rows();
    ASSERT_FALSE(expected);
    for (TextForm form : {TextForm::Json, TextForm::InString}) {
      auto text = k.text(form);
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), expected.error());
    }
  }
}

TEST_F(QueriesTest, ActivityJsonForm) {
  // hrz_seconds gathers the five zone times in order and keeps null for a missing one, so that
  // positions still match zones: "00:20:00" is the third entry, 1200, and the absent fifth stays
  // as null.
  auto rows = *query_activities(c_, DayRange{DayRange::Day{d(2024, 3, 7)}}, std::nullopt, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(json_text(to_json(rows[0])),
            R"({"activity_id":"101","name":"Morning Run","description":null,"type":"running",)"
            R"("laps":2,"sport":"RUNNING","sub_sport":null,"training_load":null,)"
            R"("training_effect":3.2,"anaerobic_training_effect":null,)"
            R"("start_time":"2024-03-07T07:00:00","stop_time":"2024-03-07T07:45:00",)"
            R"("elapsed_time":"00:45:00","elapsed_seconds":2700,"moving_time":"00:44:10",)"
            R"("moving_seconds":2650,"distance":8.5,"calories":600,"avg_hr":150,"max_hr":null,)"
            R"("avg_rr":null,"max_rr":null,"avg_cadence":null,"max_cadence":null,)"
            R"("avg_speed":null,"max_speed":null,"ascent":null,"descent":null,)"
            R"("max_temperature":null,"min_temperature":null,"start_lat":null,)"
            R"("start_long":null,"stop_lat":null,"stop_long":null,"hrz_1_time":"00:05:00",)"
            R"("hrz_2_time":"00:10:00","hrz_3_time":"00:20:00","hrz_4_time":"00:10:00",)"
            R"("hrz_5_time":null,"hrz_seconds":[300,600,1200,600,null]})");
}

}  // namespace
}  // namespace korvane::db
