// Date-times as the sync reads and writes them: Garmin's "%Y-%m-%d %H:%M:%S"
// and "%Y-%m-%dT%H:%M:%S%.f" texts, the stored "%Y-%m-%d %H:%M:%S" form,
// RFC 3339 for the bookkeeping times, and range-checked arithmetic. The
// representable range is the years 0000 to 9999. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::sync {

// Whole seconds on a time line without time zone (UTC, or a wall clock).
using DateTime = std::chrono::sys_seconds;

// A date-time with its sub-second part, 0 <= nanos < 1e9.
struct PreciseDateTime {
  DateTime seconds;
  int64_t nanos = 0;
};

// "%Y-%m-%d %H:%M:%S" exactly (no fraction), else none.
std::optional<DateTime> parse_date_time(std::string_view text);
// "%Y-%m-%dT%H:%M:%S" with an optional fraction "." and 1 to 9 digits.
std::optional<PreciseDateTime> parse_iso_date_time(std::string_view text);
// RFC 3339: date, "T", "t" or " ", time with an optional fraction (digits
// past the ninth are ignored), and "Z", "z" or a "+HH:MM"/"-HH:MM" offset;
// the result is UTC.
std::optional<PreciseDateTime> parse_rfc3339(std::string_view text);

// "%Y-%m-%d %H:%M:%S"; none outside the representable range.
std::optional<std::string> format_date_time(DateTime t);
// "YYYY-MM-DDTHH:MM:SSZ".
std::string format_rfc3339(DateTime t);

// t plus `seconds`; none on overflow or outside the representable range.
std::optional<DateTime> add_seconds(DateTime t, int64_t seconds);
// Milliseconds since 1970-01-01T00:00:00 to whole seconds (floor); none
// outside the representable range.
std::optional<DateTime> from_epoch_ms(int64_t ms);
bool in_range(DateTime t);

}  // namespace korvane::sync
