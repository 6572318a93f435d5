/*
 * Converts between instants and RFC 3339 text by way of whole days and seconds since 1970. Parsing
 * reads the local fields, subtracts the offset and then checks the range; formatting splits the
 * seconds back into date and time. Both formatting and the system clock rely on division that
 * rounds down, so times before 1970 keep a non-negative remainder.
 */
#include "garmin/instant.h"

#include <fmt/format.h>

#include <chrono>

namespace korvane::garmin {

namespace {

using namespace std::chrono;

// Plain division rounds toward zero; one is subtracted when a remainder exists and the signs
// differ, so -1 / 86400 gives -1 instead of 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Writes the output only on success and refuses signs and spaces, which library number parsers may
// accept.
bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

bool instant_in_range(UtcInstant t) {
  return t.seconds >= kMinInstantSeconds && t.seconds <= kMaxInstantSeconds &&
         t.nanos < 1000000000u;
}

std::optional<UtcInstant> add_seconds(UtcInstant t, int64_t seconds) {
  if (!instant_in_range(t)) return std::nullopt;
  // Both operands are bounded well inside int64 once `seconds` is clamped.
  if (seconds > kMaxInstantSeconds - kMinInstantSeconds ||
      seconds < kMinInstantSeconds - kMaxInstantSeconds)
    return std::nullopt;
  // The sum cannot overflow: both operands are bounded by the width of the range, about 3.2e11.
  UtcInstant r{t.seconds + seconds, t.nanos};
  if (!instant_in_range(r)) return std::nullopt;
  return r;
}

std::string format_instant(UtcInstant t) {
  int64_t days = floor_div(t.seconds, 86400);
  // For -1 second, days is -1 and this is 86399, which prints as 1969-12-31T23:59:59Z.
  int64_t sod = t.seconds - days * 86400;
  year_month_day ymd{sys_days(std::chrono::days(days))};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), sod / 3600,
                  sod % 3600 / 60, sod % 60);
  if (t.nanos != 0) {
    // The shortest of the three widths that loses nothing is chosen: 250000000 prints as ".250"
    // and 250000 as ".000250".
    if (t.nanos % 1000000 == 0)
      out += fmt::format(".{:03}", t.nanos / 1000000);
    else if (t.nanos % 1000 == 0)
      out += fmt::format(".{:06}", t.nanos / 1000);
    else
      out += fmt::format(".{:09}", t.nanos);
  }
  out += 'Z';
  return out;
}

std::optional<UtcInstant> parse_instant(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The size test stands before the first separator is indexed, so the later fixed positions
  // exist.
  if (!digits(s, 0, 4, &y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, &mo) ||
      s[7] != '-' || !digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, &h) || s[13] != ':' || !digits(s, 14, 2, &mi) || s[16] != ':' ||
      !digits(s, 17, 2, &sec))
    return std::nullopt;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // The calendar check refuses dates such as February 30, and a leap second (60) is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  size_t pos = 19;
  uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    uint32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Each digit is weighted by its place, so ".25" adds 200000000 and 50000000.
      nanos += static_cast<uint32_t>(s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, &om) || oh > 23 || om > 59)
      return std::nullopt;
    // The offset is how far local time is ahead of UTC: 08:00 at +02:00 gives 7200, and
    // subtracting it below yields 06:00Z.
    offset = (s[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  int64_t local =
      sys_days(ymd).time_since_epoch().count() * int64_t{86400} + h * 3600 + mi * 60 + sec;
  UtcInstant t{local - offset, nanos};
  // Checked after the offset, which can push a time in year 0000 or 9999 over the edge.
  if (!instant_in_range(t)) return std::nullopt;
  return t;
}

UtcInstant system_utc_now() {
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  int64_t secs = floor_div(ns, 1000000000);
  return UtcInstant{secs, static_cast<uint32_t>(ns - secs * 1000000000)};
}

}  // namespace korvane::garmin
