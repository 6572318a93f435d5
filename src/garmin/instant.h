// UtcInstant: a UTC time with nanosecond precision within the years 0000 to
// 9999, and its instant text: RFC 3339 in UTC with the suffix "Z", a fraction
// of 3, 6 or 9 digits only when the sub-second part is not zero
// ("2026-03-01T06:00:00Z", "2026-03-01T06:00:00.250Z"). Every instant of the
// range can be written and read back, so stored expiries always load again.
// Plain value type and pure functions; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::garmin {

struct UtcInstant {
  int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;   // 0 to 999,999,999

  auto operator<=>(const UtcInstant&) const = default;
};

inline constexpr int64_t kMinInstantSeconds = -62167219200;  // 0000-01-01T00:00:00Z
inline constexpr int64_t kMaxInstantSeconds = 253402300799;  // 9999-12-31T23:59:59Z

// Whether `t` lies within the years 0000 to 9999 and its nanos are below 1e9.
bool instant_in_range(UtcInstant t);

// `t` plus `seconds`, keeping the sub-second part; none outside the range.
std::optional<UtcInstant> add_seconds(UtcInstant t, int64_t seconds);

// The instant text of `t` (which must be in range).
std::string format_instant(UtcInstant t);

// An RFC 3339 date-time with any UTC offset ("Z", "z" or +HH:MM/-HH:MM; "T"
// or "t" between date and time; 1 to 9 fraction digits), converted to UTC.
// None for any other text or a result outside the range.
std::optional<UtcInstant> parse_instant(std::string_view text);

// The system's current UTC time.
UtcInstant system_utc_now();

}  // namespace korvane::garmin
