/*
 * Runs the daily part of a sync: it checks that the stored data belongs to the profile in use,
 * then fetches and stores the listed days one by one. Each day is fetched in full before its
 * transaction opens, so a failed request writes no rows for that day, while the days before it
 * stay stored. The first failure or a cancel ends the loop, and the outcome then goes into the
 * sync state. The resting-heart-rate cache lives for one run and is passed from day to day.
 */
#include "sync/daily_sync.h"

#include <chrono>
#include <map>

#include "db/sync_state.h"
#include "sync/daily_rows.h"
#include "sync/day_list.h"
#include "sync/now.h"

namespace korvane::sync {

namespace {

// The resting-heart-rate range reply of the latest request, keyed by day.
struct RestingHrCache {
  std::map<std::string, RestingHrEntry> entries;
  // Set even when the reply held no entries, so a covered day that is missing from entries has no
  // value and is not asked for again.
  std::optional<std::pair<db::Date, db::Date>> range;

  // Both ends of the range count; before the first reply nothing is covered.
  bool covers(const db::Date& d) const {
    return range && std::chrono::sys_days(range->first) <= std::chrono::sys_days(d) &&
           std::chrono::sys_days(d) <= std::chrono::sys_days(range->second);
  }
};

// Writes the profile-failure bookkeeping; a profile fetch that the run's
// cancellation ended records the attempt without an error, as a cancel seen
// at a day does. Failures are dropped.
void record_profile_failure(PhaseContext& ctx, const AppError& error, const std::string& now0) {
  // Both must hold: a Cancelled error while the run itself is not cancelled is recorded as a
  // failure.
  const bool cancelled = error.kind() == AppError::Kind::Cancelled && ctx.cancelled();
  (void)ctx.db.with_writer([&](db::Connection& c) -> Status {
    if (Status s = db::set_state(c, db::kLastAttemptStartedAt, now0, now0); !s) return s;
    if (Status s = db::set_state(c, db::kLastAttemptFinishedAt, now0, now0); !s) return s;
    if (cancelled) return {};
    return db::set_state(c, db::kLastError, error.to_last_error_json(now0), now0);
  });
}

// Writes the end-of-attempt bookkeeping for `outcome`; failures are dropped.
void record_end(PhaseContext& ctx, const Status& outcome) {
  const std::string now1 = now_rfc3339(ctx.clock);
  (void)ctx.db.with_writer([&](db::Connection& c) -> Status {
    if (Status s = db::set_state(c, db::kLastAttemptFinishedAt, now1, now1); !s) return s;
    if (!outcome) {
      // A cancelled run keeps the last error and last success of earlier attempts; only the finish
      // time is new.
      if (outcome.error().kind() == AppError::Kind::Cancelled) return {};
      return db::set_state(c, db::kLastError, outcome.error().to_last_error_json(now1), now1);
    }
    if (Status s = db::set_state(c, db::kLastSuccessAt, now1, now1); !s) return s;
    return db::delete_state(c, db::kLastError);
  });
}

// Reads or records the owner of the stored data.
Status check_owner(db::Db& db, const std::string& profile_id, const std::string& now0) {
  return db.with_writer([&](db::Connection& c) -> Status {
    auto owner = db::get_state(c, db::kOwnerProfileId);
    if (!owner) return owner.error();
    // The first sync claims the database for its profile; later ones must match it.
    if (!*owner) return db::set_state(c, db::kOwnerProfileId, profile_id, now0);
    if (**owner != profile_id) return AppError::account_mismatch();
    return {};
  });
}

Result<std::vector<db::Date>> load_day_list(db::Db& db, const db::Date& today) {
  return db.with_writer([&](db::Connection& c) -> Result<std::vector<db::Date>> {
    auto stmt = c.prepare(kFinalDaysSql);
    if (!stmt) return stmt.error();
    Status bound = stmt->bind_all({db::format_day(window_start(today)), db::format_day(today)});
    if (!bound) return bound.error();
    return day_list(today, collect_final_days(*stmt));
  });
}

// Returns on the first failure with the transaction possibly still open; the caller must roll it
// back, as store_day does.
Status write_day_rows(db::Connection& c, const std::string& day, const DayRows& rows,
                      const char* status, const std::string& fetched) {
  if (Status s = c.exec("BEGIN DEFERRED"); !s) return s;
  const std::pair<const db::TableColumns*, const std::optional<Row>*> tables[] = {
      {&db::kDailySummaryTable, &rows.summary},
      {&db::kSleepTable, &rows.sleep},
      {&db::kRestingHrTable, &rows.resting_hr},
      {&db::kHrvTable, &rows.hrv},
  };
  for (const auto& [table, row] : tables) {
    // A missing row leaves whatever the table already holds for that day, and the day is still
    // marked below.
    if (!row->has_value()) continue;
    if (Status s = db::upsert(c, *table, **row); !s) return s;
  }
  auto mark = c.prepare(kSyncDayUpsertSql);
  if (!mark) return mark.error();
  if (Status s = mark->bind_all({day, std::string(status), fetched}); !s) return s;
  if (auto stepped = mark->step(); !stepped) return stepped.error();
  return c.exec("COMMIT");
}

// One day's rows and mark in one transaction, rolled back as a whole on
// any failure.
Status store_day(db::Db& db, const std::string& day, const DayRows& rows, const char* status,
                 const std::string& fetched) {
  return db.with_writer([&](db::Connection& c) -> Status {
    Status s = write_day_rows(c, day, rows, status, fetched);
    // BEGIN itself can fail, and SQLite ends the transaction on its own after some errors, so
    // ROLLBACK runs only while one is open. Its result is dropped so that the caller gets the
    // first error.
    if (!s && c.in_transaction()) (void)c.exec("ROLLBACK");
    return s;
  });
}

// Fetches the range covering `d` when the cache does not.
Status refresh_resting_hr(PhaseContext& ctx, RestingHrCache& cache, const db::Date& d) {
  if (cache.covers(d)) return {};
  auto dn = ctx.garmin.profile_identity();
  if (!dn) return dn.error();
  // The range ends at d and spans kRestingHrRangeDays days with d included, so older days that
  // follow are served from the cache. With a span of 28, for example, 28 March would ask from 1
  // March.
  const db::Date from = add_days(d, -(kRestingHrRangeDays - 1));
  auto reply = ctx.garmin.get(
      {"userstats-service", "wellness", "daily", *dn},
      {{"fromDate", db::format_day(from)}, {"untilDate", db::format_day(d)}, {"metricId", "60"}});
  if (!reply) return reply.error();
  std::map<std::string, RestingHrEntry> entries;
  if (*reply) {
    if (const Json* array = resting_hr_array(**reply)) {
      for (RestingHrEntry& e : resting_hr_entries(*array)) {
        // The date is copied first because the next call moves e. Of two entries for one date the
        // later one wins.
        std::string key = e.calendar_date;
        entries.insert_or_assign(std::move(key), std::move(e));
      }
    }
  }
  // Replaced only once the request has succeeded, so entries and range stay those of one reply.
  cache.entries = std::move(entries);
  cache.range = {from, d};
  return {};
}

// Fetches the replies of one day and builds its rows.
Result<DayRows> fetch_day(PhaseContext& ctx, RestingHrCache& cache, const db::Date& d) {
  if (Status s = refresh_resting_hr(ctx, cache, d); !s) return s.error();
  const std::string day = db::format_day(d);
  auto rhr = cache.entries.find(day);

  auto dn = ctx.garmin.profile_identity();
  if (!dn) return dn.error();
  auto summary =
      ctx.garmin.get({"usersummary-service", "usersummary", "daily", *dn}, {{"calendarDate", day}});
  if (!summary) return summary.error();

  dn = ctx.garmin.profile_identity();
  if (!dn) return dn.error();
  auto sleep = ctx.garmin.get({"wellness-service", "wellness", "dailySleepData", *dn},
                              {{"date", day}, {"nonSleepBufferMinutes", "60"}});
  if (!sleep) return sleep.error();

  auto hrv = ctx.garmin.get({"hrv-service", "hrv", day});
  if (!hrv) return hrv.error();

  return DayRows{
      daily_summary_row(day, *summary),
      sleep_row(day, *sleep),
      resting_hr_row(day, rhr == cache.entries.end() ? nullptr : &rhr->second),
      hrv_row(day, *hrv),
  };
}

Status sync_days(PhaseContext& ctx, const db::Date& today, const DayProgressFn& report) {
  auto days = load_day_list(ctx.db, today);
  if (!days) return days.error();
  RestingHrCache cache;
  const uint64_t total = days->size();
  for (size_t i = 0; i < days->size(); ++i) {
    const db::Date& d = (*days)[i];
    // Checked before each day's requests and not again here between fetching and storing that day.
    if (ctx.cancelled()) return AppError::cancelled();
    auto rows = fetch_day(ctx, cache, d);
    if (!rows) return rows.error();
    Status stored =
        store_day(ctx.db, db::format_day(d), *rows, day_status(d, today), now_rfc3339(ctx.clock));
    if (!stored) return stored;
    // Reported only after the day is committed; with three days the first call carries 1 of 3.
    if (report) report(DayProgress{i + 1, total, d});
  }
  return {};
}

}  // namespace

Status sync_daily_metrics(PhaseContext& ctx, const db::Date& today,
                          const DayProgressFn& report_days_progress) {
  const std::string now0 = now_rfc3339(ctx.clock);

  auto profile = ctx.garmin.social_profile();
  if (!profile || !profile->profile_id) {
    AppError e = profile ? AppError::http("profile response has no profileId") : profile.error();
    record_profile_failure(ctx, e, now0);
    return e;
  }
  // The owner check comes before the attempt is recorded: when the data belongs to another
  // profile, the run ends here with no start time written and no day touched.
  if (Status s = check_owner(ctx.db, std::to_string(*profile->profile_id), now0); !s) return s;
  ctx.garmin.pin_profile(*profile->profile_id);
  Status started = ctx.db.with_writer(
      [&](db::Connection& c) { return db::set_state(c, db::kLastAttemptStartedAt, now0, now0); });
  if (!started) return started;

  Status outcome = sync_days(ctx, today, report_days_progress);
  // A failure to write this bookkeeping does not change the result: the caller gets the outcome of
  // the days.
  record_end(ctx, outcome);
  return outcome;
}

}  // namespace korvane::sync
