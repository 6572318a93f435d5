// Reading the configuration and judging its entries: the states the user
// sees, the parts of the status reply, and where the files are found.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string>

#include "app/connect/assistant_status.h"
#include "app/connect/config_file.h"
#include "app/connect/connection_state.h"
#include "app/connect/executable.h"
#include "app/connect/server_entry.h"
#include "base/utf8.h"
#include "claude_home.h"
#include "db/paths.h"
#include "fixtures/fixture_db.h"

namespace korvane::connect {
namespace {

using testing::ClaudeHome;
using testing::write_file;
using Kind = ConnectionState::Kind;

// Stands for the running app's own path. Entries are compared with it to tell a current one from
// one that points elsewhere.
const std::filesystem::path kExe = "/opt/korvane/bin/korvane";

// Wraps member text in a complete configuration: an empty string gives {"mcpServers": {}}.
std::string servers(const std::string& members) { return R"({"mcpServers": {)" + members + "}}"; }

// An entry counts as the app's own when its args array has the element "--mcp-stdio". It is
// Connected if the command is this executable and that is the sole argument, otherwise Stale. A
// "korvane" entry without that element is NameTaken, and this wins over an old "garmin" entry.
TEST(ConfigStateTest, EntriesAndTextsGiveStates) {
  const std::string own = R"({"command": "/opt/korvane/bin/korvane", "args": ["--mcp-stdio"]})";
  // An own entry under the name "garmin" makes the state Stale even beside a correct "korvane"
  // entry. A "garmin" entry without the argument is ignored.
  const std::string old_garmin = R"("garmin": {"command": "/old/garmin", "args": ["--mcp-stdio"]})";
  // For Stale the detail is the recorded command, empty when that is no string; for Malformed it
  // is the reason. The prefix flag is for reasons whose tail is not pinned down here.
  struct Case {
    std::string text;
    Kind kind;
    std::string detail;
    bool detail_is_prefix = false;
  };
  // A file of nothing but white space counts as empty, but a no-break space before "{}" is an
  // error, and so is a second byte order mark. 1e400 is refused because it does not fit a double.
  // The nested case has 601 levels, one object and 600 arrays, against a limit of 512.
  const std::vector<Case> cases = {
      {servers(R"("korvane": )" + own), Kind::Connected, ""},
      {servers(R"("korvane": {"args": ["--mcp-stdio"], "command": "/opt/korvane/bin/korvane"})"),
       Kind::Connected, ""},
      {servers(
           R"("korvane": {"command": "/opt/korvane/bin/korvane", "args": ["--mcp-stdio", "-v"]})"),
       Kind::Stale, "/opt/korvane/bin/korvane"},
      {servers(R"("korvane": {"command": "/usr/bin/korvane", "args": ["--mcp-stdio"]})"),
       Kind::Stale, "/usr/bin/korvane"},
      {servers(R"("korvane": {"command": 7, "args": ["x", "--mcp-stdio"]})"), Kind::Stale, ""},
      {servers(R"("korvane": "korvane --mcp-stdio")"), Kind::NameTaken, ""},
      {servers(R"("korvane": {"command": "k", "args": ["--mcp-stdio-x"]})"), Kind::NameTaken, ""},
      {servers(R"("korvane": {"command": "k", "args": "--mcp-stdio"})"), Kind::NameTaken, ""},
      {servers(R"("korvane": {"command": "k", "args": []})"), Kind::NameTaken, ""},
      {servers(R"("korvane": {"command": "k"})"), Kind::NameTaken, ""},
      {servers(R"("korvane": {"command": "k", "args": ["serve"]}, )" + old_garmin), Kind::NameTaken,
       ""},
      {servers(old_garmin), Kind::Stale, "/old/garmin"},
      {servers(R"("korvane": )" + own + ", " + old_garmin), Kind::Stale, "/old/garmin"},
      {servers(R"("garmin": {"command": "/old/garmin", "args": ["serve"]})"), Kind::NotConnected,
       ""},
      {servers(R"("korvane": )" + own + R"(, "garmin": {"command": 1, "args": []})"),
       Kind::Connected, ""},
      {R"({"mcpServers": {}, "other": 1})", Kind::NotConnected, ""},
      {R"({"other": {"mcpServers": 1}})", Kind::NotConnected, ""},
      {"\xC2\xA0\xE3\x80\x80\n", Kind::NotConnected, ""},  // Unicode white space only
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", Kind::Malformed, "not valid JSON: ", true},
      {"\xC2\xA0{}", Kind::Malformed, "not valid JSON: ", true},
      {"{} {}", Kind::Malformed, "not valid JSON: ", true},
      {R"({"a": "\ud800"})", Kind::Malformed, "not valid JSON: ", true},
      {R"({"a": 1e400})", Kind::Malformed, "not valid JSON: ", true},
      {R"({"mcpServers": [], "a": 1})", Kind::Malformed, "\"mcpServers\" is not an object"},
      {R"({"mcpServers": "none"})", Kind::Malformed, "\"mcpServers\" is not an object"},
      {R"({"a": 1, "b": 2, "a": 3})", Kind::Malformed,
       "not valid JSON: duplicate member name \"a\" in the top-level object"},
      {"{\"x\": " + std::string(600, '[') + std::string(600, ']') + "}", Kind::Malformed,
       "not valid JSON: the document nests more than 512 levels deep"},
      {"{\"s\": \"caf\xC3\x28\"}", Kind::Malformed, "the file is not UTF-8"},
      // The reader stops inside a character: its message must not cut it.
      {"{\"a\": \xC3\xA9}", Kind::Malformed, "not valid JSON: ", true},
      {"{\"a\" \xE2\x82\xAC}", Kind::Malformed, "not valid JSON: ", true},
  };
  // One home serves all cases, since write_file truncates the configuration and replaces it whole.
  ClaudeHome home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    write_file(home.config(), c.text);
    ConnectionState state = status(home.config(), kExe);
    // The states are compared by name, so a failure prints words and not enumerator numbers.
    EXPECT_EQ(kind_name(state.kind), std::string(kind_name(c.kind)));
    if (c.detail_is_prefix) {
      EXPECT_TRUE(state.detail.starts_with(c.detail)) << state.detail;
    } else {
      EXPECT_EQ(state.detail, c.detail);
    }
    // The reason is shown as text and sent as a JSON string.
    EXPECT_TRUE(valid_utf8(state.detail)) << state.detail;
  }
}

// content holds the file's bytes unchanged, with the byte order mark and the line end; the flags
// only describe them. The final CR LF counts as ending with a newline.
TEST(ConfigStateTest, ReadKeepsBytesMarkAndLineFeed) {
  ClaudeHome home;
  const std::string bytes = "\xEF\xBB\xBF{\"a\": [1.0e3]}\r\n";
  write_file(home.config(), bytes);
  auto config = read_config(home.config());
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->content, bytes);
  EXPECT_TRUE(config->had_bom);
  EXPECT_TRUE(config->ends_with_newline);
  EXPECT_EQ(config->path, home.config());
  ASSERT_NE(config->root.find("a"), nullptr);
  // Numbers keep their spelling: 1.0e3 is not turned into 1000.0, so writing the tree back need
  // not alter values the user typed.
  EXPECT_EQ(config->root.find("a")->elements().at(0).text(), "1.0e3");

  std::filesystem::remove(home.config());
  // A missing file is a success, not an error. Its content is unset, which tells it from an empty
  // file, and its root is an empty object, so callers can look up members without a special case.
  auto absent = read_config(home.config());
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->content);
  EXPECT_FALSE(absent->had_bom || absent->ends_with_newline);
  EXPECT_TRUE(absent->root.is_object() && absent->root.members().empty());
}

TEST(ConfigStateTest, ParseErrorNamesLineAndColumn) {
  ClaudeHome home;
  // The third line is "  x: 2", so the bare x stands in column 3 when columns count from 1.
  write_file(home.config(), "{\n  \"a\": 1,\n  x: 2\n}");
  auto config = read_config(home.config());
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().kind(), ConnectError::Kind::Malformed);
  EXPECT_TRUE(config.error().display().starts_with(
      "The Claude Desktop config is not usable: not valid JSON: parse error at line 3, column 3"))
      << config.error().display();
}

// XDG_CONFIG_HOME is used only when it holds an absolute path. Unset, relative and empty values
// lead to .config below HOME; the XDG standard also tells programs to ignore relative paths.
TEST(ConfigStateTest, ConfigPathFollowsXdgThenHome) {
  ClaudeHome home;
  EXPECT_EQ(config_path(), home.home() / ".config/Claude/claude_desktop_config.json");
  {
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/cfg");
    EXPECT_EQ(config_path(), std::filesystem::path("/srv/cfg/Claude/claude_desktop_config.json"));
  }
  {
    testing::ScopedEnv relative("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(config_path(), home.home() / ".config/Claude/claude_desktop_config.json");
  }
  {
    testing::ScopedEnv empty("XDG_CONFIG_HOME", "");
    EXPECT_EQ(config_path(), home.home() / ".config/Claude/claude_desktop_config.json");
  }
}

TEST(ConfigStateTest, ExecutableProblems) {
  struct Case {
    std::string path;
    bool problem;
  };
  // Temporary and removable places count from the root: /tmp/korvane is a problem while
  // /home/me/tmp/korvane is not. A folder starting with ".mount_" is one at any depth, as an
  // AppImage's mount vanishes when the app ends. A path that is not UTF-8 is refused too, since it
  // could not be written into JSON unchanged.
  const std::vector<Case> cases = {
      {"/opt/korvane/korvane", false},
      {"/home/me/.local/bin/korvane", false},
      {"/usr/bin/korvane", false},
      {"/home/me/tmp/korvane", false},
      {"/tmp/.mount_KorvaXy/usr/bin/korvane", true},
      {"/home/me/.cache/.mount_KorvaXy/usr/bin/korvane", true},
      {"/tmp/korvane", true},
      {"/var/tmp/korvane", true},
      {"/dev/shm/korvane", true},
      {"/media/me/USB/korvane", true},
      {"/run/media/me/USB/korvane", true},
      {"/opt/k\xFFrvane", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto problem = exe_problem(c.path);
    EXPECT_EQ(problem.has_value(), c.problem);
    if (problem) {
      EXPECT_EQ(problem->kind(), ConnectError::Kind::UnsuitableExe);
    }
  }
  EXPECT_EQ(exe_problem("/tmp/korvane")->display(),
            "The app is running from /tmp/korvane. Move it to a permanent folder such as "
            "~/.local/bin or /opt and open it from there, then connect again");
  // For display the stray byte FF is replaced by U+FFFD, so the text can be shown and sent
  // although the path itself is not UTF-8.
  EXPECT_EQ(path_text("/opt/k\xFFrvane"), "/opt/k\xEF\xBF\xBDrvane");
}

// APPIMAGE is used only when the running program lies below APPDIR; otherwise the program's own
// path is the answer. This matters because child processes inherit both variables.
TEST(ConfigStateTest, ResolvesTheExecutable) {
  // In this test the running program is the test binary, so its real path is the expected answer
  // wherever APPIMAGE must be ignored.
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  testing::TempDir dir;
  write_file(dir / "Korvane.AppImage", "");
  std::filesystem::create_symlink(dir / "Korvane.AppImage", dir / "link");
  struct Case {
    const char* name;
    const char* appimage;
    std::optional<std::filesystem::path> appdir;
    std::optional<std::filesystem::path> expected;  // none: Io, not found
  };
  // The image is given as a link, and the expected result is the file behind it. Both paths are
  // named variables because the cases keep bare pointers into them, which must stay valid through
  // the loop.
  const std::filesystem::path image = dir / "link";
  const std::filesystem::path gone = dir / "gone";
  // The last case is an error and not a fallback: the program does run from the mount, so naming
  // its own path there would record a place that disappears.
  const std::vector<Case> cases = {
      {"no AppImage", nullptr, std::nullopt, self},
      {"running from the AppImage's mount", image.c_str(), self.parent_path(),
       std::filesystem::canonical(dir / "Korvane.AppImage")},
      {"the mount above the folder", image.c_str(), self.parent_path().parent_path(),
       std::filesystem::canonical(dir / "Korvane.AppImage")},
      // Inherited from an AppImage that started this program.
      {"APPIMAGE without APPDIR", image.c_str(), std::nullopt, self},
      {"another AppImage's mount", image.c_str(), dir.path(), self},
      {"a mount that is gone", image.c_str(), gone, self},
      {"an image that is gone", gone.c_str(), self.parent_path(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set or cleared in each round, so nothing from the environment the tests
    // were started in can decide a case.
    testing::ScopedEnv appimage("APPIMAGE", c.appimage);
    testing::ScopedEnv appdir("APPDIR", c.appdir ? c.appdir->c_str() : nullptr);
    auto exe = resolve_executable();
    if (c.expected) {
      ASSERT_TRUE(exe) << exe.error().display();
      EXPECT_EQ(*exe, *c.expected);
    } else {
      ASSERT_FALSE(exe);
      EXPECT_EQ(exe.error().kind(), ConnectError::Kind::Io);
      // The display is the bare system text for ENOENT, without a prefix or a path.
      EXPECT_EQ(exe.error().display(), db::os_error_text(ENOENT));
    }
  }
}

TEST(ConfigStateTest, ClientSnippetText) {
  // The snippet is meant for copying, so its exact layout is fixed: two spaces per level and no
  // line feed at the end.
  EXPECT_EQ(client_snippet(kExe),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"korvane\": {\n"
            "      \"command\": \"/opt/korvane/bin/korvane\",\n"
            "      \"args\": [\n"
            "        \"--mcp-stdio\"\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}");
  // The quotes and the backslash of the path must be escaped: /opt/a "b"\c appears as /opt/a
  // \"b\"\\c.
  EXPECT_NE(client_snippet("/opt/a \"b\"\\c").find(R"("command": "/opt/a \"b\"\\c")"),
            std::string::npos);
}

// Asking must leave no trace: neither the file nor its parent folder may exist after the first
// call.
TEST(ConfigStateTest, HasDataNeverCreatesTheDatabase) {
  ClaudeHome home;
  const std::filesystem::path db = testing::db_path_in_home(home.home());
  EXPECT_FALSE(has_data(db));
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db.parent_path()));

  { auto c = testing::create_db(db); }
  // The tables exist but hold no rows. The connection above is closed at the end of its block,
  // before has_data looks at the file.
  EXPECT_FALSE(has_data(db));  // every table empty

  // The empty database is removed first, so that the sample is built from nothing.
  std::filesystem::remove(db);
  testing::create_sample_home_db(home.home());
  EXPECT_TRUE(has_data(db));
  {
    // The sample's remaining tables still have their rows, so the false below comes from the one
    // dropped table: a failed count is not skipped in favour of the others.
    auto c = testing::create_db(db);
    testing::exec(c, "DROP TABLE activity_laps");
  }
  EXPECT_FALSE(has_data(db));  // a table that cannot be counted

  std::filesystem::remove(db);
  // A file that exists but is no database gives false as well, not an error for the caller to
  // handle.
  write_file(db, "this is not a database");
  EXPECT_FALSE(has_data(db));
}

// A FIFO at the database path: no data, at once (a plain open would block
// until someone opened the FIFO's other end).
TEST(ConfigStateTest, HasDataOfAFifoIsFalseWithoutBlocking) {
  ClaudeHome home;
  const std::filesystem::path db = testing::db_path_in_home(home.home());
  std::filesystem::create_directories(db.parent_path());
  ASSERT_EQ(mkfifo(db.c_str(), 0600), 0);
  // The call runs on its own thread so that the test can give up after ten seconds. The future's
  // destructor also waits for that thread, so a blocked call has to be released before the test
  // returns.
  auto answer = std::async(std::launch::async, [&] { return has_data(db); });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the blocked open go on so that the test can end.
    int fd = ::open(db.c_str(), O_RDWR | O_NONBLOCK);
    // Recorded without stopping the test, so the wait and the close below still run. Opening the
    // FIFO for reading and writing supplies the missing end, which lets the other thread's open
    // return.
    ADD_FAILURE() << "has_data blocked on the FIFO";
    answer.wait();
    ::close(fd);
    return;
  }
  EXPECT_FALSE(answer.get());
}

// An empty table is a success with the value 0; a missing table is an error with SQLite's own
// message. A caller can thus tell "no rows" from "could not count".
TEST(ConfigStateTest, TableCountReportsSqliteErrors) {
  testing::TempDir dir;
  auto c = testing::create_db(dir / "garmin.db");
  auto none = table_count(c, "daily_summary");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  auto missing = table_count(c, "no_such_table");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Database error: no such table: no_such_table");
}

TEST(ConfigStateTest, AssistantConnectionStatusReply) {
  ClaudeHome home;
  testing::create_sample_home_db(home.home());
  write_file(home.config(),
             servers(R"("garmin": {"command": "/old/garmin", "args": ["--mcp-stdio"]})"));

  // An unsuitable executable does not fail the call: the reply carries the problem as text beside
  // the state, the data flag and the snippet.
  auto reply = ai_connection_status(std::filesystem::path("/media/me/USB/korvane"));
  ASSERT_TRUE(reply) << reply.error().display();
  // The dumped texts are compared, so the order of the members is checked as well as their values.
  // The recorded command is that of the old "garmin" entry, while entryName is the name in use
  // now.
  nlohmann::ordered_json expected = {
      {"claude", {{"kind", "Stale"}, {"recordedCommand", "/old/garmin"}}},
      {"entryName", "korvane"},
      {"command", "/media/me/USB/korvane"},
      {"exeProblem",
       "The app is running from /media/me/USB/korvane. Move it to a permanent folder such as "
       "~/.local/bin or /opt and open it from there, then connect again"},
      {"hasData", true},
      {"snippet", client_snippet("/media/me/USB/korvane")},
  };
  EXPECT_EQ(to_json(*reply).dump(), expected.dump());

  // Without the Claude folder the state becomes ClaudeNotInstalled, and its JSON has the kind
  // alone, with no reason or command.
  std::filesystem::remove_all(home.claude_folder());
  reply = ai_connection_status(kExe);
  ASSERT_TRUE(reply);
  EXPECT_EQ(to_json(reply->claude).dump(), R"({"kind":"ClaudeNotInstalled"})");
  EXPECT_TRUE(to_json(*reply)["exeProblem"].is_null());

  // The argument is either a path or the error met while looking for one. Such an error is handed
  // back as it came, with its kind and system text.
  auto failed = ai_connection_status(ConnectError::io_errno(ENOENT));
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error().serialize().dump(),
      nlohmann::ordered_json({{"kind", "Io"}, {"message", db::os_error_text(ENOENT)}}).dump());
  // The snippet call follows the same rule: an error goes through, and a path gives the text
  // client_snippet makes for it.
  auto snippet = mcp_client_snippet(ConnectError::io_errno(EACCES));
  ASSERT_FALSE(snippet);
  EXPECT_EQ(snippet.error().kind_string(), "Io");
  EXPECT_EQ(*mcp_client_snippet(kExe), client_snippet(kExe));
}

// The detail's JSON name depends on the kind: "reason" for Malformed, where a Stale state has
// "recordedCommand".
TEST(ConfigStateTest, MalformedStateJson) {
  ConnectionState state{Kind::Malformed, "the file is not UTF-8"};
  EXPECT_EQ(to_json(state).dump(), R"({"kind":"Malformed","reason":"the file is not UTF-8"})");
}

// Each error must keep its kind and its text when it becomes an AppError, so the user reads the
// same sentence by either route.
TEST(ConfigStateTest, ErrorTexts) {
  struct Case {
    ConnectError error;
    const char* kind;
    std::string display;
  };
  // The texts are spelled out in full, so a changed wording fails here. In the last case the
  // system's message is followed by the errno number, and EACCES is 13 on Linux.
  const std::vector<Case> cases = {
      {ConnectError::claude_not_installed(), "ClaudeNotInstalled",
       "Claude Desktop is not installed (its config folder does not exist)"},
      {ConnectError::malformed("the file is not UTF-8"), "Malformed",
       "The Claude Desktop config is not usable: the file is not UTF-8"},
      {ConnectError::name_taken("korvane"), "NameTaken",
       "An entry named \"korvane\" already exists and is not Korvane's"},
      {ConnectError::changed_during_write(), "ChangedDuringWrite",
       "The config changed while it was being written; nothing was overwritten"},
      {ConnectError::verify_failed(), "VerifyFailed",
       "The config was written but does not read back as connected"},
      {ConnectError::io_errno(EACCES), "Io", "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind_string(), std::string(c.kind));
    EXPECT_EQ(c.error.display(), c.display);
    AppError app = c.error.to_app_error();
    EXPECT_EQ(app.kind_string(), c.kind);
    EXPECT_EQ(app.display(), c.display);
  }
}

}  // namespace
}  // namespace korvane::connect
