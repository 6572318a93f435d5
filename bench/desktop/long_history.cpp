/*
 * Fills a database with consecutive days of generated rows, walking back from today inside one
 * transaction. Each day's number seeds the samples, and the first failure ends the run with its
 * text before COMMIT is reached.
 */
#include "long_history.h"

#include <chrono>
#include <ctime>

#include "db/dates.h"
#include "db/open.h"
#include "db/schema.h"
#include "db/sync_state.h"
#include "fake_garmin/fake_garmin.h"
#include "sync/daily_rows.h"

namespace korvane::bench {

std::string add_history(const std::filesystem::path& db_path, int days) {
  auto c = db::open_read_write(db_path);
  if (!c) return c.error().display();
  if (auto s = c->exec("BEGIN"); !s) return s.error().display();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The local calendar date becomes a plain day count, so stepping back by whole days is
  // unaffected by clock changes.
  const std::chrono::sys_days today = std::chrono::year(local.tm_year + 1900) /
                                      std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
                                      std::chrono::day(static_cast<unsigned>(local.tm_mday));
  for (int i = 0; i < days; ++i) {
    const std::string day = db::format_day(db::Date(today - std::chrono::days(i)));
    const auto hrv = testing::sample_hrv(day, i);
    // Varies the rate by day and by 30-day block, between 50 and 60: day 65 gives 50 + 2 + 2 = 54.
    const sync::RestingHrEntry rest{50.0 + i % 7 + (i / 30) % 5, day, "{}"};
    const std::pair<const db::TableColumns*, std::optional<sync::Row>> rows[] = {
        {&db::kDailySummaryTable,
         sync::daily_summary_row(day, testing::sample_daily_summary(day, i))},
        {&db::kSleepTable, sync::sleep_row(day, testing::sample_sleep(day, i))},
        {&db::kHrvTable, sync::hrv_row(day, hrv)},
        {&db::kRestingHrTable, sync::resting_hr_row(day, &rest)},
    };
    for (const auto& [table, row] : rows) {
      // A builder may yield no row; that stops the run rather than leaving a gap in the history.
      if (!row) return "no row for " + day;
      if (auto s = db::upsert(*c, *table, *row); !s) return s.error().display();
    }
  }
  if (auto s = c->exec("COMMIT"); !s) return s.error().display();
  return "";
}

}  // namespace korvane::bench
