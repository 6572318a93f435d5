/*
 * Parses and formats date-times by fixed character positions, without locale or time zone data.
 * The three parsers share parse_prefix for the first 19 characters and differ in the separators
 * they accept and in what may follow. Formatting splits a time into its calendar day and the time
 * within that day. The arithmetic functions compute in whole seconds and then apply in_range, so a
 * result outside the supported years becomes none.
 */
#include "sync/date_time.h"

#include <fmt/format.h>

namespace korvane::sync {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;

// Both limits are themselves valid: the first second of year 0 and the last second of year 9999.
constexpr DateTime kMin = sys_days(std::chrono::year(0) / 1 / 1);
constexpr DateTime kMax = sys_days(std::chrono::year(9999) / 12 / 31) + std::chrono::hours(23) +
                          std::chrono::minutes(59) + seconds(59);

// Reads exactly `n` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, size_t pos, size_t n) {
  // Too short a text gives none before any character is read. Signs and spaces are refused as
  // well, so "+7" is not a two-digit number.
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "YYYY-MM-DD?HH:MM:SS" at the start of `text`, `sep` accepted between the
// date and the time. Leaves the rest for the caller.
std::optional<DateTime> parse_prefix(std::string_view text, std::string_view seps) {
  // The length test must stay first, because the tests after it index up to position 16. `seps` is
  // a set of single characters, one of which must stand at position 10.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':' ||
      seps.find(text[10]) == std::string_view::npos) {
    return std::nullopt;
  }
  auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(*mo),
                                   std::chrono::day(*d)};
  // ok() knows the month lengths and leap years, so 2023-02-29 gives none. A seconds field of 60
  // is refused too, which excludes leap seconds.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  return sys_days(date) + std::chrono::hours(*h) + std::chrono::minutes(*mi) + seconds(*s);
}

// "." and 1 to 9 digits at the start of `text` as nanoseconds, with the
// number of characters used; {0, 0} when `text` does not start with ".".
std::optional<std::pair<int64_t, size_t>> fraction(std::string_view text, size_t max_digits) {
  // For ".25" the loop reads 25 from two digits, seven multiplications by ten make it 250000000,
  // and the result is that with 3 characters used.
  if (text.empty() || text[0] != '.') return std::pair<int64_t, size_t>{0, 0};
  size_t n = 1;
  int64_t nanos = 0;
  size_t used = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    // Digits after the ninth are counted in `n` but not added to the value, which keeps it below
    // 1e9 however long the text is.
    if (used < 9) {
      nanos = nanos * 10 + (text[n] - '0');
      ++used;
    }
    ++n;
  }
  // `n` includes the point, so 1 means a point without digits and n - 1 is the digit count.
  if (n == 1 || n - 1 > max_digits) return std::nullopt;
  for (size_t i = used; i < 9; ++i) nanos *= 10;
  return std::pair<int64_t, size_t>{nanos, n};
}

}  // namespace

bool in_range(DateTime t) { return t >= kMin && t <= kMax; }

std::optional<DateTime> parse_date_time(std::string_view text) {
  // parse_prefix ignores what follows the seconds, so the exact length is what rules out a
  // fraction or an offset here.
  if (text.size() != 19) return std::nullopt;
  return parse_prefix(text, " ");
}

std::optional<PreciseDateTime> parse_iso_date_time(std::string_view text) {
  auto t = parse_prefix(text, "T");
  if (!t) return std::nullopt;
  auto frac = fraction(text.substr(19), 9);
  // The fraction must end where the text ends; a trailing "Z" or offset therefore gives none.
  if (!frac || 19 + frac->second != text.size()) return std::nullopt;
  return PreciseDateTime{*t, frac->first};
}

std::optional<PreciseDateTime> parse_rfc3339(std::string_view text) {
  auto t = parse_prefix(text, "Tt ");
  if (!t) return std::nullopt;
  std::string_view rest = text.substr(19);
  // npos removes the digit limit; digits too fine for nanoseconds are cut off, not rounded.
  auto frac = fraction(rest, std::string_view::npos);
  if (!frac) return std::nullopt;
  rest.remove_prefix(frac->second);
  int64_t offset = 0;
  if (rest == "Z" || rest == "z") {
    offset = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    auto oh = digits(rest, 1, 2), om = digits(rest, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds, so 12:00:00 at that offset becomes
    // 06:30:00 UTC.
    offset = (*oh * 3600 + *om * 60) * (rest[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // Local time minus its offset is UTC.
  return PreciseDateTime{*t - seconds(offset), frac->first};
}

std::optional<std::string> format_date_time(DateTime t) {
  if (!in_range(t)) return std::nullopt;
  // Floor, not truncation, is needed before 1970: one second before the epoch must be day -1 at
  // 23:59:59, not day 0 with a negative time.
  auto day = std::chrono::floor<days>(t);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{t - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// Takes `t` without a range check, so the four-digit year holds only for times that in_range
// accepts.
std::string format_rfc3339(DateTime t) {
  auto day = std::chrono::floor<days>(t);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{t - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::optional<DateTime> add_seconds(DateTime t, int64_t s) {
  int64_t out = 0;
  // Signed overflow is undefined in C++, so it has to be caught during the addition; the range
  // test afterwards would come too late.
  if (__builtin_add_overflow(t.time_since_epoch().count(), s, &out)) return std::nullopt;
  DateTime r{seconds(out)};
  if (!in_range(r)) return std::nullopt;
  return r;
}

std::optional<DateTime> from_epoch_ms(int64_t ms) {
  int64_t s = ms / 1000;
  // Division truncates toward zero, so a negative remainder needs one more step down: -1500 gives
  // -1 and then -2, while -2000 has no remainder and stays -2.
  if (ms % 1000 < 0) --s;  // floor toward the past
  DateTime r{seconds(s)};
  if (!in_range(r)) return std::nullopt;
  return r;
}

}  // namespace korvane::sync
