// Conversions of Garmin values and date-time texts.
#include "sync/convert.h"

#include <gtest/gtest.h>

#include <limits>

#include "sync/date_time.h"

namespace korvane::sync {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// Checks the conversions from Garmin's JSON values to integers, durations, dates and texts, and
// the parsers of three date-time forms. The table-driven tests parse a JSON text with parse() and
// pass the converter a pointer, because an absent member reaches it as a null pointer. A value
// that does not convert is expected as nullopt, not as a default. The tests share no state.
Json parse(const char* text) { return Json::parse(text); }

// Out-of-range numbers clamp to the ends of int64_t: 18446744073709551615 gives the maximum, where
// a plain cast would give -1. Numbers in quotes, booleans and arrays are not coerced.
TEST(Convert, IntegersRoundHalfAwayFromZeroAndSaturate) {
  struct Case {
    const char* json;
    optional<int64_t> want;
  } cases[] = {
      {"47.5", 48},
      {"-2.5", -3},
      {"47.4", 47},
      {"72", 72},
      {"0", 0},
      {"1e30", std::numeric_limits<int64_t>::max()},
      {"-1e30", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"18446744073709551615", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"\"72\"", nullopt},
      {"null", nullopt},
      {"true", nullopt},
      {"[1]", nullopt},
  };
  for (const Case& c : cases) {
    Json v = parse(c.json);
    EXPECT_EQ(to_integer(&v), c.want) << c.json;
  }
  EXPECT_EQ(to_integer(nullptr), nullopt);
  // Infinity clamps like any large number, but NaN has no nearest integer and gives no value.
  EXPECT_EQ(round_saturating(std::numeric_limits<double>::infinity()),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(round_saturating(std::numeric_limits<double>::quiet_NaN()), nullopt);
}

// Minutes are rounded before formatting, so 12.5 becomes 13 and "00:13:00", while seconds are cut:
// 59.999 stays at 59. Negative durations become zero, and hours run past 24, as 6000 minutes make
// 100 hours. The saturated case is 9223372036854775807 seconds: 2562047788015215 hours with 1807
// seconds left, which is 30:07.
TEST(Convert, Durations) {
  struct Case {
    optional<string> (*fn)(const Json*);
    const char* json;
    optional<string> want;
  } cases[] = {
      {minutes_as_time, "12.4", "00:12:00"},
      {minutes_as_time, "12.5", "00:13:00"},
      {minutes_as_time, "90", "01:30:00"},
      {minutes_as_time, "-5", "00:00:00"},
      {minutes_as_time, "6000", "100:00:00"},
      {minutes_as_time, "\"90\"", nullopt},
      {minutes_as_time, "1e300", "2562047788015215:30:07"},  // saturated seconds
      {seconds_as_time, "27000.9", "07:30:00"},
      {seconds_as_time, "0", "00:00:00"},
      {seconds_as_time, "-3", "00:00:00"},
      {seconds_as_time, "59.999", "00:00:59"},
      {seconds_as_time, "360000", "100:00:00"},
      {seconds_as_time, "null", nullopt},
  };
  for (const Case& c : cases) {
    Json v = parse(c.json);
    EXPECT_EQ(c.fn(&v), c.want) << c.json;
  }
  EXPECT_EQ(minutes_as_time(nullptr), nullopt);
}

// Fractions of a second round down, not toward zero, so -1 ms falls in the last second of 1969.
// Results must stay within years 0 to 9999, the range a four-digit year can hold.
TEST(Convert, EpochMillisecondsAsDateTime) {
  struct Case {
    const char* json;
    optional<string> want;
  } cases[] = {
      // One day, one hour, one minute, one second and 400.5 ms.
      {"90061400.5", "1970-01-02 01:01:01"},
      {"0", "1970-01-01 00:00:00"},
      {"-1", "1969-12-31 23:59:59"},
      {"1772344800000", "2026-03-01 06:00:00"},
      {"253402300799999", "9999-12-31 23:59:59"},
      {"253402300800000", nullopt},  // year 10000
      {"-62167219200001", nullopt},  // before year 0
      {"1e300", nullopt},
      {"\"0\"", nullopt},
  };
  for (const Case& c : cases) {
    Json v = parse(c.json);
    EXPECT_EQ(epoch_ms_as_date_time(&v), c.want) << c.json;
  }
}

TEST(Convert, RealsTextsAndCompactJson) {
  Json v = parse(R"({"d": 12345, "s": "x", "n": "12"})");
  EXPECT_EQ(to_real_scaled(member(v, "d"), 0.001), 12.345);
  EXPECT_EQ(to_real(member(v, "n")), nullopt);
  EXPECT_EQ(to_text(member(v, "s")), "x");
  EXPECT_EQ(to_text(member(v, "d")), nullopt);
  EXPECT_EQ(member(v, "missing"), nullptr);
  // Looking up a member in something other than an object gives a null pointer, which the
  // converters accept.
  Json arr = parse("[1]");
  EXPECT_EQ(member(arr, "d"), nullptr);
  // Members stay in the order received, without whitespace.
  EXPECT_EQ(compact_json(parse(R"({ "z": 1, "a": [ 1, 2 ], "m": {"y": null} })")),
            R"({"z":1,"a":[1,2],"m":{"y":null}})");
}

TEST(DateTime, Parsing) {
  using namespace std::chrono;
  auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s);
  };
  EXPECT_EQ(parse_date_time("2026-03-01 05:30:00"), at(2026, 3, 1, 5, 30, 0));
  // Each text breaks one rule: separator, no fraction, real calendar day, hour below 24, two-digit
  // month, not empty, time present.
  for (const char* bad : {"2026-03-01T05:30:00", "2026-03-01 05:30:00.5", "2026-02-30 05:30:00",
                          "2026-03-01 24:00:00", "2026-3-01 05:30:00", "", "2026-03-01"}) {
    EXPECT_EQ(parse_date_time(bad), nullopt) << bad;
  }

  auto iso = parse_iso_date_time("2026-03-01T05:30:00.5");
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->seconds, at(2026, 3, 1, 5, 30, 0));
  EXPECT_EQ(iso->nanos, 500'000'000);
  EXPECT_EQ(parse_iso_date_time("2026-03-01T05:30:00")->nanos, 0);
  // This form needs the T, takes no zone, and allows one to nine fraction digits after a point.
  for (const char* bad : {"2026-03-01 05:30:00", "2026-03-01T05:30:00.", "2026-03-01T05:30:00Z",
                          "2026-03-01T05:30:00.1234567890"}) {
    EXPECT_EQ(parse_iso_date_time(bad), nullopt) << bad;
  }

  // The offset is subtracted to reach UTC: 01:30 at -04:30 is 06:00. Fraction digits after the
  // ninth are dropped, so .1234567891 gives 123456789 ns.
  struct Rfc {
    const char* text;
    optional<DateTime> want;
    int64_t nanos = 0;
  } rfc[] = {
      {"2026-03-01T06:00:00Z", at(2026, 3, 1, 6, 0, 0)},
      {"2026-03-01t06:00:00z", at(2026, 3, 1, 6, 0, 0)},
      {"2026-03-01 06:00:00.999Z", at(2026, 3, 1, 6, 0, 0), 999'000'000},
      {"2026-03-01 06:00:00.1234567891Z", at(2026, 3, 1, 6, 0, 0), 123'456'789},
      {"2026-03-01T07:00:00+01:00", at(2026, 3, 1, 6, 0, 0)},
      {"2026-03-01T01:30:00-04:30", at(2026, 3, 1, 6, 0, 0)},
      {"2026-03-01T06:00:00", nullopt},
      {"2026-03-01T06:00:00+0100", nullopt},
      {"2026-03-01T06:00:00.Z", nullopt},
      {"yesterday", nullopt},
  };
  for (const Rfc& c : rfc) {
    auto t = parse_rfc3339(c.text);
    // Stops here on a mismatch, so that *c.want below is never read while empty.
    ASSERT_EQ(t.has_value(), c.want.has_value()) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->seconds, *c.want) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
  }

  EXPECT_EQ(format_rfc3339(at(2026, 3, 1, 6, 0, 0)), "2026-03-01T06:00:00Z");
  // Sums past year 9999 give no value, and the largest int64_t must not overflow on the way.
  EXPECT_EQ(add_seconds(at(9999, 12, 31, 23, 59, 59), 1), nullopt);
  EXPECT_EQ(add_seconds(at(2026, 3, 1, 6, 0, 0), std::numeric_limits<int64_t>::max()), nullopt);
}

}  // namespace
}  // namespace korvane::sync
