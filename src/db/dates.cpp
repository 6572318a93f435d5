/*
 * Converts calendar days to and from YYYY-MM-DD text, turns a day range into an SQL condition with
 * its bound values, and reads h:m:s text as seconds. Both readers share a strict digit parser that
 * refuses signs, spaces and empty fields. The range conditions compare day texts, which works
 * because zero-padded four-digit years, months and days sort as text in date order.
 */
#include "db/dates.h"

#include <fmt/format.h>

namespace korvane::db {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits to a value; none on overflow.
std::optional<int64_t> parse_digits(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, c - '0', &value)) return std::nullopt;
  }
  return value;
}

}  // namespace

std::string format_day(const Date& date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

Result<Date> parse_day(std::string_view text) {
  auto fail = [&] {
    return AppError::invalid_input(fmt::format("`{}` is not a YYYY-MM-DD date", text));
  };
  // Checked first so that the fixed offsets below are in range and each field has its full width;
  // 2024-1-05 fails here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return fail();
  auto y = parse_digits(text.substr(0, 4));
  auto m = parse_digits(text.substr(5, 2));
  auto d = parse_digits(text.substr(8, 2));
  if (!y || !m || !d) return fail();
  Date date{std::chrono::year(static_cast<int>(*y)), std::chrono::month(static_cast<unsigned>(*m)),
            std::chrono::day(static_cast<unsigned>(*d))};
  // Rejects fields that are numbers but no real day, such as 2023-02-29 or month 13.
  if (!date.ok()) return fail();
  return date;
}

// The column name becomes part of the SQL text, because parameters can stand only for values; the
// days are returned separately, in the order of ?1 and ?2.
WhereClause date_range_where(const DayRange& range, std::string_view column) {
  struct Visitor {
    std::string_view c;
    WhereClause operator()(const DayRange::Day& r) const {
      return {fmt::format("{} = ?1", c), {format_day(r.date)}};
    }
    WhereClause operator()(const DayRange::Between& r) const {
      return {fmt::format("{0} >= ?1 AND {0} <= ?2", c), {format_day(r.start), format_day(r.end)}};
    }
    WhereClause operator()(const DayRange::From& r) const {
      return {fmt::format("{} >= ?1", c), {format_day(r.date)}};
    }
    WhereClause operator()(const DayRange::Until& r) const {
      return {fmt::format("{} <= ?1", c), {format_day(r.date)}};
    }
    // A condition that holds for every row, so the clause is never empty and has no values to
    // bind.
    WhereClause operator()(const DayRange::All&) const { return {"1 = 1", {}}; }
  };
  return std::visit(Visitor{column}, range.value);
}

// Needs exactly two colons. The parts have no upper limit of 59: 1:90:00 gives 3600 + 5400 = 9000.
// A total that does not fit in 64 bits gives nullopt.
std::optional<int64_t> hms_to_seconds(std::string_view text) {
  size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  auto h = parse_digits(text.substr(0, first));
  auto m = parse_digits(text.substr(first + 1, second - first - 1));
  auto s = parse_digits(text.substr(second + 1));
  if (!h || !m || !s) return std::nullopt;
  int64_t total = 0, part = 0;
  if (__builtin_mul_overflow(*h, 3600, &total)) return std::nullopt;
  if (__builtin_mul_overflow(*m, 60, &part) || __builtin_add_overflow(total, part, &total)) {
    return std::nullopt;
  }
  if (__builtin_add_overflow(total, *s, &total)) return std::nullopt;
  return total;
}

}  // namespace korvane::db
