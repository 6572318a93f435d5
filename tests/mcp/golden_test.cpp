// Byte-exact answers of the real binary on the fixture database, kept in
// tests/mcp/golden/. The temporary HOME is written as $HOME there. Run
// with KORVANE_UPDATE_GOLDENS=1 to rewrite the files after a deliberate
// change, and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "process_harness.h"

namespace korvane::testing {
namespace {

// Holds no line feed; the test adds it. Its id is 1, and the request of a case follows with id 2.
const char* kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"golden","version":"1.0"}}})";

// Binary mode keeps the bytes as stored. A file that can't be opened reads as "", so a missing
// golden shows up as a failed comparison.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces from left to right without looking again at inserted text, so the loop ends even when
// `to` contains `from`: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, as an
// empty string is found at every position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// A sample home whose sync_state also records an attempt, an error and
// the activities sync.
void add_sync_history(const std::filesystem::path& db_path) {
  // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not its
  // caller.
  auto c = db::open_read_write(db_path);
  ASSERT_TRUE(c);
  // Fixed times keep the answers the same from run to run. The attempt starts at 05:59 and ends at
  // 06:00, while the error is dated a day earlier.
  const char* at = "2024-03-08T06:00:00Z";
  ASSERT_TRUE(db::set_state(*c, db::kLastAttemptStartedAt, "2024-03-08T05:59:00Z", at));
  ASSERT_TRUE(db::set_state(*c, db::kLastAttemptFinishedAt, at, at));
  ASSERT_TRUE(db::set_state(
      *c, db::kLastError,
      R"({"kind":"RateLimited","message":"Garmin is rate limiting requests","at":"2024-03-07T06:00:00Z"})",
      at));
  ASSERT_TRUE(db::set_state(*c, db::kActivitiesSyncedAt, at, at));
}

// Both homes are built once for the suite and shared by all cases, so a request that changed one
// would alter the answers of later cases. They are held by pointer so that they are created in
// SetUpTestSuite and removed in TearDownTestSuite, not during static initialization and exit.
class McpGolden : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sample_ = new TempDir();
    create_sample_home_db(sample_->path());
    synced_ = new TempDir();
    add_sync_history(create_sample_home_db(synced_->path()));
  }
  static void TearDownTestSuite() {
    delete sample_;
    delete synced_;
  }
  static TempDir* sample_;
  static TempDir* synced_;
};
TempDir* McpGolden::sample_ = nullptr;
TempDir* McpGolden::synced_ = nullptr;

// One request and the file holding its answer. `synced` picks the home with the sync history.
// `params` is JSON text pasted in as it stands; null leaves the member out.
struct Golden {
  const char* file;
  bool synced;
  const char* method;  // null: the initialize answer itself
  const char* params;
};

// Each case starts its own process, so no session state passes from one to the next.
TEST_F(McpGolden, AnswersMatchTheGoldenFiles) {
  const Golden cases[] = {
      {"initialize.json", false, nullptr, nullptr},
      {"tools_list.json", false, "tools/list", nullptr},
      {"get_daily_summary.json", false, "tools/call", R"({"name":"get_daily_summary"})"},
      {"get_sleep_one_day.json", false, "tools/call",
       R"({"name":"get_sleep","arguments":{"date":"2024-03-06"}})"},
      {"get_resting_hr_from.json", false, "tools/call",
       R"({"name":"get_resting_hr","arguments":{"start_date":"2024-03-06"}})"},
      {"get_hrv.json", false, "tools/call", R"({"name":"get_hrv","arguments":{}})"},
      {"list_activities.json", false, "tools/call", R"({"name":"list_activities"})"},
      {"list_activities_sport_limit.json", false, "tools/call",
       R"({"name":"list_activities","arguments":{"sport":"RUNNING","limit":1}})"},
      {"get_activity_laps.json", false, "tools/call",
       R"({"name":"get_activity","arguments":{"activity_id":"101"}})"},
      {"get_activity_without_laps.json", false, "tools/call",
       R"({"name":"get_activity","arguments":{"activity_id":"102","include_laps":false}})"},
      {"get_activity_no_lap_rows.json", false, "tools/call",
       R"({"name":"get_activity","arguments":{"activity_id":"103"}})"},
      {"get_data_overview.json", false, "tools/call", R"({"name":"get_data_overview"})"},
      {"get_sync_status_never.json", false, "tools/call", R"({"name":"get_sync_status"})"},
      {"get_sync_status.json", true, "tools/call", R"({"name":"get_sync_status"})"},
      {"resources_list.json", false, "resources/list", nullptr},
      {"resource_templates_list.json", false, "resources/templates/list", nullptr},
      {"read_status.json", true, "resources/read", R"({"uri":"garmin://status"})"},
      {"read_schema.json", false, "resources/read", R"({"uri":"garmin://schema/garmin.db"})"},
  };
  // Only the presence of the variable counts: setting it to 0 or to nothing also rewrites the
  // files.
  const bool update = std::getenv("KORVANE_UPDATE_GOLDENS") != nullptr;
  for (const Golden& g : cases) {
    SCOPED_TRACE(g.file);
    const TempDir& home = g.synced ? *synced_ : *sample_;
    std::string input = std::string(kInit) + "\n";
    if (g.method) {
      // For tools/list, which has no params, this builds
      // {"jsonrpc":"2.0","id":2,"method":"tools/list"} and a line feed.
      input += std::string(R"({"jsonrpc":"2.0","id":2,"method":")") + g.method + "\"";
      if (g.params) input += std::string(R"(,"params":)") + g.params;
      input += "}\n";
    }
    RunOptions o;
    o.home = home.path();
    ProcessResult r = run_korvane(input, o);
    // A failed ASSERT ends the whole test, so the remaining cases don't run; the EXPECT below lets
    // them go on.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = r.lines();
    // One answer line per request. This count is what makes the last line the answer to the case,
    // or to initialize when the case has no method.
    ASSERT_EQ(lines.size(), g.method ? 2u : 1u);
    // The temporary path differs between runs, so it must be replaced before comparing or saving.
    std::string got = replace_all(lines.back(), home.path().string(), "$HOME") + "\n";
    std::filesystem::path file = std::filesystem::path(MCP_GOLDEN_DIR) / g.file;
    if (update) {
      // The unnamed stream is closed at the end of this statement. In update mode the exit code
      // and line count are still checked, but the text is not compared.
      std::ofstream(file, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, read_file(file));
  }
}

}  // namespace
}  // namespace korvane::testing
