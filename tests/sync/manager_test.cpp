// The SyncManager's run lifecycle against the fake Garmin server: one run at
// a time, holds, stopping, cancellation, account mismatch, failures and
// their bookkeeping, and a run that dies without finishing.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "base/json_text.h"
#include "db/sync_state.h"
#include "sync_stack.h"

namespace korvane::sync {
namespace {

using testing::scalar;
using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// One request of this kind is made per day of the window in these tests, so counting them tells
// how many days a run began.
constexpr const char* kHrvPath = "/hrv-service/hrv/*";

// An empty optional means the key is not in sync_state, so EXPECT_FALSE(state(...)) checks that a
// value was never written or has been cleared again.
std::optional<std::string> state(db::Connection& c, const char* key) {
  return db::get_state(c, key).value();
}

// Requests made to the Connect API (everything but the token service).
size_t api_requests(testing::FakeGarmin& fake) {
  return fake.requests().size() - fake.count(testing::FakeGarmin::kTokenPath);
}

// A run walks the window from the newest day back: 2026-03-01, then 2026-02-28. Holding a request
// of the second day parks the run there, so it cannot end while the eight threads call start.
// Without the hold, a late start could meet an ended run and rightly begin another, and the counts
// of one would not be reliable.
TEST(SyncManagerRuns, ConcurrentStartsMakeOneRun) {
  testing::SyncStack stack;
  stack.fill(3);
  testing::HeldRequest held = stack.fake.hold_next("/hrv-service/hrv/2026-02-28");

  std::vector<std::jthread> starters;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    starters.emplace_back([&] {
      auto s = stack.manager->start();
      if (!s) ADD_FAILURE() << s.error().display();
      // Adds 1 for each start that returned a status. A start that finds a run going is not an
      // error, so all eight must count.
      ok += s.ok();
    });
  }
  starters.clear();  // joins
  EXPECT_EQ(ok.load(), 8);
  ASSERT_TRUE(held.wait_until_held());
  EXPECT_EQ(stack.events->count(kSyncStartedEvent), 1u);

  // While running: the status has the progress of the first day, without it.
  auto status = stack.manager->start();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->running);
  // The run is parked inside its second day, so one day of the 365 is done. The ninth start, made
  // just above, returns this status and emits no second started event.
  EXPECT_EQ(json_text(to_json(*status)["progress"]), R"({"phase":"days","done":1,"total":365})");
  EXPECT_EQ(stack.events->count(kSyncStartedEvent), 1u);

  held.release();
  ASSERT_TRUE(stack.events->wait_for(kSyncFinishedEvent, 1));
  // The finished event comes from the run itself, before the run has wholly ended. Without this
  // wait, the check below that running is false could see the run's last moments.
  stack.wait_idle();
  EXPECT_EQ(stack.events->count(kSyncFinishedEvent), 1u);
  EXPECT_EQ(stack.fake.count(testing::FakeGarmin::kProfilePath), 1u);
  status = stack.manager->status();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->running);
  EXPECT_FALSE(status->progress);

  // An ended run is replaced by the next start.
  EXPECT_EQ(json_text(stack.run_to_end()), R"({"ok":true})");
  EXPECT_EQ(stack.events->count(kSyncStartedEvent), 2u);
}

// A start is refused in two ways. A hold or a shutdown gives a good status with running false, and
// missing or unreadable tokens give an error. Either way no event is emitted and no request is
// made.
TEST(SyncManagerRuns, RefusedStarts) {
  struct Case {
    const char* name;
    bool hold = false;
    bool shutdown = false;
    bool signed_out = false;
    std::optional<AppError> load_error;
    std::optional<AppError> want_error;
    // With a hold or a shutdown the refusal comes before the token store is read, so 0 loads are
    // expected. The two token cases need one load to find out.
    int want_loads = 0;
  } cases[] = {
      {"hold", true, false, false, std::nullopt, std::nullopt, 0},
      {"stopping", false, true, false, std::nullopt, std::nullopt, 0},
      {"no tokens", false, false, true, std::nullopt, AppError::not_signed_in(), 1},
      {"keychain", false, false, false, AppError::keychain("locked"), AppError::keychain("locked"),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SyncStack stack;
    // Declared outside the if so that the hold is still in force when start is called, and after
    // the stack so that it is released before the stack's manager is destroyed.
    std::optional<SyncHold> hold;
    if (c.hold) hold.emplace(stack.manager->hold());
    if (c.shutdown) stack.manager->shutdown();
    if (c.signed_out) stack.tokens->set(std::nullopt);
    if (c.load_error) stack.tokens->fail_loads(c.load_error);

    auto status = stack.manager->start();
    if (c.want_error) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), *c.want_error);
    } else {
      ASSERT_TRUE(status) << status.error().display();
      EXPECT_FALSE(status->running);
    }
    EXPECT_EQ(stack.tokens->loads(), c.want_loads);
    EXPECT_TRUE(stack.events->events().empty());
    EXPECT_FALSE(stack.manager->is_running());
    EXPECT_TRUE(stack.fake.requests().empty());
    stack.manager->cancel_and_wait();  // no run: returns at once
  }
}

// A token read that blocks (a locked keyring showing its unlock prompt)
// holds no lock that shutdown, status or hold take; what happened meanwhile
// refuses the start once the read returns.
TEST(SyncManagerRuns, ATokenReadBlocksNoLockAndWhatHappenedMeanwhileRefusesTheStart) {
  struct Case {
    const char* name;
    std::function<void(SyncManager&)> meanwhile;
  } cases[] = {
      {"shutdown", [](SyncManager& m) { m.shutdown(); }},
      {"a hold taken and released", [](SyncManager& m) { (void)m.hold(); }},
      {"status", [](SyncManager& m) { ASSERT_TRUE(m.status()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SyncStack stack;
    // in_load tells the test that start has reached the token read, and release lets that read
    // return. Between the two, the start is known to be blocked inside load.
    std::promise<void> in_load, release;
    std::shared_future<void> released = release.get_future().share();
    // The hook runs on every load, but only the first may block and signal. A later load, such as
    // one made by the run in the status case, would otherwise call set_value a second time, which
    // throws.
    std::atomic<bool> first{true};
    stack.tokens->on_load([&] {
      if (first.exchange(false)) {
        in_load.set_value();
        released.wait();
      }
    });
    // On a thread of its own, because start does not return until the token read does.
    auto start = std::async(std::launch::async, [&] { return stack.manager->start(); });
    ASSERT_EQ(in_load.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto other = std::async(std::launch::async, [&] { c.meanwhile(*stack.manager); });
    // The ten seconds bound the check: a call stuck behind a lock held across the token read shows
    // up as a failed expectation rather than a test that hangs.
    const bool blocked = other.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    // Released before anything is checked, so that both threads can end even when the other call
    // was blocked. The futures of std::async wait for their threads when they are destroyed.
    release.set_value();
    other.wait();
    EXPECT_FALSE(blocked) << "blocked behind the token read";
    auto status = start.get();
    ASSERT_TRUE(status) << status.error().display();
    // Compared as a string_view to match the text; comparing the two const char pointers would
    // compare addresses.
    if (std::string_view(c.name) == "status") {
      // Nothing refused it: the run starts as usual.
      ASSERT_TRUE(stack.events->wait_for(kSyncFinishedEvent, 1));
      EXPECT_EQ(stack.events->count(kSyncStartedEvent), 1u);
    } else {
      // The hold of the second case has already been released when the read returns, yet the start
      // is still refused. So it is not enough for start to look at whether a hold exists now; it
      // must notice that one was taken meanwhile.
      EXPECT_FALSE(status->running);
      EXPECT_TRUE(stack.events->events().empty());
      EXPECT_TRUE(stack.fake.requests().empty());
    }
    // The load hook refers to locals declared after the stack, which are destroyed before it. The
    // run must have ended by then, or a late load would use them after their end.
    stack.wait_idle();
  }
}

// A cancel aborts the day's request in flight: the days before it are
// stored, nothing of that day is, and no request follows.
TEST(SyncManagerRuns, CancelDuringADayAbortsItsRequestAndStoresTheDaysBefore) {
  testing::SyncStack stack;
  stack.fill(3);
  // The third day of the run, after 2026-03-01 and 2026-02-28, which explains the two stored days
  // and two progress events expected below.
  testing::HeldRequest held = stack.fake.hold_next("/hrv-service/hrv/2026-02-27");
  ASSERT_TRUE(stack.manager->start());
  ASSERT_TRUE(held.wait_until_held());

  // On another thread so that a cancel which waits for the held reply fails the timed check. The
  // request is released after that check and before the wait, so such a cancel can still end.
  auto cancelled = std::async(std::launch::async, [&] { stack.manager->cancel_and_wait(); });
  // Returns without the held request being answered.
  const bool at_once = cancelled.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  held.release();
  cancelled.wait();
  EXPECT_TRUE(at_once) << "the cancel waited for the request in flight";

  EXPECT_FALSE(stack.manager->is_running());
  auto finished = stack.events->named(kSyncFinishedEvent);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(json_text(finished[0].payload),
            R"({"ok":false,"error":{"kind":"Cancelled","message":"Cancelled"}})");
  auto progress = stack.events->named(kSyncProgressEvent);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress.back().payload["day"], "2026-02-28");
  // Two for the stored days and one for the day whose request was aborted.
  EXPECT_EQ(stack.fake.count(kHrvPath), 3u);  // no fourth day was started

  auto c = stack.open();
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 2);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM hrv"), 2);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM daily_summary WHERE day = '2026-02-27'"), 0);
  EXPECT_TRUE(state(c, db::kLastAttemptFinishedAt));
  // A cancel closes the attempt, so its finish time is written, but it is not kept as an error and
  // does not count as a success.
  EXPECT_FALSE(state(c, db::kLastError));
  EXPECT_FALSE(state(c, db::kLastSuccessAt));
  EXPECT_FALSE(state(c, db::kActivitiesSyncedAt));
}

// The stored owner is compared with the profile before any day is fetched. Here the database
// already belongs to 777, while the fake's account has another id.
TEST(SyncManagerRuns, AccountMismatchWritesNothing) {
  testing::SyncStack stack;
  stack.fill(3);
  {
    // The inner block closes this connection before the run starts.
    auto c = stack.open();
    ASSERT_TRUE(db::set_state(c, db::kOwnerProfileId, "777", "2026-01-01T00:00:00Z"));
  }
  Json finished = stack.run_to_end();
  EXPECT_EQ(json_text(finished), R"({"ok":false,"error":{"kind":"AccountMismatch",)"
                                 R"("message":"Synced data belongs to another Garmin account"}})");
  EXPECT_EQ(api_requests(stack.fake), 1u);  // the profile only
  EXPECT_EQ(stack.events->count(kSyncProgressEvent), 0u);
  auto c = stack.open();
  // The one row is the owner written above. Even the attempt times and the error are left out,
  // since this database belongs to the other account.
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_state"), 1);
  EXPECT_EQ(state(c, db::kOwnerProfileId), "777");
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 0);
}

// A reply nested far deeper than any real one (20,000 levels, which the
// recursive walks over a parsed value could not survive) is refused as
// malformed before anything stores or writes it, and the run records that.
TEST(SyncManagerRuns, ADeeplyNestedReplyIsMalformedAndRecorded) {
  testing::SyncStack stack;
  stack.fill(3);
  const int depth = 20000;
  std::string body = R"({"hrvSummary":{"calendarDate":"2026-03-01","lastNightAvg":50},"deep":)";
  // The brackets balance, so the body is well-formed JSON and its depth is the one reason to
  // refuse it. It answers a request of the first day, so no earlier day is stored.
  body += std::string(depth, '[') + std::string(depth, ']') + "}";
  stack.fake.script("/hrv-service/hrv/2026-03-01", {testing::FakeReply::text(200, body)});
  Json finished = stack.run_to_end();
  EXPECT_EQ(json_text(finished), R"({"ok":false,"error":{"kind":"Http",)"
                                 R"("message":"Network error: response was malformed"}})");
  auto c = stack.open();
  EXPECT_EQ(state(c, db::kLastError),
            R"({"kind":"Http","message":"Network error: response was malformed",)"
            R"("at":"2026-03-01T06:00:00Z"})");
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM hrv"), 0);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 0);
}

// The session changes hands while the run waits on a day's request (the
// first account's session ended, a second account signed in): the run ends
// with AccountMismatch before writing anything of the second account, and
// records the failed attempt.
TEST(SyncManagerRuns, AnotherAccountSigningInDuringTheRunIsAMismatch) {
  testing::SyncStack stack;
  stack.fill(3);
  // Held on the second day: the first account has by then been recorded as the owner and has one
  // day stored, and the switch happens at a known point of the run.
  testing::HeldRequest held = stack.fake.hold_next("/hrv-service/hrv/2026-02-28");
  ASSERT_TRUE(stack.manager->start());
  ASSERT_TRUE(held.wait_until_held());
  // The new profile, the new tokens and the forgotten profile must all be in place before the
  // release below. The run then meets the second account as a whole, not a mix of the two.
  stack.fake.set_profile(
      Json{{"displayName", "someone"}, {"profileId", 99000001}, {"fullName", "Someone Else"}});
  // Valid for one day from the fixed clock's now, so the run does not end because of expired
  // tokens instead of the mismatch.
  stack.tokens->set(stack.fake.issue_tokens(
      garmin::add_seconds(stack.time.clock->utc_now(), 86400).value(), "OTHER_CLIENT"));
  stack.services.api->forget_profile();
  held.release();
  ASSERT_TRUE(stack.events->wait_for(kSyncFinishedEvent, 1));
  stack.wait_idle();

  EXPECT_EQ(json_text(stack.events->named(kSyncFinishedEvent).back().payload),
            R"({"ok":false,"error":{"kind":"AccountMismatch",)"
            R"("message":"Synced data belongs to another Garmin account"}})");
  auto c = stack.open();
  EXPECT_EQ(state(c, db::kOwnerProfileId), "82345001");
  // Only the day fetched before the switch is stored.
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 1);
  // The reply that was held belongs to this day. It arrives after the switch, so the day is given
  // up whole.
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM hrv WHERE day = '2026-02-28'"), 0);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM activities"), 0);
  // Unlike a mismatch found at the start, this one is recorded: the database belongs to the
  // account that began the run.
  EXPECT_EQ(state(c, db::kLastError),
            R"({"kind":"AccountMismatch","message":"Synced data belongs to another Garmin )"
            R"(account","at":"2026-03-01T06:00:00Z"})");
  EXPECT_TRUE(state(c, db::kLastAttemptFinishedAt));
  EXPECT_FALSE(state(c, db::kLastSuccessAt));
  // No request of the second account asked for its days.
  for (const auto& r : stack.fake.requests_to("/usersummary-service/*"))
    EXPECT_EQ(r.path.find("someone"), std::string::npos) << r.path;
}

// The profile comes first in a run, so a missing id ends it before any day is asked for and no
// fixture days are needed. The attempt is still recorded, but no owner is.
TEST(SyncManagerRuns, ProfileWithoutIdIsRecorded) {
  testing::SyncStack stack;
  stack.fake.set_profile(Json{{"displayName", "runner"}, {"profileId", nullptr}});
  Json finished = stack.run_to_end();
  EXPECT_EQ(json_text(finished),
            R"({"ok":false,"error":{"kind":"Http",)"
            R"("message":"Network error: profile response has no profileId"}})");
  auto c = stack.open();
  EXPECT_EQ(state(c, db::kLastError),
            R"({"kind":"Http","message":"Network error: profile response has no profileId",)"
            R"("at":"2026-03-01T06:00:00Z"})");
  // Start and finish are equal because the fake clock does not move by itself.
  EXPECT_EQ(state(c, db::kLastAttemptStartedAt), "2026-03-01T06:00:00Z");
  EXPECT_EQ(state(c, db::kLastAttemptFinishedAt), "2026-03-01T06:00:00Z");
  EXPECT_FALSE(state(c, db::kOwnerProfileId));
}

// Counting back from 2026-03-01 as day 1, 2026-02-28 is day 2 and 2026-02-20 is day 10. Each day
// is committed on its own, so the nine before it survive the failure.
TEST(SyncManagerRuns, FailureOnTheTenthDayKeepsNineThenSuccessClearsTheError) {
  testing::SyncStack stack;
  stack.fill(3);
  // Scripted for every request, since a single 500 would be overcome by a retry.
  stack.fake.script_always("/hrv-service/hrv/2026-02-20", testing::FakeReply::empty(500));

  Json finished = stack.run_to_end();
  EXPECT_EQ(json_text(finished), R"({"ok":false,"error":{"kind":"Garmin",)"
                                 R"("message":"Garmin returned 500: Internal Server Error"}})");
  // The first try and three retries make four.
  EXPECT_EQ(stack.fake.count("/hrv-service/hrv/2026-02-20"), 4u);  // three retries
  {
    auto c = stack.open();
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 9);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM daily_summary"), 9);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days WHERE day = '2026-02-20'"), 0);
    EXPECT_EQ(state(c, db::kLastError),
              R"({"kind":"Garmin","message":"Garmin returned 500: Internal Server Error",)"
              R"("at":"2026-03-01T06:00:00Z"})");
    EXPECT_FALSE(state(c, db::kLastSuccessAt));
    EXPECT_FALSE(state(c, db::kActivitiesSyncedAt));
  }
  auto status = stack.manager->status();
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->last_error);
  EXPECT_EQ(status->last_error->kind, "Garmin");

  stack.fake.clear_scripts();
  // Moves the time to 06:01, so the success time below can be told from the failed attempt's
  // 06:00.
  stack.time.clock->advance(std::chrono::minutes(1));
  EXPECT_EQ(json_text(stack.run_to_end()), R"({"ok":true})");
  auto c = stack.open();
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days"), 365);
  EXPECT_FALSE(state(c, db::kLastError));
  EXPECT_EQ(state(c, db::kLastSuccessAt), "2026-03-01T06:01:00Z");
}

// The daily phase and the activities phase succeed or fail separately, so a last success and a
// last error can stand side by side. The first sync counts as completed only when the activities
// are done too.
TEST(SyncManagerRuns, ActivitiesFailureIsRecordedAfterADailySuccess) {
  testing::SyncStack stack;
  stack.fill(60);
  // The good entry comes before the one without an id and stays stored, which gives the one
  // activity expected below.
  stack.fake.set_activities({Json{{"activityId", 1}, {"startTimeLocal", "2026-03-01 07:00:00"}},
                             Json{{"activityName", "no id"}}});
  Json finished = stack.run_to_end();
  EXPECT_EQ(json_text(finished),
            R"({"ok":false,"error":{"kind":"Http",)"
            R"("message":"Network error: activity list entry has no activityId"}})");
  auto c = stack.open();
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM activities"), 1);
  EXPECT_TRUE(state(c, db::kLastSuccessAt));  // the daily phase succeeded
  EXPECT_TRUE(state(c, db::kLastError));
  EXPECT_FALSE(state(c, db::kActivitiesSyncedAt));
  EXPECT_FALSE(state(c, db::kFirstSyncCompletedAt));
}

// A statement that fails inside a day's or an activity's transaction rolls
// the whole of it back; the failure is recorded, and the writer connection
// is left usable (the bookkeeping after the failure is committed).
TEST(SyncManagerRuns, AFailedTransactionIsRolledBackAsAWhole) {
  struct Case {
    const char* name;
    const char* trigger;
    int64_t days, summaries, activities, laps;
    bool daily_success;
  } cases[] = {
      {"a day", "BEFORE INSERT ON hrv WHEN NEW.day = '2026-02-27'", 2, 2, 0, 0, false},
      {"an activity", "BEFORE INSERT ON activity_laps WHEN NEW.activity_id = '21000000001'", 365,
       365, 2, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SyncStack stack;
    stack.fill(3);
    {
      auto conn = stack.open();
      // A plain trigger is part of the database file, so the engine's connection meets it too; a
      // TEMP one would be seen by this connection alone. ABORT undoes the failing statement but
      // leaves the transaction open, so the rows written before it vanish only if the engine rolls
      // back.
      ASSERT_TRUE(conn.exec(std::string("CREATE TRIGGER refuse ") + c.trigger +
                            " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    Json finished = stack.run_to_end();
    EXPECT_EQ(json_text(finished),
              R"({"ok":false,"error":{"kind":"Database","message":"Database error: refused"}})");
    auto conn = stack.open();
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM sync_days"), c.days);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM daily_summary"), c.summaries);
    // The comparison gives 1 when the day was stored and 0 when it was refused: 2 > 2 is false,
    // 365 > 2 is true.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM sleep WHERE day = '2026-02-27'"),
              int64_t{c.days > 2});
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM activities"), c.activities);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM activity_laps"), c.laps);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM activities WHERE activity_id = '21000000001'"), 0);
    auto last_error = state(conn, db::kLastError);
    ASSERT_TRUE(last_error);
    EXPECT_NE(last_error->find(R"("message":"Database error: refused")"), std::string::npos);
    EXPECT_TRUE(state(conn, db::kLastAttemptFinishedAt));
    EXPECT_EQ(state(conn, db::kLastSuccessAt).has_value(), c.daily_success);
  }
}

// A sink that fails to deliver "auth://expired" (after recording it).
class FailingExpirySink final : public EventSink {
 public:
  explicit FailingExpirySink(std::shared_ptr<testing::RecordingSink> inner)
      : inner_(std::move(inner)) {}
  void emit(std::string_view event, const Json& payload) override {
    inner_->emit(event, payload);
    if (event == kAuthExpiredEvent) throw std::runtime_error("no window");
  }

 private:
  // Shared with the stack, so the test can read through stack.events what this sink was given.
  std::shared_ptr<testing::RecordingSink> inner_;
};

// Garmin refuses the tokens and the refresh during a run: the session ends
// ("auth://expired", tokens cleared) and the run fails with Garmin's answer
// and its bookkeeping, even when the expiry event cannot be delivered.
TEST(SyncManagerRuns, ASessionEndingDuringARunIsRecorded) {
  testing::SyncStack stack;
  stack.fill(3);
  stack.fake.revoke_access_tokens();
  stack.fake.revoke_refresh_tokens();
  // A copy, so the sink is replaced for the manager below and not for the stack's own.
  auto services = stack.services;
  services.events = std::make_shared<FailingExpirySink>(stack.events);
  SyncManager manager(services);
  ASSERT_TRUE(manager.start());
  ASSERT_TRUE(stack.events->wait_for(kSyncFinishedEvent, 1));
  // The run has already reported its end, so this just waits for the rest of it. stack.wait_idle()
  // would look at the stack's manager, which has no run here.
  manager.cancel_and_wait();

  EXPECT_EQ(stack.events->count(kAuthExpiredEvent), 1u);
  Json finished = stack.events->named(kSyncFinishedEvent)[0].payload;
  EXPECT_EQ(finished["error"]["kind"], "Garmin") << json_text(finished);
  auto tokens = stack.tokens->load();
  ASSERT_TRUE(tokens);
  // The load itself succeeds and holds no tokens, which is how a cleared store differs from an
  // unreadable one.
  EXPECT_FALSE(*tokens);
  auto c = stack.open();
  auto last_error = state(c, db::kLastError);
  ASSERT_TRUE(last_error);
  EXPECT_NE(last_error->find(R"("kind":"Garmin")"), std::string::npos) << *last_error;
  EXPECT_TRUE(state(c, db::kLastAttemptFinishedAt));
}

// A clock whose local date cannot be read: the run dies before its phases.
class BrokenClock final : public garmin::Clock {
 public:
  explicit BrokenClock(std::shared_ptr<garmin::Clock> base) : base_(std::move(base)) {}
  garmin::UtcInstant utc_now() override { return base_->utc_now(); }
  std::chrono::steady_clock::time_point monotonic_now() override { return base_->monotonic_now(); }
  // The other two clock calls are passed on, so the local date is the one thing that fails. The
  // exception is not an AppError result, so it leaves the run by a path no phase handles.
  db::Date local_today() override { throw std::runtime_error("no time zone"); }

 private:
  std::shared_ptr<garmin::Clock> base_;
};

// Start still succeeds, since the exception is thrown in the run and not in the caller. The run
// must nevertheless emit one finished event, clear its progress and wake its waiters; if it did
// not wake them, cancel_and_wait would hang.
TEST(SyncManagerRuns, APanickingRunIsReportedAndReleasesWaiters) {
  testing::SyncStack stack;
  auto services = stack.services;
  services.clock = std::make_shared<BrokenClock>(stack.time.clock);
  SyncManager manager(services);
  ASSERT_TRUE(manager.start());
  manager.cancel_and_wait();
  EXPECT_FALSE(manager.is_running());
  auto finished = stack.events->named(kSyncFinishedEvent);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(json_text(finished[0].payload),
            R"({"ok":false,"error":{"kind":"Database",)"
            R"("message":"Database error: the sync task panicked"}})");
  auto status = manager.status();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->progress);
}

// The held request is released on the last line, so the finished event can arrive only if shutdown
// aborts the request. A start after that returns a good status with running false, not an error.
TEST(SyncManagerRuns, ShutdownEndsARunWaitingOnGarmin) {
  testing::SyncStack stack;
  stack.fill(3);
  testing::HeldRequest held = stack.fake.hold_next("/hrv-service/hrv/2026-03-01");
  ASSERT_TRUE(stack.manager->start());
  ASSERT_TRUE(held.wait_until_held());
  stack.manager->shutdown();  // does not wait
  ASSERT_TRUE(stack.events->wait_for(kSyncFinishedEvent, 1));
  stack.wait_idle();
  EXPECT_EQ(json_text(stack.events->named(kSyncFinishedEvent)[0].payload),
            R"({"ok":false,"error":{"kind":"Cancelled","message":"Cancelled"}})");
  // No run starts any more.
  auto status = stack.manager->start();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->running);
  EXPECT_EQ(stack.events->count(kSyncStartedEvent), 1u);
  held.release();
}

}  // namespace
}  // namespace korvane::sync
