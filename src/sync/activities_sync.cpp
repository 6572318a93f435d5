/*
 * Runs one pass over the remote activity list and mirrors it into the local tables. paging_start
 * picks how far back to read, collect_entries gathers the list in memory, and only then does
 * store_entries write it, with one transaction per activity. An error ends the pass but leaves the
 * activities already committed in place. sync_activities records the outcome; the sync time it
 * writes after a success is what lets a later paging_start choose a shorter range.
 */
#include "sync/activities_sync.h"

#include <vector>

#include "db/sync_state.h"
#include "sync/activity_rows.h"
#include "sync/date_time.h"
#include "sync/day_list.h"
#include "sync/now.h"

namespace korvane::sync::activities {

namespace {

using std::chrono::sys_days;

// The date at which paging may stop.
Result<db::Date> paging_start(db::Db& db, const db::Date& floor) {
  return db.with_writer([&](db::Connection& c) -> Result<db::Date> {
    auto synced = db::get_state(c, db::kActivitiesSyncedAt);
    if (!synced) return synced.error();
    // Without a recorded successful pass, stored rows may come from an unfinished one, so their
    // newest date says nothing about older gaps and the full window is read.
    if (!*synced) return floor;
    // MAX over an empty table still yields one row, holding NULL; the string check below turns
    // that into the floor.
    auto stmt = c.prepare("SELECT MAX(start_time) FROM activities");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) return floor;
    auto newest = stmt->value(0);
    const std::string* text = std::get_if<std::string>(&newest);
    if (text == nullptr) return floor;
    auto t = parse_date_time(*text);
    if (!t) return floor;
    // A newest start on 10 March gives 8 March, so recent activities are listed again and their
    // rows refreshed.
    return add_days(db::Date{std::chrono::floor<std::chrono::days>(*t)}, -2);
  });
}

// The list entries of the window, newest first as Garmin lists them.
Result<std::vector<Json>> collect_entries(PhaseContext& ctx, const db::Date& floor,
                                          const db::Date& start, const ActivityProgressFn& report) {
  std::vector<Json> collected;
  uint64_t offset = 0;
  while (true) {
    if (ctx.cancelled()) return AppError::cancelled();
    auto reply =
        ctx.garmin.get({"activitylist-service", "activities", "search", "activities"},
                       {{"start", std::to_string(offset)}, {"limit", std::to_string(kPageSize)}});
    if (!reply) return reply.error();
    // A missing or non-array reply counts as an empty page, which ends paging without an error.
    Json page = *reply && (*reply)->is_array() ? std::move(**reply) : Json::array();

    std::optional<db::Date> earliest;
    for (Json& entry : page) {
      auto date = activity_start_date(entry);
      if (date && (!earliest || sys_days(*date) < sys_days(*earliest))) earliest = date;
      // The cut is at floor, not at start: entries older than start that share a fetched page are
      // still kept. An entry without a readable date is kept too and does not affect earliest.
      if (date && sys_days(*date) < sys_days(floor)) continue;
      collected.push_back(std::move(entry));
    }
    if (report) report(ActivityProgress{std::nullopt, 0});

    // Counts every entry received, including those skipped above, because the offset is a position
    // in the remote list.
    offset += page.size();
    // A page whose earliest date equals start does not stop paging, since the next page may hold
    // more from that day. A page with no readable dates also continues, so the empty page and
    // kMaxOffset are what bound the loop then.
    const bool more = !page.empty() && (!earliest || sys_days(*earliest) >= sys_days(start)) &&
                      offset < kMaxOffset;
    if (!more) return collected;
  }
}

Result<bool> is_known(db::Db& db, const std::string& id) {
  return db.with_writer([&](db::Connection& c) -> Result<bool> {
    auto stmt = c.prepare("SELECT 1 FROM activities WHERE activity_id = ?1");
    if (!stmt) return stmt.error();
    if (Status s = stmt->bind(1, id); !s) return s.error();
    return stmt->step();
  });
}

Status write_activity(db::Connection& c, const std::string& id, const Row& row,
                      const std::vector<Row>* laps) {
  // An early return from here on leaves the transaction open; store_activity does the rollback.
  if (Status s = c.exec("BEGIN DEFERRED"); !s) return s;
  if (Status s = db::upsert(c, db::kActivitiesTable, row); !s) return s;
  if (laps != nullptr) {
    // Old laps go first, so the stored set is exactly the one passed in, even when it is empty.
    auto del = c.prepare("DELETE FROM activity_laps WHERE activity_id = ?1");
    if (!del) return del.error();
    if (Status s = del->bind(1, id); !s) return s;
    if (auto stepped = del->step(); !stepped) return stepped.error();
    for (const Row& lap : *laps) {
      auto insert = c.prepare(kLapInsertSql);
      if (!insert) return insert.error();
      if (Status s = insert->bind_all(lap); !s) return s;
      if (auto stepped = insert->step(); !stepped) return stepped.error();
    }
  }
  return c.exec("COMMIT");
}

// The activity row, and for a new activity its laps, in one transaction.
// `laps` is null for a known activity, whose laps stay as they are.
Status store_activity(db::Db& db, const std::string& id, const Row& row,
                      const std::vector<Row>* laps) {
  return db.with_writer([&](db::Connection& c) -> Status {
    Status s = write_activity(c, id, row, laps);
    // The check covers a BEGIN that failed, where there is nothing to roll back. The rollback's
    // own result is ignored so that s keeps the original error.
    if (!s && c.in_transaction()) (void)c.exec("ROLLBACK");
    return s;
  });
}

Status store_entries(PhaseContext& ctx, const std::vector<Json>& entries,
                     const ActivityProgressFn& report) {
  const uint64_t total = entries.size();
  if (report) report(ActivityProgress{total, 0});
  for (size_t i = 0; i < entries.size(); ++i) {
    // Checked between activities, so cancelling never splits one activity's row from its laps.
    if (ctx.cancelled()) return AppError::cancelled();
    const Json& entry = entries[i];
    auto id = activity_id(entry);
    if (!id) return id.error();
    const Row row = activity_params(*id, entry);
    auto known = is_known(ctx.db, *id);
    if (!known) return known.error();
    if (*known) {
      if (Status s = store_activity(ctx.db, *id, row, nullptr); !s) return s;
    } else {
      // Fetched before store_activity opens its transaction, so the database writer is not held
      // during the request.
      auto splits = ctx.garmin.get({"activity-service", "activity", *id, "splits"});
      if (!splits) return splits.error();
      const std::vector<Row> laps = lap_rows(*id, entry, *splits);
      if (Status s = store_activity(ctx.db, *id, row, &laps); !s) return s;
    }
    if (report) report(ActivityProgress{total, i + 1});
  }
  return {};
}

Status write_synced_at(PhaseContext& ctx) {
  const std::string t = now_rfc3339(ctx.clock);
  return ctx.db.with_writer(
      [&](db::Connection& c) { return db::set_state(c, db::kActivitiesSyncedAt, t, t); });
}

// "first_sync_completed_at", unless a pass already wrote it.
Status write_first_sync(PhaseContext& ctx) {
  const std::string t = now_rfc3339(ctx.clock);
  return ctx.db.with_writer([&](db::Connection& c) -> Status {
    auto existing = db::get_state(c, db::kFirstSyncCompletedAt);
    if (!existing) return existing.error();
    if (*existing) return {};
    return db::set_state(c, db::kFirstSyncCompletedAt, t, t);
  });
}

// Both writes are best effort: their result is discarded, and the caller still returns the
// original error.
void record_failure(PhaseContext& ctx, const AppError& error) {
  const std::string t = now_rfc3339(ctx.clock);
  (void)ctx.db.with_writer([&](db::Connection& c) -> Status {
    if (Status s = db::set_state(c, db::kLastAttemptFinishedAt, t, t); !s) return s;
    return db::set_state(c, db::kLastError, error.to_last_error_json(t), t);
  });
}

Status run_pass(PhaseContext& ctx, const db::Date& today, const ActivityProgressFn& report) {
  const db::Date floor = window_start(today);
  auto start = paging_start(ctx.db, floor);
  if (!start) return start.error();
  auto entries = collect_entries(ctx, floor, *start, report);
  if (!entries) return entries.error();
  return store_entries(ctx, *entries, report);
}

}  // namespace

Status sync_activities(PhaseContext& ctx, const db::Date& today,
                       const ActivityProgressFn& report_activities_progress) {
  Status outcome = run_pass(ctx, today, report_activities_progress);
  if (outcome) {
    outcome = write_synced_at(ctx);
    // A failure of this last write is the outcome, without bookkeeping.
    if (outcome) return write_first_sync(ctx);
  }
  // A cancelled pass leaves the stored last error and attempt time untouched.
  if (outcome.error().kind() != AppError::Kind::Cancelled) record_failure(ctx, outcome.error());
  return outcome;
}

}  // namespace korvane::sync::activities
