// sign_out through the dispatch: the reply table over the website-data
// outcomes and the deletion (of a linked database too), the event order, a running sync, the hold,
// and a secret store that refuses the deletion.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

#include "app_rig.h"
#include "base/json_text.h"
#include "db/open.h"
#include "db/paths.h"
#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "sync/event_sink.h"
#include "sync_stack.h"

namespace korvane::app {
namespace {

using testing::AppRig;
using testing::value_of;
using testing::WebsiteData;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

const std::string kNoWindow =
    "Network error: signed out, but no window could clear Garmin's website data";
const std::string kClearFailed =
    "Network error: signed out, but clearing Garmin's website data failed: the data store refused";

// The text expected when a folder stands where the WAL file should be: removing it as a file gives
// EISDIR.
std::string deletion_error() { return "Database error: " + db::os_error_text(EISDIR); }

// Replies are compared as text, so the ordered JSON type keeps dataDeleted ahead of message. A
// missing message is written as null, not left out.
std::string ok_reply(bool deleted, std::optional<std::string> message) {
  OJson j = {{"dataDeleted", deleted}, {"message", message ? OJson(*message) : OJson(nullptr)}};
  return json_text(j);
}

std::string http_error(const std::string& message) {
  return json_text(OJson{{"kind", "Http"}, {"message", message}});
}

// Runs each row in a fresh rig. A website-data failure turns the reply into an error unless the
// data was deleted, in which case it becomes the message of an ok reply. A failed deletion alone
// is also an ok reply, with dataDeleted false and the reason as message. When both fail, the error
// joins the two texts with "; ", the website warning first.
TEST(SignOut, ReplyTable) {
  struct Case {
    const char* name;
    bool delete_data;
    bool deletion_fails;
    std::set<std::string> windows;
    WebsiteData website;
    bool want_ok;
    std::string want;
  } cases[] = {
      {"kept", false, false, {"main"}, WebsiteData::Ok, true, ok_reply(false, std::nullopt)},
      {"deleted", true, false, {"main"}, WebsiteData::Ok, true, ok_reply(true, std::nullopt)},
      {"deletion fails",
       true,
       true,
       {"main"},
       WebsiteData::Ok,
       true,
       ok_reply(false, deletion_error())},
      {"website fails, kept",
       false,
       false,
       {"main"},
       WebsiteData::Fail,
       false,
       http_error(kClearFailed)},
      {"website fails, deleted",
       true,
       false,
       {"main"},
       WebsiteData::Fail,
       true,
       ok_reply(true, kClearFailed)},
      {"no window, deleted", true, false, {}, WebsiteData::Ok, true, ok_reply(true, kNoWindow)},
      {"no window, kept", false, false, {}, WebsiteData::Ok, false, http_error(kNoWindow)},
      // The deletion's failure stays visible beside the warning.
      {"no window, deletion fails",
       true,
       true,
       {},
       WebsiteData::Ok,
       false,
       http_error(kNoWindow + "; " + deletion_error())},
      {"website fails, deletion fails",
       true,
       true,
       {"main"},
       WebsiteData::Fail,
       false,
       http_error(kClearFailed + "; " + deletion_error())},
      {"sign-in window only",
       true,
       false,
       {"garmin-login"},
       WebsiteData::Ok,
       true,
       ok_reply(true, std::nullopt)},
      {"shell stopped",
       false,
       false,
       {"main"},
       WebsiteData::Drop,
       false,
       http_error("Network error: signed out, but clearing Garmin's website data failed: the "
                  "window shell stopped before it could clear them")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppRig rig;
    rig.sign_in();
    testing::create_sample_home_db(rig.home.path());
    const std::string base = rig.db_path.string();
    if (c.deletion_fails) {
      // A folder where the WAL file is cannot be removed, even by root.
      std::filesystem::create_directories(base + "-wal/x");
    } else {
      // Open both connections, so there is a WAL and a shared-memory file.
      ASSERT_TRUE(rig.call("sync_status").ok);
      // These checks make the later ones meaningful: a side file that never existed would look
      // deleted.
      ASSERT_TRUE(std::filesystem::exists(base + "-wal"));
      ASSERT_TRUE(std::filesystem::exists(base + "-shm"));
    }
    rig.shell.set_windows(c.windows);
    // No error text is passed, so the Fail rows get the default "the data store refused", which is
    // how kClearFailed ends.
    rig.shell.set_website_data(c.website);
    // Calls made while arranging, such as sync_status, are already in the timeline; this count
    // lets the check below skip them.
    size_t before = rig.shell.timeline().size();

    IpcReply reply = rig.call("sign_out", Json{{"deleteData", c.delete_data}});
    EXPECT_EQ(reply.ok, c.want_ok);
    EXPECT_EQ(reply.json, c.want);

    // Signed out whatever the reply.
    EXPECT_FALSE(rig.ctx->tokens->load().value().has_value());
    // Checked in the backend as well as through the token store, so a store that merely forgot its
    // tokens would not pass.
    EXPECT_EQ(rig.backend->item("access"), std::nullopt);
    EXPECT_EQ(rig.backend->item("default"), std::nullopt);
    std::vector<std::string> names = rig.shell.timeline_names();
    names.erase(names.begin(), names.begin() + before);
    // Comparing the whole list shows the event comes before the reply and that sign_out put
    // nothing else in the timeline.
    EXPECT_EQ(names, (std::vector<std::string>{"auth://signed-out", "reply:sign_out"}));
    EXPECT_EQ(rig.shell.events("auth://signed-out")[0].json, "null");

    // The sign-in window's web context, whichever window asked.
    std::vector<std::string> want_requests;
    // The fake records a request before it picks the outcome, so the Fail and Drop rows expect one
    // too. With no window open, none is made.
    if (!c.windows.empty()) want_requests.push_back(rig.ctx->login_data_dir.string());
    EXPECT_EQ(rig.shell.website_data_requests(), want_requests);

    bool deleted = c.delete_data && !c.deletion_fails;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      // The failing rows skip the sync_status call that sets up the shared-memory file, so its
      // presence is not checked. The database and the folder in the WAL's place must both still be
      // there.
      if (c.deletion_fails && std::string(suffix) == "-shm") continue;
      EXPECT_EQ(std::filesystem::exists(base + suffix), !deleted) << suffix;
    }
    // A deleted database comes back empty on the next read.
    if (deleted) {
      // The sample home was filled before, so an empty list means its rows are gone and not just
      // hidden by an error.
      IpcReply rows = rig.call("get_sleep", Json{{"start", "2024-03-01"}, {"end", "2024-03-31"}});
      EXPECT_EQ(rows.json, "[]");
    }
  }
}

// garmin.db a link to a file elsewhere: SQLite keeps the WAL and the shared
// memory beside that file, and all of it goes with the link.
TEST(SignOut, DeletionRemovesTheFileALinkLeadsToAndItsCompanions) {
  AppRig rig;
  rig.sign_in();
  const std::filesystem::path target = rig.home / "elsewhere" / "health.db";
  testing::create_sample_home_db(rig.home.path());
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::rename(rig.db_path, target);
  std::filesystem::create_symlink(target, rig.db_path);
  ASSERT_TRUE(rig.call("sync_status").ok);
  const std::string base = target.string();
  ASSERT_TRUE(std::filesystem::exists(base + "-wal"));
  ASSERT_TRUE(std::filesystem::exists(base + "-shm"));
  rig.shell.set_windows({"main"});

  IpcReply reply = rig.call("sign_out", Json{{"deleteData", true}});
  EXPECT_EQ(reply.json, ok_reply(true, std::nullopt));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(base + suffix)) << suffix;
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(rig.db_path.string() + suffix)))
        << suffix;
  }
}

// garmin.db a link to a folder: no database file is there, so the names
// beside that folder are not SQLite's and stay; only the link goes.
TEST(SignOut, DeletionThroughALinkToAFolderKeepsWhatIsBesideTheFolder) {
  AppRig rig;
  rig.sign_in();
  const std::filesystem::path folder = rig.home / "outside" / "dir";
  std::filesystem::create_directories(folder);
  for (const char* suffix : {"-wal", "-shm"}) std::ofstream(folder.string() + suffix) << "theirs";
  std::filesystem::create_directories(rig.db_path.parent_path());
  std::filesystem::create_directory_symlink(folder, rig.db_path);
  rig.shell.set_windows({"main"});

  IpcReply reply = rig.call("sign_out", Json{{"deleteData", true}});
  EXPECT_EQ(reply.json, ok_reply(true, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(rig.db_path)));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  for (const char* suffix : {"-wal", "-shm"})
    EXPECT_TRUE(std::filesystem::exists(folder.string() + suffix)) << suffix;
}

// Two holds make the order visible: the held HRV request keeps the run alive when sign_out
// arrives, and the held website-data removal keeps sign_out unfinished while a second sync_now is
// tried.
TEST(SignOut, DuringASyncTheRunEndsFirstAndNothingStartsUntilTheReply) {
  AppRig rig;
  rig.sign_in();
  testing::HeldRequest held = rig.fake.hold_next("/hrv-service/hrv/2026-03-01");
  ASSERT_TRUE(rig.call("sync_now").ok);
  ASSERT_TRUE(held.wait_until_held());

  rig.shell.set_website_data(WebsiteData::Hold);
  // Uses invoke and not call, because the reply cannot come until the test releases the removal
  // further down.
  testing::PendingReply out = rig.invoke("sign_out", Json{{"deleteData", false}});
  // The run is cancelled; the hold stops anything new meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held.release();
  ASSERT_TRUE(rig.shell.wait_website_data_requested());
  // Sent while sign_out waits for the removal: it is answered without an error, but running is
  // false because no run was started.
  IpcReply during = rig.call("sync_now");
  ASSERT_TRUE(during.ok) << during.json;
  EXPECT_FALSE(value_of(during)["running"].get<bool>());
  // Shows that the sync_now above really was answered before sign_out was.
  EXPECT_FALSE(out.arrived());
  rig.shell.release_website_data();
  EXPECT_EQ(out.get().json, ok_reply(false, std::nullopt));

  // The one started event belongs to the first sync_now; the call made during the sign-out added
  // none.
  EXPECT_EQ(rig.shell.events(sync::kSyncStartedEvent).size(), 1u);
  auto finished = rig.shell.events(sync::kSyncFinishedEvent);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].json, R"({"ok":false,"error":{"kind":"Cancelled","message":"Cancelled"}})");
  std::vector<std::string> names = rig.shell.timeline_names();
  // Gives the index of the first entry with that name, or names.size() if there is none, so a
  // missing signed-out event fails the second comparison.
  auto at = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  EXPECT_LT(at("sync://finished"), at("auth://signed-out"));
  EXPECT_LT(at("auth://signed-out"), at("reply:sign_out"));
  // Afterwards: signed out.
  EXPECT_EQ(rig.call("sync_now").json, R"({"kind":"NotSignedIn","message":"Not signed in"})");
}

// The real sleeper, telling when a wait of a second or more (a retry pause)
// has begun.
class WatchedSleeper final : public garmin::Sleeper {
 public:
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) override {
    if (duration >= std::chrono::seconds(1)) {
      std::lock_guard lock(mu_);
      ++long_waits_;
      cv_.notify_all();
    }
    return garmin::system_sleeper()->sleep_for(duration, stop);
  }
  bool wait_for_long_wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return long_waits_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int long_waits_ = 0;
};

// With Garmin's real retry delays (2, 8 and 30 s), a sign-out ends the
// running sync at once, whether it waits out a 429 or waits for an answer
// that does not come; the run ends Cancelled and records a cancelled
// attempt: its start and end, no error, no success, no day.
TEST(SignOut, DuringASyncItEndsARetryPauseOrARequestInFlightAtOnce) {
  const std::string summary = "/usersummary-service/usersummary/daily/*";
  struct Case {
    const char* name;
    std::string path;
    bool hold;  // hold the request; else every request there answers 429
  } cases[] = {
      {"retry pause of the profile", std::string(testing::FakeGarmin::kProfilePath), false},
      {"retry pause of a day", summary, false},
      {"request in flight", summary, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sleeper = std::make_shared<WatchedSleeper>();
    AppRig rig([&](garmin::GarminSettings& s) {
      s.retry_delays = garmin::GarminSettings{}.retry_delays;
      s.sleeper = sleeper;
    });
    rig.sign_in();
    std::optional<testing::HeldRequest> held;
    if (c.hold) {
      held = rig.fake.hold_next(c.path);
    } else {
      rig.fake.script_always(c.path, testing::FakeReply::empty(429));
    }
    ASSERT_TRUE(rig.call("sync_now").ok);
    if (held) {
      ASSERT_TRUE(held->wait_until_held());
    } else {
      ASSERT_TRUE(sleeper->wait_for_long_wait());
    }

    // Far less than the 40 s of pauses (or the held request) still ahead.
    IpcReply reply =
        rig.invoke("sign_out", Json{{"deleteData", false}}).get(std::chrono::seconds(10));
    if (held) held->release();
    EXPECT_EQ(reply.json, ok_reply(false, std::nullopt));
    auto finished = rig.shell.events(sync::kSyncFinishedEvent);
    EXPECT_EQ(finished.size(), 1u);
    for (const auto& event : finished)
      EXPECT_EQ(event.json, R"({"ok":false,"error":{"kind":"Cancelled","message":"Cancelled"}})");
    EXPECT_EQ(rig.fake.count(c.path), 1u);  // no retry after the cancel

    auto conn = db::open_read_write(rig.db_path);
    ASSERT_TRUE(conn) << conn.error().display();
    EXPECT_TRUE(db::get_state(*conn, db::kLastAttemptStartedAt).value());
    EXPECT_TRUE(db::get_state(*conn, db::kLastAttemptFinishedAt).value());
    EXPECT_EQ(db::get_state(*conn, db::kLastError).value(), std::nullopt);
    EXPECT_EQ(db::get_state(*conn, db::kLastSuccessAt).value(), std::nullopt);
    EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM sync_days"), 0);
  }
}

TEST(SignOut, ARefusedDeletionOfTheTokensStopsIt) {
  AppRig rig;
  rig.sign_in();
  testing::create_sample_home_db(rig.home.path());
  // Removals now fail in the backend, so sign_out meets the error at its token step, before the
  // event, the website data and the database.
  rig.backend->fail_removes("", "the collection is locked");
  IpcReply reply = rig.call("sign_out", Json{{"deleteData", true}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(value_of(reply)["kind"], "Keychain") << reply.json;
  EXPECT_TRUE(rig.shell.events("auth://signed-out").empty());
  EXPECT_TRUE(rig.shell.website_data_requests().empty());
  // The database stays although deleteData was true, since the sign-out ended before the deletion.
  EXPECT_TRUE(rig.db_exists());

  // The hold is gone: a sync may start again (the fixture's data belongs
  // to another account, so the run ends at once).
  rig.backend->clear_failures();
  // A run that starts here needs both the hold released and the tokens still stored, so it also
  // shows that the failed sign-out left the account signed in.
  IpcReply again = rig.call("sync_now");
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_TRUE(value_of(again)["running"].get<bool>());
  EXPECT_EQ(rig.shell.events(sync::kSyncStartedEvent).size(), 1u);
  // Lets the run end before the rig is destroyed.
  ASSERT_TRUE(rig.shell.wait_for_event(sync::kSyncFinishedEvent, 1));
}

}  // namespace
}  // namespace korvane::app
