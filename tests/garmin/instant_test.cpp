/*
 * Checks the conversion between timestamp text and UtcInstant, a count of seconds since 1970 plus
 * nanoseconds. Formatting and parsing are tested as a round trip, then parsing alone on offsets
 * and bad text, and last the addition of seconds. All three keep to the years 0000 to 9999.
 */
#include "garmin/instant.h"

#include <gtest/gtest.h>

namespace korvane::garmin {
namespace {

// The fraction is left out when zero and otherwise has 3, 6 or 9 digits. Nanoseconds count forward
// from the second, even before 1970: -1 s plus 500000000 ns is 23:59:59.500.
TEST(Instant, FormatsWithTheFewestFractionDigits) {
  const int64_t t = 1772344800;  // 2026-03-01T06:00:00Z
  struct Case {
    UtcInstant instant;
    const char* text;
  } cases[] = {
      {{t, 0}, "2026-03-01T06:00:00Z"},
      {{t, 250000000}, "2026-03-01T06:00:00.250Z"},
      {{t, 123456000}, "2026-03-01T06:00:00.123456Z"},
      {{t, 123456789}, "2026-03-01T06:00:00.123456789Z"},
      {{t, 1}, "2026-03-01T06:00:00.000000001Z"},
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{-1, 500000000}, "1969-12-31T23:59:59.500Z"},
      {{kMinInstantSeconds, 0}, "0000-01-01T00:00:00Z"},
      {{kMaxInstantSeconds, 999999999}, "9999-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_instant(c.instant), c.text);
    EXPECT_EQ(parse_instant(c.text), c.instant) << c.text;
  }
}

TEST(Instant, ParsesOffsetsAndRejectsOtherText) {
  const UtcInstant six{1772344800, 0};
  EXPECT_EQ(parse_instant("2026-03-01T07:00:00+01:00"), six);
  EXPECT_EQ(parse_instant("2026-03-01T01:30:00-04:30"), six);
  EXPECT_EQ(parse_instant("2026-03-01t06:00:00z"), six);
  EXPECT_EQ(parse_instant("2026-03-01T06:00:00.5Z"), (UtcInstant{1772344800, 500000000}));
  // Digits after the ninth are dropped.
  EXPECT_EQ(parse_instant("2026-03-01T06:00:00.1234567891Z"), (UtcInstant{1772344800, 123456789}));
  // The range applies after the offset: 00:30+01:00 on the first day of year 0000 falls in the
  // year before.
  for (const char* bad :
       {"", "2026-03-01", "2026-03-01T06:00:00", "2026-03-01 06:00:00Z", "2026-02-30T06:00:00Z",
        "2026-03-01T24:00:00Z", "2026-03-01T06:00:60Z", "2026-03-01T06:00:00.Z",
        "2026-03-01T06:00:00+0100", "2026-03-01T06:00:00Z ", "0000-01-01T00:30:00+01:00",
        "9999-12-31T23:30:00-01:00", "+2026-03-01T06:00:00Z"})
    EXPECT_FALSE(parse_instant(bad)) << bad;
}

TEST(Instant, AddSecondsStaysInRange) {
  UtcInstant t{1772344800, 123456000};
  EXPECT_EQ(add_seconds(t, 3600), (UtcInstant{1772348400, 123456000}));
  // The sum would overflow int64_t, so it has to be refused, not wrapped.
  EXPECT_FALSE(add_seconds(t, INT64_MAX));
  EXPECT_FALSE(add_seconds(t, INT64_MIN));
  EXPECT_FALSE(add_seconds({kMaxInstantSeconds, 0}, 1));
  EXPECT_EQ(add_seconds({kMaxInstantSeconds - 1, 0}, 1), (UtcInstant{kMaxInstantSeconds, 0}));
}

}  // namespace
}  // namespace korvane::garmin
