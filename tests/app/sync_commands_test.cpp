// The sync commands through the dispatch: one run for concurrent starts,
// the signed-out error, the status of a fresh home (or of a file never
// migrated), and the events as the windows receive them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>

#include "app_rig.h"
#include "db/sqlite.h"
#include "sync/event_sink.h"

namespace korvane::app {
namespace {

using testing::AppRig;
using testing::value_of;
using Json = nlohmann::json;

// 2026-03-01 is the first day a run reports, as the progress test shows, so a run held here stays
// at its beginning.
constexpr const char* kFirstDayHrv = "/hrv-service/hrv/2026-03-01";

// The hold is set before the first start, so the run cannot end between the two calls and let the
// second one start a run of its own.
TEST(SyncCommands, TwoStartsMakeOneRunAndOneStartedEvent) {
  AppRig rig;
  rig.sign_in();
  testing::HeldRequest held = rig.fake.hold_next(kFirstDayHrv);
  testing::PendingReply first = rig.invoke("sync_now");
  testing::PendingReply second = rig.invoke("sync_now");
  ASSERT_TRUE(first.get().ok) << first.get().json;
  ASSERT_TRUE(second.get().ok) << second.get().json;
  EXPECT_TRUE(value_of(first.get())["running"].get<bool>());
  EXPECT_TRUE(value_of(second.get())["running"].get<bool>());
  ASSERT_TRUE(held.wait_until_held());
  EXPECT_EQ(rig.shell.events(sync::kSyncStartedEvent).size(), 1u);
  // "sync://started" reaches the windows before the reply that started it.
  std::vector<std::string> names = rig.shell.timeline_names();
  // At least the started event and the two replies; the event must come before both.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "sync://started");
  EXPECT_EQ(rig.shell.events(sync::kSyncStartedEvent)[0].json, "null");

  rig.stop_run(held);
  // stop_run only waits until is_running is false; the finished event is awaited separately, as it
  // may reach the timeline later.
  ASSERT_TRUE(rig.shell.wait_for_event(sync::kSyncFinishedEvent, 1));
  // Counted again after the end, to show that the second call was not put off into a later run.
  EXPECT_EQ(rig.shell.events(sync::kSyncStartedEvent).size(), 1u);
  EXPECT_EQ(rig.shell.events(sync::kSyncFinishedEvent)[0].json,
            R"({"ok":false,"error":{"kind":"Cancelled","message":"Cancelled"}})");
}

TEST(SyncCommands, ARunReportsProgressAndFinishesAsCompactJson) {
  AppRig rig;
  rig.sign_in();
  // Three days of data, 27 and 28 February and 1 March, give the 3 dailySummary rows below, while
  // progress still counts a total of 365 days.
  rig.fake.fill_sample_data("2026-02-27", "2026-03-01", 1);
  IpcReply started = rig.call("sync_now");
  ASSERT_TRUE(started.ok) << started.json;
  ASSERT_TRUE(rig.shell.wait_for_event(sync::kSyncFinishedEvent, 1, std::chrono::seconds(60)));
  EXPECT_EQ(rig.shell.events(sync::kSyncFinishedEvent)[0].json, R"({"ok":true})");
  auto progress = rig.shell.events(sync::kSyncProgressEvent);
  ASSERT_FALSE(progress.empty());
  // The newest day comes first, and done is already 1 in the first event.
  EXPECT_EQ(progress[0].json, R"({"phase":"days","done":1,"total":365,"day":"2026-03-01"})");

  IpcReply status = rig.call("sync_status");
  ASSERT_TRUE(status.ok);
  auto v = value_of(status);
  EXPECT_EQ(v["rowCounts"]["dailySummary"], 3);
  EXPECT_EQ(v["rowCounts"]["activities"], 1);
}

TEST(SyncCommands, SignedOutStartsNothing) {
  AppRig rig;
  IpcReply reply = rig.call("sync_now");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, R"({"kind":"NotSignedIn","message":"Not signed in"})");
  // No wait is needed: a started event would come before its reply, as the first test checks.
  EXPECT_TRUE(rig.shell.events(sync::kSyncStartedEvent).empty());
  EXPECT_EQ(rig.fake.requests().size(), 0u);

  // A store that cannot be read is told apart from an empty one: Keychain, not NotSignedIn.
  rig.backend->fail_reads("", "the collection is locked");
  IpcReply locked = rig.call("sync_now");
  EXPECT_EQ(value_of(locked)["kind"], "Keychain");
}

// A missing file, or one left at schema version 0 (empty after a crash
// before the first commit, or opened but never migrated), reads as a new,
// empty database.
TEST(SyncCommands, StatusOnAFreshHomeCreatesTheDatabase) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"no file", nullptr},
      {"an empty file", [](const std::filesystem::path& p) { std::ofstream{p}; }},
      {"a file at version 0",
       [](const std::filesystem::path& p) {
         auto c = db::Connection::open(p.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
         // A failed ASSERT here leaves only this lambda, and the test goes on with the check that
         // the file exists.
         ASSERT_TRUE(c);
         ASSERT_TRUE(c->exec("PRAGMA journal_mode = WAL"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppRig rig;
    ASSERT_FALSE(rig.db_exists());
    if (c.make) {
      // Neither std::ofstream nor SQLite creates missing folders.
      std::filesystem::create_directories(rig.db_path.parent_path());
      c.make(rig.db_path);
      ASSERT_TRUE(rig.db_exists());
    }
    IpcReply reply = rig.call("sync_status");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_TRUE(rig.db_exists());
    auto v = value_of(reply);
    EXPECT_FALSE(v["running"].get<bool>());
    EXPECT_TRUE(v["lastSuccessAt"].is_null());
    EXPECT_TRUE(v["lastAttemptAt"].is_null());
    EXPECT_TRUE(v["firstSyncCompletedAt"].is_null());
    EXPECT_TRUE(v["lastError"].is_null());
    // One entry for each RowCounts field. Without this check the loop below would pass on an empty
    // object.
    EXPECT_EQ(v["rowCounts"].size(), 6u);
    for (const auto& [table, count] : v["rowCounts"].items()) EXPECT_EQ(count, 0) << table;
    EXPECT_EQ(v["dbPath"], rig.db_path.string());
    // And so does a data read.
    IpcReply sleep = rig.call("get_sleep", Json{{"start", "2024-03-01"}, {"end", "2024-03-31"}});
    EXPECT_EQ(sleep.json, "[]");
  }
}

TEST(SyncCommands, AnUnreadableStatusIsADatabaseError) {
  AppRig rig;
  // SQLite cannot open a folder as a database file, so the read fails and the reply is the error,
  // with no partial status.
  std::filesystem::create_directories(rig.db_path);  // not a database
  IpcReply reply = rig.call("sync_status");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(value_of(reply)["kind"], "Database");
}

}  // namespace
}  // namespace korvane::app
