/*
 * Checks the conversions between text and dates or durations, and the SQL condition built from a
 * day range. Days must survive parsing and formatting unchanged, and anything not in the strict
 * form is refused with an InvalidInput that quotes it. Durations that cannot be read or do not fit
 * give no value.
 */
#include "db/dates.h"

#include <gtest/gtest.h>

namespace korvane::db {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

TEST(ParseDay, AcceptsCalendarDates) {
  for (const char* text : {"2024-02-29", "0000-01-01", "2023-12-31", "9999-12-31", "2024-03-07"}) {
    auto d = parse_day(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(format_day(*d), text);
  }
}

// Some of these have the right shape and fail on the calendar alone, such as 2023-02-29.
// "+024-01-01" has the right length, but its sign must not pass as part of a number.
TEST(ParseDay, RejectsEverythingElse) {
  for (const char* text : {"2024-3-07", " 2024-03-07", "2024-03-07 ", "2024/03/07", "20240307",
                           "2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10", "2024-01-00",
                           "+024-01-01", "2024-0a-01", "", "yesterday", "2024-03-07T00:00:00"}) {
    auto d = parse_day(text);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(d.error().display(),
              std::string("Invalid input: `") + text + "` is not a YYYY-MM-DD date");
  }
}

TEST(DateRangeWhere, TextAndParametersPerVariant) {
  Date a = year(2024) / month(3) / day(1);
  Date b = year(2024) / month(3) / day(7);
  struct Case {
    DayRange range;
    const char* text;
    std::vector<SqlValue> params;
  };
  // The column name goes into the text, while days are bound as parameters numbered from 1. All
  // yields a condition that is true for any row, so a caller can put the text after WHERE in every
  // case.
  const Case cases[] = {
      {{DayRange::Day{b}}, "c = ?1", {std::string("2024-03-07")}},
      {{DayRange::Between{a, b}},
       "c >= ?1 AND c <= ?2",
       {std::string("2024-03-01"), std::string("2024-03-07")}},
      {{DayRange::From{a}}, "c >= ?1", {std::string("2024-03-01")}},
      {{DayRange::Until{b}}, "c <= ?1", {std::string("2024-03-07")}},
      {{DayRange::All{}}, "1 = 1", {}},
  };
  for (const Case& c : cases) {
    WhereClause w = date_range_where(c.range, "c");
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.params, c.params);
  }
}

TEST(HmsToSeconds, Table) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  };
  // Minutes and seconds may exceed 59: 1:75:99 is 3600 + 4500 + 99 = 8199. The largest 64-bit
  // value fits as seconds alone, but one more minute overflows the sum and gives no value.
  const Case cases[] = {
      {"00:00:00", 0},
      {"0:45:00", 2700},
      {"1:75:99", 8199},
      {"100:00:00", 360000},
      {"45:00", std::nullopt},
      {"-1:00:00", std::nullopt},
      {"1:00:00:00", std::nullopt},
      {"1::00", std::nullopt},
      {"1:00:0.5", std::nullopt},
      {" 1:00:00", std::nullopt},
      {"+1:00:00", std::nullopt},
      {"", std::nullopt},
      // Parts that fit 64 bits but whose total does not.
      {"9223372036854775807:00:00", std::nullopt},
      {"0:0:9223372036854775807", 9223372036854775807},
      {"0:1:9223372036854775807", std::nullopt},
      {"99999999999999999999:00:00", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hms_to_seconds(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace korvane::db
