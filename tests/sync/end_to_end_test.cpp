// A first and a second sync against the fake Garmin server over HTTPS:
// requests made, rows and bookkeeping stored, and the events in order.
#include <gtest/gtest.h>

#include "base/json_text.h"
#include "db/dates.h"
#include "db/sync_state.h"
#include "sync_stack.h"

namespace korvane::sync {
namespace {

using testing::scalar;
using Json = nlohmann::ordered_json;

// Runs whole syncs and compares three traces of them: the requests the fake server logged, the
// rows and state keys in the database, and the events the sink recorded. The first test runs twice
// on one stack, so its second run depends on the days marked final or provisional by the first;
// the log and the events are cleared in between to count the second run alone. The other test uses
// a fresh stack and a long activity list to find where paging stops.
constexpr const char* kSummaryPath = "/usersummary-service/usersummary/daily/runner";
constexpr const char* kSleepPath = "/wellness-service/wellness/dailySleepData/runner";
constexpr const char* kRestingHrPath = "/userstats-service/wellness/daily/runner";
// The day is part of this path, unlike the summary's, which travels in a parameter, so the
// wildcard is needed to count the requests of different days.
constexpr const char* kHrvPath = "/hrv-service/hrv/*";
constexpr const char* kListPath = "/activitylist-service/activities/search/activities";
constexpr const char* kSplitsPath = "/activity-service/activity/*";

// An empty result means the key is not stored; a failed read makes value() fail the test instead
// of looking like a missing key.
std::optional<std::string> state(db::Connection& c, const char* key) {
  return db::get_state(c, key).value();
}

// Keeps the order of the requests. A request without the parameter makes at() throw, so it cannot
// go unnoticed.
std::vector<std::string> params_of(const std::vector<testing::RecordedRequest>& requests,
                                   const char* name) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.params.at(name));
  return out;
}

TEST(EndToEnd, FirstAndSecondSync) {
  testing::SyncStack stack;
  stack.fill(120);

  // ---- First run: the whole window, today first.
  Json finished = stack.run_to_end();
  EXPECT_EQ(json_text(finished), R"({"ok":true})");

  auto& fake = stack.fake;
  EXPECT_EQ(fake.count(testing::FakeGarmin::kProfilePath), 1u);
  // Resting heart rate is fetched in ranges of 28 days: 13 ranges cover 364 days, and a fourteenth
  // takes the last one.
  EXPECT_EQ(fake.count(kRestingHrPath), 14u);
  EXPECT_EQ(fake.count(kSummaryPath), 365u);
  EXPECT_EQ(fake.count(kSleepPath), 365u);
  EXPECT_EQ(fake.count(kHrvPath), 365u);
  EXPECT_EQ(fake.count(kListPath), 4u);
  EXPECT_EQ(fake.count(kSplitsPath), 120u);
  // The tokens are still valid, so nothing needs a refresh.
  EXPECT_EQ(fake.count(testing::FakeGarmin::kTokenPath), 0u);

  auto summaries = params_of(fake.requests_to(kSummaryPath), "calendarDate");
  EXPECT_EQ(summaries.front(), "2026-03-01");
  EXPECT_EQ(summaries[1], "2026-02-28");
  EXPECT_EQ(summaries.back(), "2025-03-02");
  auto ranges = fake.requests_to(kRestingHrPath);
  EXPECT_EQ(params_of(ranges, "untilDate")[0], "2026-03-01");
  // Both ends are included: 2 February to 1 March is 28 days. The next range ends the day before,
  // leaving neither gap nor overlap.
  EXPECT_EQ(params_of(ranges, "fromDate")[0], "2026-02-02");
  EXPECT_EQ(params_of(ranges, "untilDate")[1], "2026-02-01");
  // The next offset is the number of entries read so far. The third page brings 20, so the fourth
  // request starts at 120, finds nothing and ends the paging.
  EXPECT_EQ(params_of(fake.requests_to(kListPath), "start"),
            (std::vector<std::string>{"0", "50", "100", "120"}));

  {
    auto c = stack.open();
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 365);
    // Today and yesterday may still change at Garmin, so they stay provisional and are fetched
    // again later.
    EXPECT_EQ(scalar(c,
                     "SELECT count(*) FROM sync_days WHERE status = 'provisional' AND day IN "
                     "('2026-03-01', '2026-02-28')"),
              2);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days WHERE status = 'final'"), 363);
    for (const char* table : {"daily_summary", "sleep", "resting_hr", "hrv"}) {
      EXPECT_EQ(scalar(c, std::string("SELECT count(*) FROM ") + table), 365) << table;
    }
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM activities"), 120);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM activity_laps"), 360);
    EXPECT_EQ(state(c, db::kOwnerProfileId), "82345001");
    EXPECT_EQ(state(c, db::kLastAttemptStartedAt), "2026-03-01T06:00:00Z");
    // The fake clock stands still during a run, so the start and end stamps are equal.
    for (const char* key : {db::kLastAttemptFinishedAt, db::kLastSuccessAt, db::kActivitiesSyncedAt,
                            db::kFirstSyncCompletedAt}) {
      EXPECT_EQ(state(c, key), "2026-03-01T06:00:00Z") << key;
    }
    EXPECT_EQ(state(c, db::kLastError), std::nullopt);
  }

  // Events: started, a progress per day, the activity progress, finished.
  auto events = stack.events->events();
  // The sum gives the indexes used below: 0 is the start, 1 to 365 the days, 366 to 369 the list
  // pages, 370 the now known total, 371 to 490 the activities and 491 the end.
  ASSERT_EQ(events.size(), 1u + 365 + 4 + 1 + 120 + 1);
  EXPECT_EQ(events[0].name, kSyncStartedEvent);
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_EQ(json_text(events[1].payload),
            R"({"phase":"days","done":1,"total":365,"day":"2026-03-01"})");
  EXPECT_EQ(json_text(events[365].payload),
            R"({"phase":"days","done":365,"total":365,"day":"2025-03-02"})");
  for (size_t i = 1; i <= 365; ++i) {
    EXPECT_EQ(events[i].name, kSyncProgressEvent);
    EXPECT_EQ(events[i].payload["done"], i);
  }
  // While the list is being paged its length is unknown, so the total is null.
  for (size_t i = 366; i < 370; ++i) {
    EXPECT_EQ(json_text(events[i].payload), R"({"phase":"activities","done":0,"total":null})");
  }
  EXPECT_EQ(json_text(events[370].payload), R"({"phase":"activities","done":0,"total":120})");
  EXPECT_EQ(json_text(events[490].payload), R"({"phase":"activities","done":120,"total":120})");
  EXPECT_EQ(events.back().name, kSyncFinishedEvent);

  auto status = stack.manager->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(json_text(to_json(*status)["rowCounts"]),
            R"({"dailySummary":365,"sleep":365,"restingHr":365,"hrv":365,"activities":120,)"
            R"("activityLaps":360})");
  EXPECT_FALSE(status->running);
  EXPECT_EQ(status->provisional_days, 2);

  // ---- Second run, a day later, with one new activity.
  stack.time.clock->set_today(db::parse_day("2026-03-02").value());
  // The local date and the UTC time are set separately: the first moves the window, the second the
  // stored stamps. Both must move by one day.
  stack.time.clock->advance(std::chrono::hours(24));
  fake.fill_sample_data("2025-03-03", "2026-03-02", 121);
  fake.clear_log();
  stack.events->clear();

  finished = stack.run_to_end();
  EXPECT_EQ(json_text(finished), R"({"ok":true})");
  EXPECT_EQ(fake.count(testing::FakeGarmin::kProfilePath), 0u);  // cached
  // The new day and the two provisional ones are fetched; days marked final are skipped.
  EXPECT_EQ(params_of(fake.requests_to(kSummaryPath), "calendarDate"),
            (std::vector<std::string>{"2026-03-02", "2026-03-01", "2026-02-28"}));
  EXPECT_EQ(fake.count(kSleepPath), 3u);
  EXPECT_EQ(fake.count(kHrvPath), 3u);
  EXPECT_EQ(fake.count(kRestingHrPath), 1u);
  EXPECT_EQ(params_of(fake.requests_to(kListPath), "start"), (std::vector<std::string>{"0"}));
  // Laps are requested for the one activity that is not stored yet, although the page lists 50.
  auto splits = fake.requests_to(kSplitsPath);
  ASSERT_EQ(splits.size(), 1u);
  EXPECT_EQ(splits[0].path, "/activity-service/activity/21000000121/splits");

  auto c = stack.open();
  // The window has moved on, but the day that dropped out of it, 2025-03-02, keeps its mark, hence
  // 366.
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 366);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days WHERE status = 'provisional'"), 2);
  // On 2 March this day is neither today nor yesterday any more, so fetching it again makes it
  // final.
  EXPECT_EQ(scalar(c,
                   "SELECT count(*) FROM sync_days WHERE day = '2026-02-28' AND "
                   "status = 'final' AND fetched_at = '2026-03-02T06:00:00Z'"),
            1);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM activities"), 121);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM activity_laps"), 363);
  EXPECT_EQ(state(c, db::kLastSuccessAt), "2026-03-02T06:00:00Z");
  EXPECT_EQ(state(c, db::kFirstSyncCompletedAt), "2026-03-01T06:00:00Z");  // written once

  auto second = stack.events->events();
  // Progress counts every entry of the page read, including the 49 that need no laps.
  ASSERT_EQ(second.size(), 1u + 3 + 1 + 1 + 50 + 1);
  EXPECT_EQ(json_text(second[3].payload),
            R"({"phase":"days","done":3,"total":3,"day":"2026-02-28"})");
  EXPECT_EQ(json_text(second[5].payload), R"({"phase":"activities","done":0,"total":50})");
}

// The first pass pages back to the window's first day: older entries are
// dropped and paging ends with the page that reached them; an entry without
// a start time is kept. A resting-heart-rate range reply without its array
// still covers its 28 days.
TEST(EndToEnd, FirstPassStopsAtTheWindowFloor) {
  testing::SyncStack stack;
  auto& fake = stack.fake;
  fake.fill_sample_data("2025-03-02", testing::kToday, 0);
  std::vector<Json> list;
  const auto today = std::chrono::sys_days(db::parse_day(testing::kToday).value());
  // One activity a day, going back from today: entry 364 falls on 2025-03-02, the floor, and
  // entries 365 to 399 are older.
  for (int i = 0; i < 400; ++i) {
    std::string day = db::format_day(db::Date(today - std::chrono::days(i)));
    list.push_back(testing::sample_activity(5000 + i, day + " 07:30:00", i));
  }
  list[10].erase("startTimeLocal");
  fake.set_activities(list);
  // The scripted reply answers the first range request, which covers 2026-02-02 to 2026-03-01.
  fake.script(kRestingHrPath, {testing::FakeReply::json(200, Json::object())});

  EXPECT_EQ(json_text(stack.run_to_end()), R"({"ok":true})");
  EXPECT_EQ(fake.count(kRestingHrPath), 14u);
  // The page at 350 holds entries 350 to 399 and so crosses the floor. Without that stop, a
  // request at 400 would follow.
  EXPECT_EQ(params_of(fake.requests_to(kListPath), "start"),
            (std::vector<std::string>{"0", "50", "100", "150", "200", "250", "300", "350"}));
  EXPECT_EQ(fake.count(kSplitsPath), 365u);
  auto c = stack.open();
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM resting_hr"), 365 - 28);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM resting_hr WHERE day > '2026-02-01'"), 0);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM activities"), 365);
  // Stored starts are texts that sort by date, and one on the floor day, such as "2025-03-02
  // 07:30:00", sorts after the bare date.
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM activities WHERE start_time < '2025-03-02'"), 0);
  EXPECT_EQ(scalar(c,
                   "SELECT count(*) FROM activities WHERE activity_id = '5010' AND "
                   "start_time IS NULL AND stop_time IS NULL"),
            1);
}

}  // namespace
}  // namespace korvane::sync
