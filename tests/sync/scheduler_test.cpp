// The scheduler's due rule over stored bookkeeping, and its timer grid.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "sync/log.h"
#include "sync/sync_manager.h"
#include "sync_stack.h"
#include "sync_test_support.h"

namespace korvane::sync {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

garmin::StoredTokens tokens() {
  garmin::StoredTokens t;
  t.access_token = "a";
  t.refresh_token = "r";
  t.client_id = "c";
  // Five hours before kNoon (18000 s), yet cases below are due with these tokens: having stored
  // tokens counts as signed in, even when the access token has expired.
  t.expires_at = {1772348400, 0};
  return t;
}

// 2026-03-01T12:00:00Z
constexpr garmin::UtcInstant kNoon{1772366400, 0};

// A tick is due when tokens are stored, no run is active, the first sync has a readable time, and
// the later of last success and last attempt is at least six hours old. With neither of those two
// stored, it is due at once.
TEST(SchedulerDue, Table) {
  struct Case {
    const char* name;
    bool signed_in = true;
    bool running = false;
    // Empty means that the key is not stored. An unreadable success time is ignored, so the
    // attempt decides; an unreadable first sync counts as not done.
    std::optional<std::string> first_sync, last_success, last_attempt;
    // Fractions count, so 5 h 59 min 59.5 s is too soon while exactly six hours is due. Offsets
    // count too: 07:00+01:00 is 06:00Z, exactly six hours before noon. A future attempt blocks the
    // run.
    bool due;
  } cases[] = {
      {"no first sync", true, false, std::nullopt, std::nullopt, std::nullopt, false},
      {"signed out", false, false, "2026-03-01T06:00:00Z", "2026-03-01T06:00:00Z",
       "2026-03-01T06:00:00Z", false},
      {"running", true, true, "2026-03-01T06:00:00Z", "2026-02-01T06:00:00Z",
       "2026-02-01T06:00:00Z", false},
      {"exactly six hours", true, false, "2026-03-01T06:00:00Z", "2026-03-01T06:00:00Z",
       "2026-03-01T06:00:00Z", true},
      {"one second short", true, false, "2026-03-01T06:00:00Z", "2026-03-01T06:00:01Z",
       "2026-03-01T06:00:00Z", false},
      {"half a second short", true, false, "2026-03-01T06:00:00Z", "2026-03-01T06:00:00.5Z",
       "2026-03-01T06:00:00Z", false},
      {"attempt 7 h ago, success 5 h ago", true, false, "2026-02-01T06:00:00Z",
       "2026-03-01T07:00:00Z", "2026-03-01T05:00:00Z", false},
      {"attempt failed 7 h ago, success 2 days ago", true, false, "2026-02-01T06:00:00Z",
       "2026-02-27T12:00:00Z", "2026-03-01T05:00:00Z", true},
      {"success unparsable", true, false, "2026-02-01T06:00:00Z", "soon", "2026-03-01T05:00:00Z",
       true},
      {"first sync unparsable", true, false, "done", std::nullopt, std::nullopt, false},
      {"offset and space", true, false, "2026-02-01 06:00:00+01:00", "2026-03-01 07:00:00+01:00",
       std::nullopt, true},
      {"attempt in the future", true, false, "2026-02-01T06:00:00Z", std::nullopt,
       "2026-03-02T06:00:00Z", false},
      {"only first sync", true, false, "2026-03-01T11:59:00Z", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, so keys stored by one case cannot reach a later one that
    // leaves them out.
    testing::TempDir dir;
    db::Db db(dir / "garmin.db");
    ASSERT_TRUE(db.with_writer([&](db::Connection& conn) -> Status {
      for (auto [key, value] : {std::pair{db::kFirstSyncCompletedAt, c.first_sync},
                                std::pair{db::kLastSuccessAt, c.last_success},
                                std::pair{db::kLastAttemptStartedAt, c.last_attempt}}) {
        if (!value) continue;
        if (Status s = db::set_state(conn, key, *value, *value); !s) return s;
      }
      return {};
    }));
    testing::FixedTokenStore store(c.signed_in ? std::optional(tokens()) : std::nullopt);
    auto due = SyncManager::scheduler_due(db, store, c.running, kNoon);
    ASSERT_TRUE(due) << due.error().display();
    EXPECT_EQ(*due, c.due);
    // Tokens are loaded exactly once per check, even where a running sync or a missing first sync
    // already settles the answer.
    EXPECT_EQ(store.loads(), 1);
  }
}

TEST(SchedulerDue, SignedOutStillCreatesTheDatabaseAndErrorsPassThrough) {
  testing::TempDir dir;
  // The "sub" directory does not exist yet, so it has to be created along with the database file.
  db::Db db(dir / "sub" / "garmin.db");
  testing::FixedTokenStore store;
  auto due = SyncManager::scheduler_due(db, store, false, kNoon);
  ASSERT_TRUE(due);
  // Being signed out is a normal answer of false, not an error.
  EXPECT_FALSE(*due);
  EXPECT_TRUE(std::filesystem::exists(db.path()));

  // A store that cannot be read differs from an empty one: its error reaches the caller unchanged
  // and is not taken for signed out.
  store.fail_loads(AppError::keychain("locked"));
  due = SyncManager::scheduler_due(db, store, false, kNoon);
  ASSERT_FALSE(due);
  EXPECT_EQ(due.error(), AppError::keychain("locked"));
}

// The result is the first grid point strictly after now, and at least one period past the old
// deadline. With deadline 900 and now 4000, the points 1800, 2700 and 3600 are gone, so 4500 is
// next. Waking early at 1000 for 1800 still gives 2700, so no point is used twice.
TEST(SchedulerTimer, MissedTicksAreSkipped) {
  using std::chrono::steady_clock;
  const steady_clock::time_point t0{};
  const auto p = seconds(900);
  struct Case {
    seconds deadline, now, next;
  } cases[] = {
      {seconds(0), seconds(0), seconds(900)},         // on time
      {seconds(900), seconds(901), seconds(1800)},    // a little late
      {seconds(900), seconds(2700), seconds(3600)},   // exactly two periods late
      {seconds(900), seconds(4000), seconds(4500)},   // slept through three ticks
      {seconds(1800), seconds(1000), seconds(2700)},  // early wake-up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_deadline(t0 + c.deadline, t0 + c.now, p), t0 + c.next)
        << c.deadline.count() << " " << c.now.count();
  }
}

// The loop: the first tick at once, then the next point of the 900 s grid;
// a tick that overran two grid points is followed by one at once and then
// the grid again.
TEST(SchedulerLoop, TicksOnTheGridAndSkipsMissedTicks) {
  struct Case {
    const char* name;
    std::chrono::seconds first_tick_takes;
    int ticks_before_sleeping;
    // In the overrun case the first tick ends at 2000, past the deadline of 900, so the second
    // tick runs without a sleep. The next grid point after 2000 is 2700, which leaves 700 s.
    std::chrono::seconds first_sleep;
  } cases[] = {
      {"on time", seconds(0), 1, seconds(900)},
      {"overran two ticks", seconds(2000), 2, seconds(700)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SyncStack stack;
    std::atomic<int> ticks{0};
    // A tick loads the tokens once, so this hook counts ticks. It also moves the fake clock during
    // the first one, as if that tick had taken long.
    stack.tokens->on_load([&] {
      if (ticks++ == 0) stack.time.clock->advance(c.first_tick_takes);
    });
    // Paused before the start, so the scheduler stops in its first sleep and the counts below are
    // read while it is still.
    stack.time.sleeper->pause();
    stack.manager->start_scheduler();
    ASSERT_TRUE(stack.time.sleeper->wait_until_sleeping());
    EXPECT_EQ(ticks.load(), c.ticks_before_sleeping);
    EXPECT_EQ(stack.time.sleeper->sleeps(), std::vector<std::chrono::nanoseconds>{c.first_sleep});
    stack.manager->shutdown();  // wakes the sleeping scheduler
    stack.manager.reset();
    EXPECT_EQ(stack.events->count(kSyncStartedEvent), 0u);  // no first sync: never due
  }
}

TEST(SchedulerLoop, APeriodThatIsNotPositiveIsRefused) {
  for (auto period : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-1)}) {
    testing::SyncStack stack;
    // The refusal is reported through the return value, and the absence of token loads shows that
    // not even the immediate first tick ran.
    EXPECT_FALSE(stack.manager->start_scheduler(period));
    EXPECT_EQ(stack.tokens->loads(), 0);  // no tick ran
    stack.time.sleeper->pause();
    // A refused period leaves the manager usable: a valid start afterwards works and ticks once
    // before sleeping.
    EXPECT_TRUE(stack.manager->start_scheduler(std::chrono::hours(1)));
    ASSERT_TRUE(stack.time.sleeper->wait_until_sleeping());
    EXPECT_EQ(stack.tokens->loads(), 1);
    stack.manager->shutdown();
  }
}

TEST(SchedulerLoop, ADueTickStartsARun) {
  testing::SyncStack stack;
  stack.fill(0);
  auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  // Added before the scheduler starts, so the first tick is captured and the sink list does not
  // change while that thread logs.
  manager_log()->sinks().push_back(ring);
  // First sync is done and no success or attempt is stored, so the very first tick is due.
  ASSERT_TRUE(stack.services.db->with_writer([](db::Connection& c) {
    return db::set_state(c, db::kFirstSyncCompletedAt, "2026-02-01T06:00:00Z", "x");
  }));
  stack.time.sleeper->pause();
  stack.manager->start_scheduler();
  // Waits for the run to start before shutting down; otherwise the shutdown could come before the
  // event.
  ASSERT_TRUE(stack.events->wait_for(kSyncStartedEvent, 1));
  ASSERT_TRUE(stack.time.sleeper->wait_until_sleeping());
  stack.manager->shutdown();
  stack.manager.reset();
  // Removed after the manager is gone, since the logger is shared and would carry this sink into
  // later tests.
  manager_log()->sinks().pop_back();
  auto lines = ring->last_formatted();
  ASSERT_FALSE(lines.empty());
  // The tick line must come first, ahead of anything the run it starts writes to this log.
  EXPECT_NE(lines[0].find(
                "sync scheduler tick: due=true signed_in=true running=false first_sync_done=true"),
            std::string::npos)
      << lines[0];
  // One tick ran before the sleep, so there is one run and no second start.
  EXPECT_EQ(stack.events->count(kSyncStartedEvent), 1u);
}

}  // namespace
}  // namespace korvane::sync
