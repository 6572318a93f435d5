// Calendar days: "YYYY-MM-DD" parsing, the DayRange filter of the read
// queries, and "HH:MM:SS" durations. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/result.h"
#include "db/sqlite.h"

namespace korvane::db {

using Date = std::chrono::year_month_day;

// "2024-03-07" for 7 March 2024.
std::string format_day(const Date& date);

// Exactly "YYYY-MM-DD" naming a real Gregorian date, else InvalidInput
// "`<text>` is not a YYYY-MM-DD date".
Result<Date> parse_day(std::string_view text);

struct DayRange {
  struct Day {
    Date date;
  };
  struct Between {
    Date start, end;
  };
  struct From {
    Date date;
  };
  struct Until {
    Date date;
  };
  struct All {};
  std::variant<Day, Between, From, Until, All> value;
};

struct WhereClause {
  std::string text;
  std::vector<SqlValue> params;
};

// The WHERE text over `column` with its dates bound as "YYYY-MM-DD" text.
WhereClause date_range_where(const DayRange& range, std::string_view column);

// h*3600 + m*60 + s for "h:m:s" of ASCII digits; none for any other shape
// or when the value does not fit a signed 64-bit integer.
std::optional<int64_t> hms_to_seconds(std::string_view text);

}  // namespace korvane::db
