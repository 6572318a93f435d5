// The status object, get_data_overview and the resources, in-process.
#include <gtest/gtest.h>

#include "base/json_text.h"
#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "mcp/resources.h"
#include "mcp/sync_status.h"
#include "mcp/tools.h"

namespace korvane::mcp {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Folds both outcomes into one string that a test can compare directly. A ToolError comes back as
// "error: " plus its message, so an unexpected failure shows in the mismatch instead of throwing
// out of std::get.
std::string status_text(db::Connection& c) {
  JsonOrToolError status = sync_status_object(c);
  if (auto* e = std::get_if<ToolError>(&status)) return "error: " + e->message;
  return json_text(std::get<Json>(status));
}

// Takes the text of the first content block without looking at isError, so a tool-level error
// would come back as its plain message.
std::string tool_text(const Reply& reply) {
  if (auto* e = std::get_if<RpcError>(&reply)) return "error " + e->message;
  return std::get<Json>(reply)["content"][0]["text"].get<std::string>();
}

// The members are built in declaration order and each needs the ones before it: HOME points at the
// folder, the path derives from it, and the connection creates the database there. Destruction
// runs in reverse, so the connection goes first and the folder last. Reordering them breaks both.
class McpStatusTest : public ::testing::Test {
 protected:
  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().c_str()};
  std::filesystem::path path_ = testing::db_path_in_home(home_.path());
  db::Connection c_ = testing::create_db(path_);
  // ASSERT_TRUE returns from this helper only, so after a failed write the test is marked as
  // failed but keeps running. The fixed 06:00 time appears in none of the expected strings.
  void set(const char* key, const std::string& value) {
    ASSERT_TRUE(db::set_state(c_, key, value, "2024-03-08T06:00:00Z"));
  }
};

TEST_F(McpStatusTest, SyncStatusObject) {
  // With nothing stored in sync_state the whole object is null, not an object full of nulls.
  EXPECT_EQ(status_text(c_), "null");
  set(db::kLastAttemptStartedAt, "2024-03-08T05:00:00Z");
  // One stored key is enough to get the full object. Comparing the text pins the key order, the
  // explicit nulls and the empty list for provisional_days.
  EXPECT_EQ(
      status_text(c_),
      R"({"last_attempt_started_at":"2024-03-08T05:00:00Z","last_attempt_finished_at":null,"last_success_at":null,"last_error":null,"activities_synced_at":null,"first_sync_completed_at":null,"latest_data":{"sleep":null,"resting_hr":null,"hrv":null,"daily_summary":null},"provisional_days":[]})");

  // Only real data counts for latest_data; provisional days ascend.
  testing::insert_row(
      c_, db::kSleepTable,
      {{"day", std::string("2024-03-09")}, {"total_sleep", std::string("00:00:00")}});
  // This row must win for sleep: the 9 March row is newer but its duration is zero, and the 10
  // March row below has no duration.
  testing::insert_row(
      c_, db::kSleepTable,
      {{"day", std::string("2024-03-08")}, {"total_sleep", std::string("07:00:00")}});
  testing::insert_row(c_, db::kSleepTable, {{"day", std::string("2024-03-10")}});
  // A heart rate of 0.0 counts as no reading, so the older 7 March row is the latest one.
  testing::insert_row(c_, db::kRestingHrTable,
                      {{"day", std::string("2024-03-09")}, {"resting_heart_rate", 0.0}});
  testing::insert_row(c_, db::kRestingHrTable,
                      {{"day", std::string("2024-03-07")}, {"resting_heart_rate", 50.0}});
  testing::insert_row(c_, db::kHrvTable,
                      {{"day", std::string("2024-03-06")}, {"last_night_avg", int64_t{40}}});
  // A daily summary counts by its day alone; this row is given no other value and still becomes
  // the latest.
  testing::insert_row(c_, db::kDailySummaryTable, {{"day", std::string("2024-03-11")}});
  // The days go in newest first with a final one among them, so the expected list shows both the
  // sorting and the filter.
  testing::insert_sync_day(c_, "2024-03-11", "provisional");
  testing::insert_sync_day(c_, "2024-03-01", "provisional");
  testing::insert_sync_day(c_, "2024-03-05", "final");
  set(db::kLastError, "not json {");
  Json status = Json::parse(status_text(c_));
  EXPECT_EQ(
      json_text(status["latest_data"]),
      R"({"sleep":"2024-03-08","resting_hr":"2024-03-07","hrv":"2024-03-06","daily_summary":"2024-03-11"})");
  EXPECT_EQ(json_text(status["provisional_days"]), R"(["2024-03-01","2024-03-11"])");
  // Stored text that does not parse as JSON is wrapped: the raw text becomes the message, the kind
  // is Unknown and the time is empty.
  EXPECT_EQ(json_text(status["last_error"]),
            R"({"kind":"Unknown","message":"not json {","at":""})");

  set(db::kLastError, R"([1,{"z":1,"a":2.0}])");  // whatever JSON it is, as read
  EXPECT_EQ(json_text(Json::parse(status_text(c_))["last_error"]), R"([1,{"z":1,"a":2.0}])");
}

TEST_F(McpStatusTest, DataOverview) {
  // The path goes in unescaped, which holds as long as the temporary path has no character that
  // JSON must escape.
  std::string prefix =
      R"({"databases":[{"name":"garmin.db","path":")" + path_.string() + R"(","tables":)";
  // Tables without rows are still listed, in name order. The object closes right after them, so an
  // empty database has no date_ranges key at all.
  EXPECT_EQ(
      tool_text(get_data_overview(Json::object())),
      prefix +
          R"([{"name":"activities","row_count":0},{"name":"activity_laps","row_count":0},{"name":"daily_summary","row_count":0},{"name":"hrv","row_count":0},{"name":"resting_hr","row_count":0},{"name":"sleep","row_count":0},{"name":"sync_days","row_count":0},{"name":"sync_state","row_count":0}]}]})");

  testing::insert_row(
      c_, db::kActivitiesTable,
      {{"activity_id", std::string("1")}, {"start_time", std::string("2024-01-02T03:04:05")}});
  // Without a start_time this activity raises row_count to 2 but leaves the minimum and maximum
  // alone.
  testing::insert_row(c_, db::kActivitiesTable, {{"activity_id", std::string("2")}});
  // Doubled quotes stand for one quote in an SQL identifier, so the table is called odd "name".
  // Counting its rows works only if the tool quotes names the same way.
  testing::exec(c_,
                R"(CREATE TABLE "odd ""name""" (x); INSERT INTO "odd ""name""" VALUES (1), (2))");
  Json db_object = Json::parse(tool_text(get_data_overview(Json::object())))["databases"][0];
  EXPECT_EQ(json_text(db_object["tables"][0]), R"({"name":"activities","row_count":2})");
  // By name the odd table falls between hrv and resting_hr, which gives it index 4.
  EXPECT_EQ(json_text(db_object["tables"][4]), R"({"name":"odd \"name\"","row_count":2})");
  EXPECT_EQ(
      json_text(db_object["date_ranges"]),
      R"({"activities.start_time":{"min":"2024-01-02T03:04:05","max":"2024-01-02T03:04:05"}})");
}

// Needs its own HOME, so it does not use the fixture. The byte 0xFF never occurs in valid UTF-8,
// yet it is usable in a folder name, and the database must still open through it.
TEST(McpStatusPaths, NonUtf8HomeIsReplacedInText) {
  TempDir base;
  std::filesystem::path home = base / "h\xff";
  testing::create_sample_home_db(home);
  ScopedEnv env("HOME", home.c_str());
  std::string text = tool_text(get_data_overview(Json::object()));
  // EF BF BD is U+FFFD in UTF-8, the replacement for the single 0xFF byte.
  EXPECT_NE(text.find("/h\xEF\xBF\xBD/.local/share/app.korvane.desktop/garmin.db"),
            std::string::npos)
      << text;
  Reply status = read_resource("garmin://status");
  ASSERT_TRUE(std::holds_alternative<Json>(status));
  // A raw 0xFF inside a string would make the line invalid JSON.
  EXPECT_TRUE(Json::accept(reply_line(Json(1), status)));
}

TEST_F(McpStatusTest, Resources) {
  struct Case {
    std::string uri;
    int code;  // 0 for success
    std::string message;
  };
  const Case cases[] = {
      {"garmin://status", 0, ""},
      {"garmin://schema/garmin.db", 0, ""},
      {"garmin://schema/other.db", -32602,
       R"(Invalid database name: "other.db" (only garmin.db exists))"},
      {"garmin://schema/", -32602, R"(Invalid database name: "" (only garmin.db exists))"},
      {"garmin://schema/a\"b\\c\nd", -32602,
       R"(Invalid database name: "a\"b\\c\nd" (only garmin.db exists))"},
      {"garmin://schema/garmin.db/", -32602,
       R"(Invalid database name: "garmin.db/" (only garmin.db exists))"},
      {"garmin://schema", -32002, "Unknown resource: garmin://schema"},
      {"garmin://status/", -32002, "Unknown resource: garmin://status/"},
      {"Garmin://status", -32002, "Unknown resource: Garmin://status"},
      {" garmin://status", -32002, "Unknown resource:  garmin://status"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.uri);
    Reply reply = read_resource(k.uri);
    if (k.code == 0) {
      ASSERT_TRUE(std::holds_alternative<Json>(reply)) << std::get<RpcError>(reply).message;
      const Json& content = std::get<Json>(reply)["contents"][0];
      EXPECT_EQ(content["uri"], k.uri);
      EXPECT_EQ(content["mimeType"], "application/json");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<RpcError>(reply));
    EXPECT_EQ(std::get<RpcError>(reply).code, k.code);
    EXPECT_EQ(std::get<RpcError>(reply).message, k.message);
  }

  // The text field is a JSON document inside a string, so it needs a second parse.
  Json status = Json::parse(
      std::get<Json>(read_resource("garmin://status"))["contents"][0]["text"].get<std::string>());
  EXPECT_EQ(json_text(status), R"({"sync_status":null,"paths":{"db_path":")" + path_.string() +
                                   R"("},"databases":[{"name":"garmin.db","path":")" +
                                   path_.string() + R"("}]})");
  Json schema =
      Json::parse(std::get<Json>(read_resource("garmin://schema/garmin.db"))["contents"][0]["text"]
                      .get<std::string>());
  std::vector<std::string> names;
  for (const Json& t : schema["tables"]) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"activities", "activity_laps", "daily_summary", "hrv",
                                             "resting_hr", "sleep", "sync_days", "sync_state"}));
  // Index 5 is sleep in the list above. END is an SQL keyword, so the column name stands quoted in
  // the table's SQL.
  EXPECT_NE(schema["tables"][5]["create_sql"].get<std::string>().find("\"end\" TEXT"),
            std::string::npos);
}

// A plain TEST, because the fixture would create the database that must be absent here.
TEST(McpResourcesWithoutDatabase, OpenComesFirst) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  // The last URI would give -32602 if there were a database; here it gets the open error, since
  // the open comes before the name check.
  for (const char* uri : {"garmin://status", "garmin://schema/garmin.db", "garmin://schema/x"}) {
    Reply reply = read_resource(uri);
    ASSERT_TRUE(std::holds_alternative<RpcError>(reply));
    EXPECT_EQ(std::get<RpcError>(reply).code, -32603);
    EXPECT_EQ(std::get<RpcError>(reply).message, "No Garmin data yet: open the app and sync first");
  }
  // An unknown URI is turned down before any open is tried.
  EXPECT_EQ(std::get<RpcError>(read_resource("garmin://nope")).code, -32002);
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace korvane::mcp
