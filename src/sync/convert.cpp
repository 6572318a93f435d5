/*
 * Converts loosely typed JSON members into optional values, and those into SQL values. Absence
 * travels through the whole chain: member gives null, the converters turn null or a wrong type
 * into nullopt, and sql turns that into NULL. Numbers too large for int64 are clamped instead of
 * rejected.
 */
#include "sync/convert.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/json_text.h"
#include "sync/date_time.h"

namespace korvane::sync {

namespace {

constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();
// 2^63 as a double: the first value above the int64 range.
constexpr double kTwo63 = 9223372036854775808.0;

// A whole-valued double to int64, saturating at the limits.
int64_t saturate(double whole) {
  // Both limits are tested before the cast, which is undefined out of range. NaN would pass both
  // tests, so callers filter it first.
  if (whole >= kTwo63) return kMaxI64;
  if (whole < -kTwo63) return kMinI64;
  return static_cast<int64_t>(whole);  // in range: -2^63 <= whole < 2^63
}

std::optional<double> number(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

int64_t saturating_mul(int64_t a, int64_t b) {
  int64_t out = 0;
  // On overflow the signs of the factors tell which limit the true product passed.
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? kMinI64 : kMaxI64;
  return out;
}

}  // namespace

const Json* member(const Json* value, std::string_view name) {
  // Accepting null lets lookups be nested without a check between them.
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(name);
  return it == value->end() ? nullptr : &*it;
}

const Json* member(const Json& value, std::string_view name) { return member(&value, name); }

std::optional<int64_t> round_saturating(double x) {
  if (std::isnan(x)) return std::nullopt;
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Infinities clamp to the limits.
  return saturate(std::round(x));
}

std::optional<int64_t> trunc_saturating(double x) {
  if (std::isnan(x)) return std::nullopt;
  return saturate(std::trunc(x));
}

std::optional<int64_t> to_integer(const Json* v) {
  auto x = number(v);
  if (!x) return std::nullopt;
  return round_saturating(*x);
}

std::optional<double> to_real(const Json* v) { return number(v); }

std::optional<double> to_real_scaled(const Json* v, double factor) {
  auto x = number(v);
  if (!x) return std::nullopt;
  return *x * factor;
}

std::optional<std::string> to_text(const Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::string> minutes_as_time(const Json* v) {
  auto x = number(v);
  if (!x) return std::nullopt;
  auto minutes = round_saturating(*x);
  if (!minutes) return std::nullopt;
  // 90.4 rounds to 90 minutes, then 5400 seconds, giving "01:30:00".
  return time_text(saturating_mul(*minutes, 60));
}

std::optional<std::string> seconds_as_time(const Json* v) {
  auto x = number(v);
  if (!x) return std::nullopt;
  int64_t s = 0;
  // Seconds are truncated, not rounded: 59.9 gives "00:00:59". Negative values and NaN fail the
  // comparison and stay at zero.
  if (*x > 0) s = trunc_saturating(*x).value_or(0);
  return time_text(s);
}

std::optional<std::string> epoch_ms_as_date_time(const Json* v) {
  auto x = number(v);
  if (!x) return std::nullopt;
  auto ms = round_saturating(*x);
  if (!ms) return std::nullopt;
  auto t = from_epoch_ms(*ms);
  if (!t) return std::nullopt;
  return format_date_time(*t);
}

std::string compact_json(const Json& v) { return json_text(v); }

std::string time_text(int64_t s) {
  if (s < 0) s = 0;
  // Hours do not wrap at a day: 90000 seconds gives "25:00:00".
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

db::SqlValue sql(const std::optional<int64_t>& v) {
  if (!v) return std::monostate{};
  return *v;
}

db::SqlValue sql(const std::optional<double>& v) {
  if (!v) return std::monostate{};
  return *v;
}

db::SqlValue sql(const std::optional<std::string>& v) {
  if (!v) return std::monostate{};
  return *v;
}

}  // namespace korvane::sync
