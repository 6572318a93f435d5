// The data query commands over a fixture garmin.db: the closed date range,
// newest first, the date checks before any database access, the activity
// limit, and a fresh home.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "db/schema.h"
#include "fixtures/fixture_db.h"

namespace korvane::app {
namespace {

using testing::AppRig;
using testing::value_of;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The "day" members (or activity ids) of a reply's rows, in order.
std::vector<std::string> keys(const IpcReply& reply, const char* key) {
  std::vector<std::string> out;
  OJson v = value_of(reply);
  // An error object becomes a one-element list holding the reply text, so a failed comparison
  // prints the error instead of throwing on a missing member.
  if (!v.is_array()) return {"not an array: " + reply.json};
  for (const OJson& row : v) out.push_back(row[key].get<std::string>());
  return out;
}

using Days = std::vector<std::string>;

TEST(DataCommands, ClosedRangesNewestFirst) {
  AppRig rig;
  testing::create_sample_home_db(rig.home.path());
  struct Case {
    const char* cmd;
    const char* start;
    const char* end;
    Days want;
  } cases[] = {
      {"get_daily_summary", "2024-03-01", "2024-03-31", {"2024-03-07", "2024-03-06", "2024-03-05"}},
      {"get_daily_summary", "2024-03-06", "2024-03-06", {"2024-03-06"}},
      {"get_sleep", "2024-03-06", "2024-03-07", {"2024-03-07", "2024-03-06"}},
      {"get_sleep", "2024-03-08", "2024-03-08", {}},
      // 2024-03-04 has HRV only and is not listed; 2024-03-06 has no HRV.
      {"get_heart", "2024-03-04", "2024-03-07", {"2024-03-07", "2024-03-06", "2024-03-05"}},
  };
  // The cases only read, so they share one rig. The case from 2024-03-06 to 2024-03-06 returns
  // that one day, which shows that both ends belong to the range.
  for (const Case& c : cases) {
    IpcReply reply = rig.call(c.cmd, Json{{"start", c.start}, {"end", c.end}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(keys(reply, "day"), c.want) << c.cmd << " " << c.start << ".." << c.end;
  }
  OJson heart =
      value_of(rig.call("get_heart", Json{{"start", "2024-03-06"}, {"end", "2024-03-06"}}));
  ASSERT_EQ(heart.size(), 1u);
  // A day without HRV keeps its row with nulls, while a day with HRV alone has no row: HRV is
  // added to a listed day and does not create one.
  EXPECT_TRUE(heart[0]["hrv_last_night_avg"].is_null());
  EXPECT_TRUE(heart[0]["hrv_status"].is_null());

  IpcReply acts = rig.call("list_activities", Json{{"start", "2024-03-06"}, {"end", "2024-03-07"}});
  // Id 101 comes before 102, so the newest-first order does not follow descending ids.
  EXPECT_EQ(keys(acts, "activity_id"), (Days{"101", "102"}));
}

// Start is checked before end: with "2024-02-30" and "garbage" the message names the start. That
// date has the right shape but is no calendar day, and "2024-3-02" is a real day refused for its
// one-digit month. The order of the two dates is compared once both have parsed.
TEST(DataCommands, DateErrorsComeFirstAndReadNothing) {
  struct Case {
    const char* cmd;
    const char* start;
    const char* end;
    const char* want;
  } cases[] = {
      {"get_daily_summary", "2024-03-08", "2024-03-01",
       "Invalid input: start 2024-03-08 is after end 2024-03-01"},
      {"get_sleep", "2024-02-30", "garbage",
       "Invalid input: `2024-02-30` is not a YYYY-MM-DD date"},
      {"get_heart", "2024-03-01", "2024-3-02",
       "Invalid input: `2024-3-02` is not a YYYY-MM-DD date"},
      {"list_activities", "", "2024-03-02", "Invalid input: `` is not a YYYY-MM-DD date"},
      {"list_activities", "2024-03-09", "2024-03-08",
       "Invalid input: start 2024-03-09 is after end 2024-03-08"},
  };
  for (const Case& c : cases) {
    // Each case needs its own home, or a file left by an earlier case would spoil the check that
    // no database exists.
    AppRig rig;
    IpcReply reply = rig.call(c.cmd, Json{{"start", c.start}, {"end", c.end}});
    EXPECT_FALSE(reply.ok);
    OJson want = {{"kind", "InvalidInput"}, {"message", c.want}};
    EXPECT_EQ(value_of(reply), want) << c.cmd;
    // The dates were refused before the database was touched.
    EXPECT_FALSE(rig.db_exists()) << c.cmd;
  }
}

TEST(DataCommands, ActivityLimit) {
  AppRig rig;
  {
    db::Connection c = testing::create_db(rig.db_path);
    // 130 rows exceed the cap of 100. The last has i = 129, so its day is 1 + 129 / 24 = 6, its
    // hour 129 % 24 = 9 and its id 1129, the newest start time.
    for (int i = 0; i < 130; ++i) {
      // One activity an hour, from 2024-01-01 00:00 on.
      std::string start = fmt::format("2024-01-{:02}T{:02}:00:00", 1 + i / 24, i % 24);
      testing::insert_row(c, db::kActivitiesTable,
                          {{"activity_id", fmt::format("{}", 1000 + i)}, {"start_time", start}});
    }
  }
  // Without a limit 20 rows come back, and 99 and 100 are taken as they are. Larger values are cut
  // to 100 without an error, up to 4294967295, the largest u32.
  struct Case {
    Json limit;  // null: not sent
    size_t want;
  } cases[] = {{nullptr, 20}, {1, 1}, {99, 99}, {100, 100}, {500, 100}, {4294967295ull, 100}};
  for (const Case& c : cases) {
    Json args{{"start", "2024-01-01"}, {"end", "2024-12-31"}};
    // A null in the table means the member is left out, not sent as null.
    if (!c.limit.is_null()) args["limit"] = c.limit;
    IpcReply reply = rig.call("list_activities", args);
    ASSERT_TRUE(reply.ok) << reply.json;
    std::vector<std::string> ids = keys(reply, "activity_id");
    EXPECT_EQ(ids.size(), c.want) << c.limit.dump();
    // The limit drops the oldest rows, so the newest activity leads whatever the limit is.
    EXPECT_EQ(ids.front(), "1129") << "newest first";
  }
  // Zero is refused rather than raised to 1 or read as no limit.
  IpcReply zero = rig.call("list_activities",
                           Json{{"start", "2024-01-01"}, {"end", "2024-12-31"}, {"limit", 0}});
  EXPECT_EQ(zero.json,
            R"({"kind":"InvalidInput","message":"Invalid input: limit must be at least 1"})");
}

TEST(DataCommands, AFreshHomeGetsAnEmptyDatabase) {
  // Each command gets its own fresh home, so each has to create the database itself.
  for (const char* cmd : {"get_daily_summary", "get_sleep", "get_heart", "list_activities"}) {
    AppRig rig;
    ASSERT_FALSE(rig.db_exists());
    IpcReply reply = rig.call(cmd, Json{{"start", "2024-03-01"}, {"end", "2024-03-31"}});
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "[]") << cmd;
    ASSERT_TRUE(rig.db_exists()) << cmd;
    // The check opens the file read-only so that it cannot create or upgrade what it is meant to
    // inspect.
    auto c = db::open_read_only(rig.db_path);
    ASSERT_TRUE(c);
    // SQLite keeps user_version in the database file and starts it at 0, so a match shows that the
    // schema was set up and not just an empty file made.
    auto version = c->prepare("PRAGMA user_version");
    ASSERT_TRUE(version);
    ASSERT_TRUE(version->step().value());
    EXPECT_EQ(version->optional_int(0).value(), db::kSchemaVersion) << cmd;
  }
  // A zero limit fails inside the read, after the database was created.
  AppRig rig;
  IpcReply zero = rig.call("list_activities",
                           Json{{"start", "2024-03-01"}, {"end", "2024-03-31"}, {"limit", 0}});
  EXPECT_FALSE(zero.ok);
  EXPECT_TRUE(rig.db_exists());
}

TEST(DataCommands, ADatabaseFailureIsTheDatabaseError) {
  AppRig rig;
  // A folder where garmin.db should be cannot be opened.
  std::filesystem::create_directories(rig.db_path);
  // The dates are valid on purpose: a date error would be answered before the database is opened.
  IpcReply reply = rig.call("get_sleep", Json{{"start", "2024-03-01"}, {"end", "2024-03-31"}});
  EXPECT_FALSE(reply.ok);
  OJson v = value_of(reply);
  EXPECT_EQ(v["kind"], "Database");
  // rfind with position 0 tests for a prefix; the text after it comes from the database layer and
  // is not fixed here.
  EXPECT_EQ(v["message"].get<std::string>().rfind("Database error: ", 0), 0u) << reply.json;
}

}  // namespace
}  // namespace korvane::app
