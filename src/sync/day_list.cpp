/*
 * Chooses the days to fetch and the status each gets once stored. The final days read from the
 * database are subtracted from the window, so a day missing from that set is simply fetched again.
 */
#include "sync/day_list.h"

#include <chrono>

namespace korvane::sync {

db::Date add_days(const db::Date& date, int n) {
  return db::Date{std::chrono::sys_days(date) + std::chrono::days(n)};
}

db::Date window_start(const db::Date& today) { return add_days(today, -(kWindowDays - 1)); }

std::set<db::Date> collect_final_days(db::Statement& rows) {
  std::set<db::Date> out;
  while (true) {
    auto more = rows.step();
    if (!more || !*more) break;
    auto text = rows.optional_text(0);
    // NULL and unreadable values are passed over, as is text that is not a date.
    if (!text || !text->has_value()) continue;
    if (auto date = db::parse_day(**text)) out.insert(*date);
  }
  return out;
}

std::vector<db::Date> day_list(const db::Date& today, const std::set<db::Date>& final_days) {
  const db::Date yesterday = add_days(today, -1);
  std::vector<db::Date> out;
  out.reserve(kWindowDays);
  for (int i = 0; i < kWindowDays; ++i) {
    db::Date d = add_days(today, -i);
    // The two newest days are kept even if they are marked final.
    if (d == today || d == yesterday || !final_days.contains(d)) out.push_back(d);
  }
  return out;
}

const char* day_status(const db::Date& day, const db::Date& today) {
  // With today the 10th, the 8th is final and the 9th provisional.
  return std::chrono::sys_days(day) < std::chrono::sys_days(add_days(today, -1)) ? "final"
                                                                                 : "provisional";
}

}  // namespace korvane::sync
