// The tool registry and the eight tool bodies, called in-process on fixture
// databases under a temporary HOME.
#include "mcp/tools.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/json_text.h"
#include "db/open.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "mcp/tool_registry.h"

namespace korvane::mcp {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The text of a tool result; fails the test for an error answer.
std::string text_of(const Reply& reply) {
  // The pointer form lets an error answer become a test failure with its message rather than an
  // exception.
  const Json* result = std::get_if<Json>(&reply);
  if (result == nullptr) {
    // Non-fatal, since the fatal form cannot be used in a function that returns a value. The
    // caller gets an empty string and goes on.
    ADD_FAILURE() << "error " << std::get<RpcError>(reply).message;
    return "";
  }
  EXPECT_EQ((*result)["isError"], false);
  // The row tools carry their text already written for the reply line.
  return Json::parse(json_text((*result)["content"][0]["text"])).get<std::string>();
}

// Parses the JSON document held in the text, which may be an array of rows or a single object.
// After a failed text_of the empty string does not parse, so the exception ends the test once the
// real cause is recorded.
Json rows_of(const Reply& reply) { return Json::parse(text_of(reply)); }

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection. The value under the key must be a string in every row; a null would throw.
std::vector<std::string> column(const Json& rows, const char* key) {
  std::vector<std::string> out;
  for (const Json& row : rows) out.push_back(row[key].get<std::string>());
  return out;
}

// Members are constructed before SetUp runs, so HOME already points at the temporary folder when
// the sample database is made. No connection is kept here: a test that changes data opens its own.
class McpToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_path_ = testing::create_sample_home_db(home_.path()); }
  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().c_str()};
  std::filesystem::path db_path_;
};

using Tool = Reply (*)(const Json&);

// Covers two stages that share the code -32602: reading the arguments into their types, and
// checking values that were read. A failed lookup of an activity also uses that code.
TEST_F(McpToolsTest, ArgumentAndCheckErrors) {
  struct Case {
    Tool tool;
    const char* args;
    int code;
    std::string message;
  };
  // Only failures to read an argument carry this prefix. A string such as 2024-3-6 reads well and
  // fails the later date check, so its message has none.
  const std::string fd = "failed to deserialize parameters: ";
  // Rows with two faults fix which is reported first: start_date before end_date, and limit before
  // the dates. 9223372036854775808 is one above the int64 maximum and cannot be read, while
  // -9223372036854775808 is the minimum, reads, and fails the limit check. 1e2 is a floating point
  // number although it is whole. An id of only white space, U+3000 included, counts as missing,
  // but " 101" is looked up with its space and not found.
  const Case cases[] = {
      {&get_sleep, R"({"date":5})", -32602, fd + "invalid type: integer `5`, expected a string"},
      {&get_hrv, R"({"end_date":["2024-03-01"]})", -32602,
       fd + "invalid type: sequence, expected a string"},
      {&get_sleep, R"({"date":"2024-3-6"})", -32602, "date `2024-3-6` is not a YYYY-MM-DD date"},
      {&get_sleep, R"({"date":"2024-02-30"})", -32602,
       "date `2024-02-30` is not a YYYY-MM-DD date"},
      {&get_daily_summary, R"({"date":""})", -32602, "date `` is not a YYYY-MM-DD date"},
      {&get_resting_hr, R"({"start_date":"soon","end_date":"2024-13-01"})", -32602,
       "start_date `soon` is not a YYYY-MM-DD date"},
      {&get_hrv, R"({"end_date":"2024-13-01"})", -32602,
       "end_date `2024-13-01` is not a YYYY-MM-DD date"},
      {&get_sleep, R"({"start_date":"2024-03-07","end_date":"2024-03-06"})", -32602,
       "start_date 2024-03-07 is after end_date 2024-03-06 (dates are YYYY-MM-DD)"},
      {&list_activities, R"({"limit":0})", -32602, "limit must be at least 1"},
      {&list_activities, R"({"limit":-1})", -32602, "limit must be at least 1"},
      {&list_activities, R"({"limit":-9223372036854775808})", -32602, "limit must be at least 1"},
      {&list_activities, R"({"limit":1.0})", -32602,
       fd + "invalid type: floating point `1.0`, expected i64"},
      {&list_activities, R"({"limit":1e2})", -32602,
       fd + "invalid type: floating point `100.0`, expected i64"},
      {&list_activities, R"({"limit":9223372036854775808})", -32602,
       fd + "invalid value: integer `9223372036854775808`, expected i64"},
      {&list_activities, R"({"limit":null})", -32602, fd + "invalid type: null, expected i64"},
      {&list_activities, R"({"limit":"5"})", -32602,
       fd + "invalid type: string \"5\", expected i64"},
      {&list_activities, R"({"sport":true})", -32602,
       fd + "invalid type: boolean `true`, expected a string"},
      {&list_activities, R"({"start_date":"2024-03-07","end_date":"2024-03-01"})", -32602,
       "start_date 2024-03-07 is after end_date 2024-03-01 (dates are YYYY-MM-DD)"},
      {&list_activities, R"({"limit":0,"start_date":"bad"})", -32602, "limit must be at least 1"},
      {&get_activity, R"({})", -32602, fd + "missing field `activity_id`"},
      {&get_activity, R"({"include_laps":false})", -32602, fd + "missing field `activity_id`"},
      {&get_activity, R"({"activity_id":101})", -32602,
       fd + "invalid type: integer `101`, expected a string"},
      {&get_activity, R"({"activity_id":null})", -32602,
       fd + "invalid type: null, expected a string"},
      {&get_activity, R"({"activity_id":"101","include_laps":null})", -32602,
       fd + "invalid type: null, expected a boolean"},
      {&get_activity, R"({"activity_id":{}})", -32602, fd + "invalid type: map, expected a string"},
      {&get_activity, R"({"activity_id":""})", -32602, "activity_id is required"},
      {&get_activity, R"({"activity_id":" \t\n"})", -32602, "activity_id is required"},
      {&get_activity, R"({"activity_id":"\u3000"})", -32602, "activity_id is required"},
      {&get_activity, R"({"activity_id":" 101"})", -32602, "Activity not found:  101"},
      {&get_activity, R"({"activity_id":"999"})", -32602, "Activity not found: 999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Reply reply = c.tool(Json::parse(c.args));
    // The streamed text_of runs only when the assertion fails, and then shows the result that came
    // instead of an error.
    ASSERT_TRUE(std::holds_alternative<RpcError>(reply)) << text_of(reply);
    const RpcError& e = std::get<RpcError>(reply);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_FALSE(e.data.has_value());
  }
}

TEST_F(McpToolsTest, DayRanges) {
  struct Case {
    const char* args;
    std::vector<std::string> days;
  };
  // A date wins over a range, and the range is then not even checked, so "not a date" passes. For
  // dates null means absent, unlike for limit. Unknown keys are ignored, and "Date" is one of them
  // because case counts. Both ends of a range are inclusive, and a missing end leaves that side
  // open.
  const Case cases[] = {
      {"{}", {"2024-03-07", "2024-03-06", "2024-03-05"}},
      {R"({"date":null,"start_date":null})", {"2024-03-07", "2024-03-06", "2024-03-05"}},
      {R"({"unknown":[1,2],"Date":"x"})", {"2024-03-07", "2024-03-06", "2024-03-05"}},
      {R"({"date":"2024-03-06","start_date":"not a date"})", {"2024-03-06"}},
      {R"({"date":"bad","date":"2024-03-05"})", {"2024-03-05"}},  // the last value counts
      {R"({"start_date":"2024-03-06","end_date":"2024-03-06"})", {"2024-03-06"}},
      {R"({"end_date":"2024-03-06"})", {"2024-03-06", "2024-03-05"}},
      {R"({"start_date":"2024-03-06"})", {"2024-03-07", "2024-03-06"}},
      {R"({"date":"2023-12-31"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Json args = Json::parse(c.args);
    // The sample has the same three days in these three tables, so one list of expected days
    // serves them all, newest first.
    EXPECT_EQ(column(rows_of(get_sleep(args)), "day"), c.days);
    EXPECT_EQ(column(rows_of(get_daily_summary(args)), "day"), c.days);
    EXPECT_EQ(column(rows_of(get_resting_hr(args)), "day"), c.days);
  }
  // HRV is checked apart because its sample days differ: there is none on 6 March and there is one
  // on 4 March.
  EXPECT_EQ(column(rows_of(get_hrv(Json::object())), "day"),
            (std::vector<std::string>{"2024-03-07", "2024-03-05", "2024-03-04"}));
  // A day without data is an empty array, not an error.
  EXPECT_EQ(text_of(get_sleep(Json::parse(R"({"date":"2020-01-01"})"))), "[]");
}

TEST_F(McpToolsTest, RowObjectsKeepTheirKeysAndNulls) {
  Json summary = rows_of(get_daily_summary(Json::parse(R"({"date":"2024-03-05"})")))[0];
  // Columns that are null keep their key, so the count does not depend on how much of the row is
  // filled. It is taken before any lookup by key, because indexing a missing key would add it.
  EXPECT_EQ(summary.size(), 31u);
  EXPECT_EQ(summary["moderate_activity_seconds"], 2700);
  EXPECT_TRUE(summary["rr_min"].is_null());
  Json sleep = rows_of(get_sleep(Json::parse(R"({"date":"2024-03-05"})")))[0];
  EXPECT_EQ(sleep.size(), 18u);
  // The full text pins the column order too, and shows that one measured value is enough for a row
  // with nulls everywhere else.
  EXPECT_EQ(
      text_of(get_hrv(Json::parse(R"({"date":"2024-03-04"})"))),
      R"([{"day":"2024-03-04","weekly_avg":null,"last_night_avg":55,"last_night_5min_high":null,"baseline_low":null,"baseline_upper":null,"status":null}])");
}

TEST_F(McpToolsTest, NonFiniteAndNonUtf8Values) {
  // A separate connection to the file that the tools open for themselves. No transaction is begun
  // here, so each statement is committed and visible to the next tool call.
  db::Connection c = db::open_read_write(db_path_).value();
  // 9e999 is beyond the range of a double, so SQLite stores infinity. JSON has no way to write
  // that, hence the nulls expected below.
  testing::exec(
      c,
      "UPDATE daily_summary SET floors_up = 9e999, floors_down = -9e999 WHERE day = '2024-03-05'");
  testing::exec(c,
                "INSERT INTO resting_hr (day, resting_heart_rate, raw_json) VALUES ('2024-03-01', "
                "NULL, '{}')");
  // The bytes are "a", 0xFF and "b". The cast relabels the blob as text without checking it, which
  // is how invalid UTF-8 gets into a text column.
  testing::exec(
      c, "UPDATE daily_summary SET description = CAST(X'61FF62' AS TEXT) WHERE day = '2024-03-06'");
  Json day = rows_of(get_daily_summary(Json::parse(R"({"date":"2024-03-05"})")))[0];
  EXPECT_TRUE(day["floors_up"].is_null());
  EXPECT_TRUE(day["floors_down"].is_null());
  // A stored NULL stays in the row as null. The raw_json column of the table is not part of the
  // answer.
  EXPECT_EQ(text_of(get_resting_hr(Json::parse(R"({"date":"2024-03-01"})"))),
            R"([{"day":"2024-03-01","resting_heart_rate":null}])");
  Json other = rows_of(get_daily_summary(Json::parse(R"({"date":"2024-03-06"})")))[0];
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xBD escape.
  EXPECT_EQ(other["description"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(McpToolsTest, ListActivities) {
  struct Case {
    const char* args;
    std::vector<std::string> ids;
  };
  // A limit above 100 is accepted and lowered, not refused. 4294967296 is 2 to the 32nd, whose low
  // 32 bits are zero, so it must be capped before it is narrowed. The sport must match exactly; an
  // empty string is a filter that matches nothing, while null means no filter. Quotes in it are
  // plain data. An end date includes the activities that start during that day.
  const Case cases[] = {
      {"{}", {"101", "102", "103"}},
      {R"({"limit":1})", {"101"}},
      {R"({"limit":100})", {"101", "102", "103"}},
      {R"({"limit":5000})", {"101", "102", "103"}},
      {R"({"limit":4294967296})", {"101", "102", "103"}},  // no wrap to 0 on narrowing
      {R"({"limit":9223372036854775807})", {"101", "102", "103"}},
      {R"({"sport":"RUNNING"})", {"101", "103"}},
      {R"({"sport":"running"})", {}},
      {R"({"sport":""})", {}},
      {R"({"sport":null,"end_date":"2024-03-06"})", {"102", "103"}},
      {R"({"start_date":"2024-03-06","end_date":"2024-03-06"})", {"102"}},
      {R"({"sport":"x' OR '1'='1"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(column(rows_of(list_activities(Json::parse(c.args))), "activity_id"), c.ids);
  }
  Json first = rows_of(list_activities(Json::parse(R"({"limit":1})")))[0];
  // A list row is a short form with twelve keys, against the forty of get_activity. The elapsed
  // time stays clock text here.
  EXPECT_EQ(
      json_text(first),
      R"({"activity_id":"101","name":"Morning Run","sport":"RUNNING","sub_sport":null,"start_time":"2024-03-07T07:00:00","stop_time":"2024-03-07T07:45:00","elapsed_time":"00:45:00","distance":8.5,"calories":600,"avg_hr":150,"max_hr":null,"avg_speed":null})");
}

TEST_F(McpToolsTest, ListActivitiesCapsAtOneHundredAndBreaksTiesById) {
  db::Connection c = db::open_read_write(db_path_).value();
  // All 120 share a start time later than the sample's, so they take every one of the 100 places
  // and only the id can order them. The ids run from t1000 to t1119, all of one length, so text
  // order equals number order.
  for (int i = 0; i < 120; ++i) {
    testing::insert_row(c, db::kActivitiesTable,
                        {{"activity_id", "t" + std::to_string(1000 + i)},
                         {"start_time", std::string("2025-01-01T08:00:00")}});
  }
  Json rows = rows_of(list_activities(Json::parse(R"({"limit":5000})")));
  // Fatal, because the checks below index up to 99.
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[0]["activity_id"], "t1000");
  // The hundredth id is 1000 + 99; t1100 to t1119 fall to the cap.
  EXPECT_EQ(rows[99]["activity_id"], "t1099");
}

TEST_F(McpToolsTest, GetActivity) {
  Json with_laps = rows_of(get_activity(Json::parse(R"({"activity_id":"101"})")));
  // Laps are included when include_laps is not given, and they count as one of the forty keys.
  ASSERT_EQ(with_laps.size(), 40u);
  auto it = with_laps.begin();
  // Four steps from the first key reach the fifth. The position matters because keys keep their
  // order in the output, and a lookup by name would not show it.
  std::advance(it, 4);
  EXPECT_EQ(it.key(), "laps");
  ASSERT_EQ(with_laps["laps"].size(), 2u);
  EXPECT_EQ(with_laps["laps"][1].size(), 18u);
  // Laps are numbered from 0, so the second one is lap 1.
  EXPECT_EQ(with_laps["laps"][1]["lap"], 1);
  // 1350 seconds are 22:30, half of the run's 00:45:00.
  EXPECT_EQ(with_laps["laps"][1]["elapsed_seconds"], 1350);
  // The values form a list of fixed places, so a missing one is null instead of shifting the
  // others.
  EXPECT_EQ(with_laps["hrz_seconds"], Json::parse("[300,600,1200,600,null]"));

  Json without =
      rows_of(get_activity(Json::parse(R"({"activity_id":"101","include_laps":false})")));
  // Without the laps the key stays but holds their number. With laps asked for and none stored, it
  // is an empty array.
  EXPECT_EQ(without["laps"], 2);
  Json none = rows_of(get_activity(Json::parse(R"({"activity_id":"103","include_laps":true})")));
  EXPECT_EQ(none["laps"], Json::array());

  db::Connection c = db::open_read_write(db_path_).value();
  // Activity 103 had no laps until now, so this is the one at index 0. "1:2" has two parts instead
  // of three and gives null. "0:61:5" is accepted although 61 is over 59 and the parts are not
  // padded: 61 * 60 + 5 = 3665.
  testing::insert_lap(
      c, "103", 0, {{"elapsed_time", std::string("1:2")}, {"moving_time", std::string("0:61:5")}});
  Json lap = rows_of(get_activity(Json::parse(R"({"activity_id":"103"})")))["laps"][0];
  EXPECT_TRUE(lap["elapsed_seconds"].is_null());
  EXPECT_EQ(lap["moving_seconds"], 3665);
}

// A missing database is a normal tool result with isError set, not an RpcError as it is for the
// resources.
TEST(McpToolsWithoutDatabase, NoDataResultAndNothingCreated) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  // Several of these calls carry values that would fail their checks, such as a limit of 0 or a
  // blank id. The missing database must be reported before them.
  const std::pair<Tool, const char*> calls[] = {
      {&get_daily_summary, "{}"},
      {&get_sleep, R"({"date":"not a date"})"},  // dates are checked after the open
      {&get_resting_hr, "{}"},
      {&get_hrv, "{}"},
      {&list_activities, R"({"limit":0})"},
      {&get_activity, R"({"activity_id":" "})"},
      {&get_data_overview, R"({"ignored":1})"},
      {&get_sync_status, "{}"},
  };
  for (const auto& [tool, args] : calls) {
    Reply reply = tool(Json::parse(args));
    ASSERT_TRUE(std::holds_alternative<Json>(reply)) << args;
    EXPECT_EQ(
        json_text(std::get<Json>(reply)),
        R"({"content":[{"type":"text","text":"No Garmin data yet: open the app and sync first"}],"isError":true})");
  }
  // Arguments that do not read still fail first.
  Reply bad = get_sleep(Json::parse(R"({"date":5})"));
  ASSERT_TRUE(std::holds_alternative<RpcError>(bad));
  EXPECT_EQ(std::get<RpcError>(bad).code, -32602);
  // Looking for the database must not create it or any folder on the way to it.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(McpToolsOnOddFiles, OpenAndStatementFailures) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  std::filesystem::path path = testing::db_path_in_home(home.path());
  // Makes the parent folders as well, which stay in place when the last one is removed further
  // down, so SQLite can create its file there.
  std::filesystem::create_directories(path);  // a folder where the file should be
  Reply folder = get_sleep(Json::object());
  ASSERT_TRUE(std::holds_alternative<RpcError>(folder));
  EXPECT_EQ(std::get<RpcError>(folder).code, -32603);
  // rfind from position 0 tests for a prefix. The rest is left open because it is SQLite's own
  // text.
  EXPECT_EQ(std::get<RpcError>(folder).message.rfind("Database error: ", 0), 0u);

  // A SQLite file without the schema: shared queries and own statements
  // say "Database error: ...", the sync_state reads the library text alone.
  std::filesystem::remove(path);
  {
    // The inner scope closes this connection before any tool opens the file.
    auto c = db::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("CREATE TABLE other (x)"));
  }
  struct Case {
    Tool tool;
    std::string message;
  };
  // The table named is the first one each tool touches, so changing the order of its queries
  // changes the message.
  const Case cases[] = {
      {&get_sleep, "Database error: no such table: sleep"},
      {&get_hrv, "Database error: no such table: hrv"},
      {&list_activities, "Database error: no such table: activities"},
      {&get_activity, "Database error: no such table: activities"},
      {&get_data_overview, "Database error: no such table: activities"},
      {&get_sync_status, "no such table: sync_state"},
  };
  for (const Case& c : cases) {
    // One argument object serves all: get_activity needs the id, and the others ignore it as an
    // unknown key.
    Reply reply = c.tool(Json::parse(R"({"activity_id":"1"})"));
    ASSERT_TRUE(std::holds_alternative<RpcError>(reply)) << c.message;
    EXPECT_EQ(std::get<RpcError>(reply).code, -32603);
    EXPECT_EQ(std::get<RpcError>(reply).message, c.message);
  }
}

TEST(McpToolRegistry, RoutesAndSchemas) {
  ToolRegistry registry;
  // The routes in registration order with the exact byte length of each description. Any edit to a
  // description, even of one character, needs its new length here.
  const std::pair<const char*, size_t> lengths[] = {
      {"get_daily_summary", 292}, {"get_sleep", 284},       {"get_resting_hr", 289},
      {"get_hrv", 301},           {"list_activities", 100}, {"get_activity", 69},
      {"get_data_overview", 107}, {"get_sync_status", 572},
  };
  // Fatal, since the loop and the checks after it index up to 7.
  ASSERT_EQ(registry.routes().size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(registry.routes()[i].name, lengths[i].first);
    EXPECT_EQ(registry.routes()[i].description.size(), lengths[i].second) << lengths[i].first;
  }
  // One kept schema per parameter type.
  EXPECT_EQ(registry.routes()[0].input_schema, registry.routes()[3].input_schema);
  // These are the two tools that need no arguments; the two activity tools in the next check take
  // different ones.
  EXPECT_EQ(registry.routes()[6].input_schema, registry.routes()[7].input_schema);
  EXPECT_NE(registry.routes()[4].input_schema, registry.routes()[5].input_schema);

  std::vector<std::string> listed;
  // The listing is sorted by name, unlike routes(), which keeps the registration order.
  Json list = registry.list_result();
  for (const Json& tool : list["tools"]) listed.push_back(tool["name"]);
  EXPECT_EQ(listed, (std::vector<std::string>{"get_activity", "get_daily_summary",
                                              "get_data_overview", "get_hrv", "get_resting_hr",
                                              "get_sleep", "get_sync_status", "list_activities"}));

  // Names must match exactly: other case, a missing last letter, a trailing space and an empty
  // name are all unknown.
  for (const char* name : {"GET_SLEEP", "get_slee", "get_sleep ", ""}) {
    Reply reply = registry.call(Json::object({{"name", name}}));
    ASSERT_TRUE(std::holds_alternative<RpcError>(reply)) << name;
    EXPECT_EQ(std::get<RpcError>(reply).code, -32602);
    EXPECT_EQ(std::get<RpcError>(reply).message, "tool not found");
  }
}

}  // namespace
}  // namespace korvane::mcp
