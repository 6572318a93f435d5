// The days a daily sync fetches: the 365-day window ending today, minus the
// days already final, always with today and yesterday, newest first; and
// the status a stored day gets. Pure functions apart from
// collect_final_days, which steps a statement its caller owns.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/sqlite.h"

namespace korvane::sync {

inline constexpr int kWindowDays = 365;

inline constexpr const char* kFinalDaysSql =
    "SELECT day FROM sync_days WHERE status = 'final' AND day BETWEEN ?1 AND ?2";

// `date` plus `n` days (n may be negative).
db::Date add_days(const db::Date& date, int n);

// The first window day: today minus 364 days.
db::Date window_start(const db::Date& today);

// The "YYYY-MM-DD" dates of the rows of kFinalDaysSql; unreadable rows are
// skipped, and a stepping error ends the collection with what was found.
std::set<db::Date> collect_final_days(db::Statement& rows);

// The dates to fetch, today first.
std::vector<db::Date> day_list(const db::Date& today, const std::set<db::Date>& final_days);

// "final" for a day before yesterday, else "provisional".
const char* day_status(const db::Date& day, const db::Date& today);

}  // namespace korvane::sync
