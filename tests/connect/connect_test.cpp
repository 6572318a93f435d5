// Connect and disconnect against real configuration files in a temporary
// HOME: the state each fixture reports, and what an edit leaves behind.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "app/connect/connect_commands.h"
#include "app/connect/connection_state.h"
#include "claude_home.h"
#include "db/paths.h"

namespace korvane::connect {

// GoogleTest prints a value through an operator<< found by argument-dependent lookup, which does
// not look into the unnamed namespace below. Defined here, a failed comparison shows the kind and
// the detail instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ConnectionState& s) {
  return os << kind_name(s.kind) << "(" << s.detail << ")";
}

namespace {

using testing::ClaudeHome;
using testing::file_mode;
using testing::read_file;
using testing::snapshot;
using testing::write_file;
using Kind = ConnectionState::Kind;
using ErrorKind = ConnectError::Kind;

// The same path is written out in kKorvane and kKorvaneWithEnv. Change them together, or entries
// meant to match the running executable stop matching it.
const std::filesystem::path kExe = "/opt/korvane/bin/korvane";
const std::string kBom = "\xEF\xBB\xBF";
// The text form of fixed_time() as it appears in backup names. The two must change together: year
// 126 counted from 1900, month index 2 and day 1 at six o'clock give 20260301-060000.
const char* kStamp = "20260301-060000";

// std::tm counts years from 1900 and months from zero, so 2 stands for March. Minutes and seconds
// stay zero from the braces.
std::tm fixed_time() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 1;
  t.tm_hour = 6;
  return t;
}

// Replaces the clock alone and leaves the other seams as EditSeams sets them. A test that needs a
// further hook adds it to the returned value.
EditSeams fixed_clock() {
  EditSeams seams;
  seams.local_time = fixed_time;
  return seams;
}

// The process id is part of the name, and the edit runs inside the test process, so getpid() here
// gives the name the edit will use. That lets a test put something in its way beforehand.
std::string temp_name(const std::string& config_name) {
  return fmt::format("{}.garmin-tmp-{}", config_name, ::getpid());
}

// Server entries as the pretty writer lays them out inside "mcpServers".
const std::string kFiles = R"(    "files": {
      "command": "npx",
      "args": [
        "-y",
        "@acme/files",
        "/home/me/Documents"
      ],
      "env": {
        "API_TOKEN": "tök-\"quoted\"\\path\u0001",
        "RETRIES": 3
      }
    })";
const std::string kWeather = R"(    "weather": {
      "command": "/usr/local/bin/weather",
      "args": []
    })";
// The exact entry a connect with kExe writes, and the one that status() reports as Connected when
// it stands without a legacy entry.
const std::string kKorvane = R"(    "korvane": {
      "command": "/opt/korvane/bin/korvane",
      "args": [
        "--mcp-stdio"
      ]
    })";
// Command and arguments match kKorvane, but the additional env makes the entry Stale instead of
// Connected. A connect puts kKorvane in its place, so the env is lost.
const std::string kKorvaneWithEnv = R"(    "korvane": {
      "command": "/opt/korvane/bin/korvane",
      "args": [
        "--mcp-stdio"
      ],
      "env": {
        "KORVANE_LOG": "debug"
      }
    })";
// Has the application's server name but counts as somebody else's: both actions refuse with
// NameTaken and leave the file as it is.
const std::string kKorvaneForeign = R"(    "korvane": {
      "command": "/usr/bin/other-korvane",
      "args": [
        "serve"
      ]
    })";
// An entry under the former name that still counts as the application's own. Its command becomes
// the detail of the Stale state, and both connect and disconnect remove it.
const std::string kGarmin = R"(    "garmin": {
      "command": "/opt/old/garmin-app",
      "args": [
        "--mcp-stdio"
      ]
    })";
// Members after "mcpServers", with numbers that a reader holding doubles
// would write back differently.
const std::string kTail = R"(  "numbers": [
    1.0e3,
    1E-7,
    -0,
    -0.0,
    0.1000000000000000055511151231257827,
    12345678901234567890123,
    18446744073709551616,
    -9223372036854775809,
    1.50,
    100
  ],
  "nested": {
    "deep": {
      "flag": true,
      "none": null
    },
    "empty": {},
    "list": []
  })";

// A configuration with other members around "mcpServers" holding `servers`.
std::string doc(const std::vector<std::string>& servers) {
  std::string s = "{\n  \"globalShortcut\": \"Alt+Space\",\n  \"mcpServers\": ";
  // The pretty writer puts an empty object on one line, so the table left by the last disconnect
  // has to be "{}" with no line break inside.
  if (servers.empty()) {
    s += "{}";
  } else {
    s += "{\n";
    // Server texts bring their own indent and no comma, so the separator goes before all but the
    // first. The order given is the order expected in the file, which is how the fixtures pin
    // where an entry is placed.
    for (size_t i = 0; i < servers.size(); ++i) s += (i ? ",\n" : "") + servers[i];
    s += "\n  }";
  }
  // Ends without a line feed. Fixtures that need one append it, since the edit has to keep
  // whichever form it found.
  return s + ",\n" + kTail + "\n}";
}

// A configuration holding only the application's entry.
const std::string kOnlyKorvane = "{\n  \"mcpServers\": {\n" + kKorvane + "\n  }\n}";

// What stands at the configuration's path before the action. NoFile still has the Claude folder
// around it, while NoClaudeFolder lacks even that, and the two lead to different states.
enum class Place { File, Symlink, DanglingLink, Fifo, Folder, NoFile, NoClaudeFolder };
enum class Action { Connect, Disconnect };

// One row of the table. The defaults describe a regular file with mode 0600 and a connect that
// succeeds. Rows name their members, and C++ requires those names in the order declared here, so a
// new member's position matters.
struct Fixture {
  const char* name;
  Place place = Place::File;
  std::string content = {};  // File and Symlink
  // Expected on the rewritten file and on its backup as well. A newly created file is expected to
  // have 0600 instead.
  mode_t mode = 0600;
  bool stale_temp = false;
  // What status() has to report before the action runs, detail included.
  ConnectionState before;
  // Set where the detail ends in the JSON parser's own wording, so that the start, with line and
  // column, is pinned and the rest is left open.
  bool reason_is_prefix = false;
  Action action = Action::Connect;
  // Read together with `after`: an error means refusal, neither of them means success without a
  // write, and `after` alone means the file is rewritten.
  std::optional<ErrorKind> error = {};
  std::optional<std::string> after = {};  // the new bytes, when the file is written
};

TEST(ConnectTest, ConfigurationFixtures) {
  // Taken from the same helper as the message under test, so the dangling link row does not depend
  // on the system's wording.
  const std::string not_found = db::os_error_text(ENOENT);
  const std::vector<Fixture> fixtures = {
      {.name = "other servers and members, no mark, no final line feed",
       .content = doc({kFiles, kWeather}),
       .before = {Kind::NotConnected, ""},
       .after = doc({kFiles, kWeather, kKorvane})},
      {.name = "mark and final line feed are kept",
       .content = kBom + doc({kFiles}) + "\n",
       .before = {Kind::NotConnected, ""},
       .after = kBom + doc({kFiles, kKorvane}) + "\n"},
      {.name = "final line feed without mark",
       .content = doc({kFiles}) + "\n",
       .before = {Kind::NotConnected, ""},
       .after = doc({kFiles, kKorvane}) + "\n"},
      {.name = "own legacy entry is dropped on connect",
       .content = doc({kGarmin, kFiles}),
       .before = {Kind::Stale, "/opt/old/garmin-app"},
       .after = doc({kFiles, kKorvane})},
      {.name = "own legacy entry beside a matching entry",
       .content = doc({kKorvane, kGarmin}),
       .before = {Kind::Stale, "/opt/old/garmin-app"},
       .after = doc({kKorvane})},
      {.name = "foreign korvane entry refuses connect",
       .content = doc({kKorvaneForeign, kFiles}),
       .before = {Kind::NameTaken, ""},
       .error = ErrorKind::NameTaken},
      {.name = "foreign korvane entry refuses disconnect",
       .content = doc({kFiles, kKorvaneForeign}),
       .before = {Kind::NameTaken, ""},
       .action = Action::Disconnect,
       .error = ErrorKind::NameTaken},
      {.name = "own entry with env is replaced in place",
       .content = doc({kFiles, kKorvaneWithEnv, kWeather}),
       .before = {Kind::Stale, kExe.string()},
       .after = doc({kFiles, kKorvane, kWeather})},
      {.name = "own entry with env is removed on disconnect",
       .content = doc({kFiles, kKorvaneWithEnv, kWeather}),
       .before = {Kind::Stale, kExe.string()},
       .action = Action::Disconnect,
       .after = doc({kFiles, kWeather})},
      {.name = "mode 0644 is kept by the file and its backup",
       .content = doc({kFiles}),
       .mode = 0644,
       .before = {Kind::NotConnected, ""},
       .after = doc({kFiles, kKorvane})},
      {.name = "symlinked config: the target is replaced, the link stays",
       .place = Place::Symlink,
       .content = doc({kFiles}) + "\n",
       .mode = 0640,
       .before = {Kind::NotConnected, ""},
       .after = doc({kFiles, kKorvane}) + "\n"},
      {.name = "stale temporary file of this process id",
       .content = doc({kFiles}),
       .stale_temp = true,
       .before = {Kind::NotConnected, ""},
       .after = doc({kFiles, kKorvane})},
      {.name = "zero bytes",
       .content = "",
       .before = {Kind::NotConnected, ""},
       .after = kOnlyKorvane},
      {.name = "white space only keeps its final line feed",
       .content = " \t\r\n\n",
       .before = {Kind::NotConnected, ""},
       .after = kOnlyKorvane + "\n"},
      {.name = "the mark alone",
       .content = kBom,
       .before = {Kind::NotConnected, ""},
       .after = kBom + kOnlyKorvane},
      {.name = "compact text is laid out, numbers kept",
       .content = R"({"mcpServers":{"files":{"command":"npx"}},"n":[1.0e3,-0,1e+2]})",
       .before = {Kind::NotConnected, ""},
       .after = "{\n  \"mcpServers\": {\n    \"files\": {\n      \"command\": \"npx\"\n    },\n" +
                kKorvane + "\n  },\n  \"n\": [\n    1.0e3,\n    -0,\n    1e+2\n  ]\n}"},
      {.name = "empty array",
       .content = "[]",
       .before = {Kind::Malformed, "the top level is not a JSON object"},
       .error = ErrorKind::Malformed},
      {.name = "a number",
       .content = "42",
       .before = {Kind::Malformed, "the top level is not a JSON object"},
       .action = Action::Disconnect,
       .error = ErrorKind::Malformed},
      {.name = "mcpServers null",
       .content = R"({"mcpServers":null})",
       .before = {Kind::Malformed, "\"mcpServers\" is not an object"},
       .error = ErrorKind::Malformed},
      {.name = "mcpServers empty: nothing to disconnect",
       .content = R"({"mcpServers": {}})",
       .before = {Kind::NotConnected, ""},
       .action = Action::Disconnect},
      {.name = "not UTF-8",
       .content = "\xFF\xFE{\0}",
       .before = {Kind::Malformed, "the file is not UTF-8"},
       .error = ErrorKind::Malformed},
      {.name = "not JSON",
       .content = "{\n  \"mcpServers\": {\n",
       .before = {Kind::Malformed, "not valid JSON: parse error at line 3, column 1"},
       .reason_is_prefix = true,
       .error = ErrorKind::Malformed},
      {.name = "duplicate member names",
       .content = R"({"mcpServers": {"a": {"env": {"K": "1", "K": "2"}}}})",
       .before = {Kind::Malformed,
                  "not valid JSON: duplicate member name \"K\" in the object at "
                  "/mcpServers/a/env"},
       .error = ErrorKind::Malformed},
      {.name = "dangling link",
       .place = Place::DanglingLink,
       .before = {Kind::Malformed, not_found},
       .error = ErrorKind::Io},
      {.name = "a FIFO is never read",
       .place = Place::Fifo,
       .before = {Kind::Malformed, "the path is not a regular file"},
       .error = ErrorKind::Malformed},
      {.name = "a folder at the file's place",
       .place = Place::Folder,
       .before = {Kind::Malformed, "the path is not a regular file"},
       .action = Action::Disconnect,
       .error = ErrorKind::Malformed},
      {.name = "no Claude folder",
       .place = Place::NoClaudeFolder,
       .before = {Kind::ClaudeNotInstalled, ""},
       .error = ErrorKind::ClaudeNotInstalled},
      {.name = "no Claude folder, disconnect",
       .place = Place::NoClaudeFolder,
       .before = {Kind::ClaudeNotInstalled, ""},
       .action = Action::Disconnect,
       .error = ErrorKind::ClaudeNotInstalled},
      {.name = "no file: a new one, 0600, no final line feed",
       .place = Place::NoFile,
       .before = {Kind::NotConnected, ""},
       .after = kOnlyKorvane},
      {.name = "no file: nothing to disconnect",
       .place = Place::NoFile,
       .before = {Kind::NotConnected, ""},
       .action = Action::Disconnect},
      {.name = "already connected: nothing written",
       .content = doc({kFiles, kKorvane}),
       .before = {Kind::Connected, ""}},
      {.name = "disconnect keeps the other servers",
       .content = kBom + doc({kFiles, kKorvane, kWeather}) + "\n",
       .before = {Kind::Connected, ""},
       .action = Action::Disconnect,
       .after = kBom + doc({kFiles, kWeather}) + "\n"},
      {.name = "disconnect of the only entry leaves an empty table",
       .content = doc({kKorvane}),
       .before = {Kind::Connected, ""},
       .action = Action::Disconnect,
       .after = doc({})},
      {.name = "disconnect of an own legacy entry only",
       .content = doc({kGarmin, kFiles}),
       .before = {Kind::Stale, "/opt/old/garmin-app"},
       .action = Action::Disconnect,
       .after = doc({kFiles})},
      {.name = "disconnect with nothing own",
       .content = doc({kFiles, kWeather}),
       .before = {Kind::NotConnected, ""},
       .action = Action::Disconnect},
  };

  // A new home for each row, so no file or backup from one fixture can reach the next.
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    ClaudeHome home(f.place != Place::NoClaudeFolder);
    const std::filesystem::path link = home.config();
    // `link` is the path the application is given by its environment, `target` the file whose
    // bytes should change. They differ just for Symlink, whose target lies in another folder, so
    // work done beside the link and work done beside the target can be told apart.
    const std::filesystem::path target =
        f.place == Place::Symlink ? home.home() / "dotfiles" / "claude.json" : link;
    switch (f.place) {
      case Place::File: write_file(target, f.content, f.mode); break;
      case Place::Symlink:
        write_file(target, f.content, f.mode);
        std::filesystem::create_symlink(target, link);
        break;
      case Place::DanglingLink:
        std::filesystem::create_symlink(home.home() / "missing.json", link);
        break;
      // Opening a FIFO for reading blocks until a writer comes. Code that opened it in the plain
      // way would hang here, so the type has to be checked without such an open.
      case Place::Fifo: ASSERT_EQ(::mkfifo(link.c_str(), 0600), 0); break;
      case Place::Folder: std::filesystem::create_directory(link); break;
      case Place::NoFile:
      case Place::NoClaudeFolder: break;
    }
    // The temporary file and the backup belong beside the target, which for a symlink is not the
    // Claude folder.
    const std::filesystem::path folder = target.parent_path();
    if (f.stale_temp) write_file(folder / temp_name(target.filename()), "half a file");
    // Taken after the stale file is planted and before status() runs, so a row that expects no
    // write also proves that asking for the state wrote nothing.
    const auto folder_before = snapshot(folder);
    const auto claude_before = snapshot(home.claude_folder());

    // Asked through the link, as the application would, so symlinks and dangling links are
    // resolved by the code under test.
    ConnectionState before = status(link, kExe);
    EXPECT_EQ(before.kind, f.before.kind) << before;
    if (f.reason_is_prefix) {
      EXPECT_TRUE(before.detail.starts_with(f.before.detail)) << before.detail;
    } else {
      EXPECT_EQ(before.detail, f.before.detail);
    }

    // Neither call is told where the configuration is; both find it through the environment, so
    // `home` has to stay alive. Disconnect gets no executable either, so it must recognise its own
    // entries without one.
    Outcome<ConnectResult> result = f.action == Action::Connect
                                        ? connect_claude_desktop(kExe, fixed_clock())
                                        : disconnect_claude_desktop(fixed_clock());
    if (f.error) {
      // Must be an ASSERT because the next line reads the error. It leaves the whole test, so the
      // rows after a failing one do not run.
      ASSERT_FALSE(result) << "expected " << static_cast<int>(*f.error);
      EXPECT_EQ(result.error().kind(), *f.error) << result.error().display();
      if (f.place == Place::DanglingLink) {
        // The display is the bare system text, with no prefix before it.
        EXPECT_EQ(result.error().display(), not_found);
      }
    } else {
      ASSERT_TRUE(result) << result.error().display();
    }
    // A refusal must not create the folder, or the next status would take Claude for installed.
    if (f.place == Place::NoClaudeFolder) {
      EXPECT_FALSE(std::filesystem::exists(home.claude_folder()));
    }
    // Success without a write is treated like a refusal: a backup path would be wrong there, since
    // no version was replaced.
    if (f.error || !f.after) {
      // Nothing at all was written.
      if (result) {
        EXPECT_FALSE(result->backup_path);
      }
      // Compares the folder as a whole, so a stray backup or temporary file fails the row as
      // surely as changed bytes.
      EXPECT_EQ(snapshot(folder), folder_before);
      continue;
    }

    // Checked separately from the folder comparison below to give a readable difference when the
    // text is wrong.
    EXPECT_EQ(read_file(target), *f.after);
    bool existed = f.place != Place::NoFile;
    auto expected = folder_before;
    // Does nothing unless the row planted a stale temporary file. In that row the leftover must
    // have been used up by the edit.
    expected.erase(temp_name(target.filename()));
    // Changes the entry of an existing file or adds the one for NoFile. The 0640 symlink row
    // expects 0640 here, while the row without a file expects 0600.
    expected[target.filename()] = {*f.after, existed ? f.mode : mode_t{0600}, false};
    if (existed) {
      // Named after the target and not after the link: the symlink row expects
      // claude.json.bak-20260301-060000 in the dotfiles folder.
      std::string backup_name = target.filename().string() + ".bak-" + kStamp;
      EXPECT_EQ(result->backup_path, folder / backup_name);
      // The backup holds the old bytes unchanged, mark and line feed included, under the old mode.
      expected[backup_name] = {f.content, f.mode, false};
    } else {
      // With no earlier file there is no version to keep.
      EXPECT_FALSE(result->backup_path);
    }
    // Only the file changed and the backup appeared: no temporary file left.
    EXPECT_EQ(snapshot(folder), expected);
    // For the other places `folder` is already the Claude folder. Here it has to be compared by
    // itself, to show that the link was neither replaced by a file nor joined by a backup.
    if (f.place == Place::Symlink) {
      EXPECT_EQ(snapshot(home.claude_folder()), claude_before);
    }
    Kind after_kind = f.action == Action::Connect ? Kind::Connected : Kind::NotConnected;
    // Reads the written file back through status(), so writer and reader must agree on what counts
    // as the application's entry. The detail is empty in both states.
    EXPECT_EQ(status(link, kExe), (ConnectionState{after_kind, ""}));
  }
}

// Another writer changes the file between the write of the temporary file
// and the change check: its text wins, the backup stays, no temporary file.
// For a file that did not exist there is no separate check: the install
// itself refuses to replace what appeared.
TEST(ConnectTest, ChangeDuringWriteKeepsTheOtherWriter) {
  struct Case {
    const char* name;
    std::optional<std::string> initial;  // none: no file
    std::optional<std::string> other;    // none: the other writer removes it
  };
  // In the second row both texts are eight bytes long, so a check that compared sizes alone would
  // miss the change.
  const std::vector<Case> cases = {
      {"replaced", doc({kFiles}), doc({kWeather})},
      {"same length, other bytes", R"({"a": 1})", R"({"a": 2})"},
      {"removed", doc({kFiles}), std::nullopt},
      {"appeared", std::nullopt, doc({kWeather})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClaudeHome home;
    if (c.initial) write_file(home.config(), *c.initial, 0644);
    EditSeams seams = fixed_clock();
    // Runs inside connect_claude_desktop, once the temporary file is written. It captures by
    // reference, which holds because `home` and `c` outlive the call.
    seams.after_write = [&] {
      if (c.other) {
        // Mode 0600 differs from the initial 0644, so the snapshot below also shows that the
        // surviving file is the other writer's.
        write_file(home.config(), *c.other, 0600);
      } else {
        std::filesystem::remove(home.config());
      }
    };
    Outcome<ConnectResult> result = connect_claude_desktop(kExe, seams);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::ChangedDuringWrite);
    EXPECT_EQ(result.error().display(),
              "The config changed while it was being written; nothing was overwritten");
    // For "removed" both sides must be empty: the edit may not bring back a file that was deleted
    // meanwhile.
    EXPECT_EQ(read_file(home.config()), c.other);

    // Built from nothing and not from an earlier snapshot, so anything unlisted, such as a
    // leftover temporary file, fails. "removed" expects the backup alone, "appeared" the other
    // writer's file alone.
    std::map<std::string, testing::FileSnapshot> expected;
    if (c.other) expected["claude_desktop_config.json"] = {*c.other, 0600, false};
    if (c.initial) {
      expected[std::string("claude_desktop_config.json.bak-") + kStamp] = {*c.initial, 0644, false};
    }
    EXPECT_EQ(snapshot(home.claude_folder()), expected);
  }
}

// A connect that writes and a disconnect in the same second: the second
// backup takes the counter suffix, and each holds the version it replaced.
TEST(ConnectTest, BackupsOfTheSameSecondAreCounted) {
  ClaudeHome home;
  const std::string original = doc({kFiles});
  write_file(home.config(), original, 0644);

  // Both calls get the same fixed clock, so they ask for the same backup name and the second has
  // to avoid the first.
  auto connected = connect_claude_desktop(kExe, fixed_clock());
  ASSERT_TRUE(connected) << connected.error().display();
  auto disconnected = disconnect_claude_desktop(fixed_clock());
  ASSERT_TRUE(disconnected) << disconnected.error().display();

  const std::filesystem::path first = home.config().string() + ".bak-" + kStamp;
  // The first backup has no counter, and counting starts at 2.
  const std::filesystem::path second = home.config().string() + ".bak-" + kStamp + "-2";
  EXPECT_EQ(connected->backup_path, first);
  EXPECT_EQ(disconnected->backup_path, second);
  EXPECT_EQ(read_file(first), original);
  EXPECT_EQ(read_file(second), doc({kFiles, kKorvane}));
  // The mode has passed through two steps: from the original to the file that connect wrote, and
  // from there to this backup.
  EXPECT_EQ(file_mode(second), 0644u);
  // The original is already in the writer's layout, so a connect followed by a disconnect gives
  // back the same bytes.
  EXPECT_EQ(read_file(home.config()), original);
  EXPECT_EQ(to_json(*disconnected).dump(),
            nlohmann::ordered_json({{"backupPath", second.string()}}).dump());
  // A result without a backup still has the member, as null, so a reader of the reply can rely on
  // its presence.
  EXPECT_EQ(to_json(ConnectResult{}).dump(), R"({"backupPath":null})");
}

// The temporary file cannot be created (a folder holds its name): Io, the
// file is unchanged, the backup stays and the folder is left alone.
TEST(ConnectTest, UnwritableTemporaryFileIsIo) {
  ClaudeHome home;
  const std::string original = doc({kFiles});
  write_file(home.config(), original);
  // A stale regular file under this name is replaced, as the fixtures show. A folder cannot be
  // unlinked like a file, so this name stays taken.
  std::filesystem::create_directory(home.claude_folder() / temp_name("claude_desktop_config.json"));

  auto result = connect_claude_desktop(kExe, fixed_clock());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Io);
  // EEXIST is what an exclusive create reports for a name already in use. A plain open for writing
  // would report the folder in another way.
  EXPECT_EQ(result.error().display(), db::os_error_text(EEXIST));
  EXPECT_EQ(read_file(home.config()), original);
  // The copy exists although the temporary file failed, so the backup has to be made first.
  EXPECT_EQ(read_file(home.config().string() + ".bak-" + kStamp), original);
  EXPECT_TRUE(std::filesystem::is_directory(home.claude_folder() /
                                            temp_name("claude_desktop_config.json")));
}

// Connect refuses an executable in a temporary place before reading anything;
// an executable that could not be resolved is Io.
TEST(ConnectTest, UnsuitableOrUnknownExecutableTouchesNothing) {
  ClaudeHome home;
  // Text that would be refused as Malformed if it were read. Getting UnsuitableExe instead shows
  // that the executable is checked earlier.
  write_file(home.config(), "{not json");
  auto result = connect_claude_desktop(std::filesystem::path("/tmp/.mount_Korv1x/usr/bin/korvane"),
                                       fixed_clock());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::UnsuitableExe);

  // The executable argument takes either a path or the error from looking it up. The error comes
  // back as it is, again ahead of any complaint about the file.
  auto unknown = connect_claude_desktop(ConnectError::io_errno(ENOENT), fixed_clock());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), ErrorKind::Io);
  // The one entry is the configuration itself: neither call left a backup or a temporary file.
  EXPECT_EQ(snapshot(home.claude_folder()).size(), 1u);
}

// The configuration under XDG_CONFIG_HOME is the one edited.
TEST(ConnectTest, EditsTheXdgConfiguration) {
  ClaudeHome home;
  testing::TempDir xdg;
  // Declared after `xdg`, so it is destroyed first and the variable stops pointing at the folder
  // before the folder goes.
  testing::ScopedEnv env("XDG_CONFIG_HOME", xdg.path().c_str());
  std::filesystem::create_directories(xdg / "Claude");
  auto result = connect_claude_desktop(kExe, fixed_clock());
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(read_file(xdg / "Claude" / "claude_desktop_config.json"), kOnlyKorvane);
  // The usual place under HOME must stay without a file, so this is a choice between the two and
  // not a write to both.
  EXPECT_FALSE(std::filesystem::exists(home.config()));
}

}  // namespace
}  // namespace korvane::connect
