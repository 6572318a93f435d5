// The day list, the final-day collection and the sync status.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json_text.h"
#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "sync/day_list.h"
#include "sync/sync_status.h"

namespace korvane::sync {
namespace {

// The parse result is unwrapped without a check, so pass only literals that are real calendar
// days.
db::Date day(const char* text) { return db::parse_day(text).value(); }

TEST(DayList, WindowNewestFirstSkippingFinalDays) {
  const db::Date today = day("2026-03-01");
  auto first = day_list(today, {});
  // The window counts both of its ends: 2026-03-01 and the 364 days before it make 365, so the
  // oldest entry is 2025-03-02, the same day window_start gives.
  ASSERT_EQ(first.size(), 365u);
  EXPECT_EQ(first.front(), today);
  EXPECT_EQ(first[1], day("2026-02-28"));
  EXPECT_EQ(first.back(), day("2025-03-02"));
  EXPECT_EQ(window_start(today), day("2025-03-02"));

  // Every day final: today and yesterday are still fetched.
  std::set<db::Date> all(first.begin(), first.end());
  EXPECT_EQ(day_list(today, all), (std::vector<db::Date>{today, day("2026-02-28")}));

  // Two of these days lie in the window, so the list shrinks from 365 to 363; 2024-01-01 lies
  // before its start and removes nothing. The gaps close up: index 1 is still 2026-02-28, index 2
  // jumps over the 27th to the 26th, and index 3 jumps over the 25th to the 24th.
  std::set<db::Date> some = {day("2026-02-27"), day("2026-02-25"), day("2024-01-01")};
  auto later = day_list(today, some);
  EXPECT_EQ(later.size(), 363u);
  EXPECT_EQ(later[2], day("2026-02-26"));
  EXPECT_EQ(later[3], day("2026-02-24"));

  struct Case {
    const char* day;
    const char* status;
  } cases[] = {{"2026-03-01", "provisional"},
               {"2026-02-28", "provisional"},
               {"2026-02-27", "final"},
               {"2026-03-02", "provisional"}};
  // A day becomes final once it is two days before today. Today, yesterday and a day after today
  // are all provisional, which matches the two days that day_list keeps even when they are marked
  // final.
  for (const Case& c : cases) EXPECT_STREQ(day_status(day(c.day), today), c.status) << c.day;
}

TEST(DayList, CollectFinalDaysSkipsUnreadableRows) {
  testing::TempDir dir;
  auto c = testing::create_db(dir / "garmin.db");
  // Only text that is a real calendar day gets into the set. The NULL, the integer 20260226, the
  // impossible 30 February and 'x' are each passed over without ending the collection, because the
  // good row after them must still be found.
  auto stmt = c.prepare(
      "SELECT '2026-02-27' UNION ALL SELECT NULL UNION ALL SELECT 20260226 UNION ALL "
      "SELECT '2026-02-30' UNION ALL SELECT 'x' UNION ALL SELECT '2026-02-25'");
  ASSERT_TRUE(stmt);
  EXPECT_EQ(collect_final_days(*stmt), (std::set<db::Date>{day("2026-02-25"), day("2026-02-27")}));

  testing::insert_sync_day(c, "2026-02-27", "final");
  testing::insert_sync_day(c, "2026-02-28", "provisional");
  testing::insert_sync_day(c, "2024-01-01", "final");  // outside the window
  auto final_days = c.prepare(kFinalDaysSql);
  ASSERT_TRUE(final_days);
  // The bounds are bound as text, window start first and today second. Of the three stored rows,
  // 2026-02-28 drops out for its status and 2024-01-01 for its date, which leaves 2026-02-27.
  ASSERT_TRUE(final_days->bind_all({std::string("2025-03-02"), std::string("2026-03-01")}));
  EXPECT_EQ(collect_final_days(*final_days), std::set<db::Date>{day("2026-02-27")});
}

// Two shapes are accepted: an object with string values for kind, message and at, in any order and
// with extra keys ignored, or an array of exactly those three in that order. Anything else, such
// as a repeated key, a numeric kind, a missing at or text after the closing brace, gives kind
// Unknown with the whole input kept as the message and an empty at, so the stored text is not
// lost.
TEST(LastErrorText, ParsesOrFallsBackToUnknown) {
  struct Case {
    const char* text;
    LastError want;
  } cases[] = {
      {R"({"kind":"Network","message":"Can't reach Garmin: x","at":"2026-03-01T06:00:00Z"})",
       {"Network", "Can't reach Garmin: x", "2026-03-01T06:00:00Z"}},
      {R"( {"at":"t","extra":[1],"message":"m","kind":"k"} )", {"k", "m", "t"}},
      {R"(["k","m","t"])", {"k", "m", "t"}},
      {"not json", {"Unknown", "not json", ""}},
      {R"({"kind":"k","message":"m"})", {"Unknown", R"({"kind":"k","message":"m"})", ""}},
      {R"({"kind":"k","kind":"k","message":"m","at":"t"})",
       {"Unknown", R"({"kind":"k","kind":"k","message":"m","at":"t"})", ""}},
      {R"({"kind":1,"message":"m","at":"t"})",
       {"Unknown", R"({"kind":1,"message":"m","at":"t"})", ""}},
      {R"({"kind":"k","message":"m","at":"t"} x)",
       {"Unknown", R"({"kind":"k","message":"m","at":"t"} x)", ""}},
      {R"(["k","m"])", {"Unknown", R"(["k","m"])", ""}},
      {R"(["k","m","t","u"])", {"Unknown", R"(["k","m","t","u"])", ""}},
      {"", {"Unknown", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_last_error(c.text), c.want) << c.text;
}

TEST(SyncStatusRead, FreshInstallation) {
  testing::TempDir dir;
  // The test creates neither the data folder nor the file, so the existence check below shows that
  // a Db and one status read are enough to get a database.
  db::Db db(dir / "data" / "garmin.db");
  // Not running: the progress passed in is not reported.
  auto status = read_sync_status(db, false, SyncProgress{SyncPhase::Days, 3, 9});
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_TRUE(std::filesystem::exists(db.path()));
  // Comparing the whole text also pins the key order and the difference between null and 0:
  // unknown times and days are null, while counts start at 0. The path is pasted in as it is, so
  // it must hold no character that JSON escapes.
  EXPECT_EQ(json_text(to_json(*status)),
            R"({"running":false,"progress":null,"firstSyncCompletedAt":null,"lastSuccessAt":null,)"
            R"("lastAttemptAt":null,"lastError":null,"provisionalDays":0,"rowCounts":)"
            R"({"dailySummary":0,"sleep":0,"restingHr":0,"hrv":0,"activities":0,"activityLaps":0},)"
            R"("oldestDay":null,"newestDay":null,"dbPath":")" +
                db.path().string() + R"("})");
}

TEST(SyncStatusRead, StoredValuesUnchanged) {
  testing::TempDir dir;
  db::Db db(dir / "garmin.db");
  {
    // This connection lives only in the inner block, so it is gone before the status is read.
    auto c = testing::create_db(db.path());
    testing::fill_sample_data(c);
    testing::insert_sync_day(c, "2024-03-08", "provisional");
    // The time has a space and a +01:00 offset, so a read that reformatted it or converted it to
    // UTC would fail the comparison below.
    ASSERT_TRUE(db::set_state(c, db::kLastAttemptStartedAt, "2024-03-08 06:00:00+01:00", "x"));
    // The extra key shows that lastError is written out from its three parsed fields: "more" is
    // accepted on reading but is absent from the JSON below.
    ASSERT_TRUE(db::set_state(c, db::kLastError,
                              R"({"kind":"Http","message":"m","at":"t","more":1})", "t"));
  }
  // With running set to true the given progress is reported, and a total that is not known yet
  // becomes null instead of 0.
  auto status = read_sync_status(db, true, SyncProgress{SyncPhase::Activities, 2, std::nullopt});
  ASSERT_TRUE(status) << status.error().display();
  auto j = to_json(*status);
  EXPECT_EQ(json_text(j["progress"]), R"({"phase":"activities","done":2,"total":null})");
  EXPECT_EQ(j["lastAttemptAt"], "2024-03-08 06:00:00+01:00");
  EXPECT_EQ(json_text(j["lastError"]), R"({"kind":"Http","message":"m","at":"t"})");
  EXPECT_EQ(j["provisionalDays"], 2);
  EXPECT_EQ(
      json_text(j["rowCounts"]),
      R"({"dailySummary":3,"sleep":3,"restingHr":3,"hrv":3,"activities":3,"activityLaps":3})");
  EXPECT_EQ(j["oldestDay"], "2024-03-05");
  EXPECT_EQ(j["newestDay"], "2024-03-08");
  EXPECT_TRUE(j["firstSyncCompletedAt"].is_string());
  EXPECT_TRUE(j["lastSuccessAt"].is_string());

  // A running sync before its first report has no progress.
  auto early = read_sync_status(db, true, std::nullopt);
  ASSERT_TRUE(early);
  EXPECT_TRUE(to_json(*early)["progress"].is_null());
}

TEST(SyncStatusRead, DatabaseFailureIsTheResult) {
  testing::TempDir dir;
  db::Db db(dir / "garmin.db");
  {
    auto c = testing::create_db(db.path());
    // With one counted table gone, the read must return the database error as its result, not a
    // status with a missing or zero count.
    testing::exec(c, "DROP TABLE hrv");
  }
  auto status = read_sync_status(db, false, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), AppError::Kind::Database);
}

// Status reads racing the writer's creation of a fresh database all see the
// migrated schema.
TEST(SyncStatusRead, ConcurrentReadsOfAFreshDatabase) {
  // The race exists only while the file is being created, so each round starts with a new folder
  // and database.
  for (int round = 0; round < 20; ++round) {
    testing::TempDir dir;
    db::Db db(dir / "garmin.db");
    std::atomic<int> failures{0};
    {
      // A jthread joins when destroyed, so leaving this block waits for the writer and the six
      // readers. The counter and the Db are declared outside it and therefore outlive the threads
      // that refer to them.
      std::vector<std::jthread> readers;
      readers.emplace_back([&] {
        Status s = db.with_writer([](db::Connection& c) { return c.exec("SELECT 1"); });
        failures += !s.ok();
      });
      for (int i = 0; i < 6; ++i) {
        readers.emplace_back([&] {
          auto status = read_sync_status(db, false, std::nullopt);
          if (!status) ADD_FAILURE() << status.error().display();
          failures += !status.ok();
        });
      }
    }
    ASSERT_EQ(failures.load(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace korvane::sync
