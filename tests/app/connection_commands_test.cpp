// The Claude Desktop commands through the dispatch, on a temporary HOME with
// XDG_CONFIG_HOME inside it (never a real Claude configuration).
#include <gtest/gtest.h>

#include <fstream>

#include "app/connect/config_file.h"
#include "app/connect/server_entry.h"
#include "app_rig.h"
#include "base/json_text.h"
#include "fixtures/fixture_db.h"

namespace korvane::app {
namespace {

using testing::AppRig;
using testing::value_of;
using OJson = nlohmann::ordered_json;

// Must equal the executable path AppRig puts in the context, since the expected command and
// snippet are built from it.
const std::filesystem::path kExe = "/opt/korvane/bin/korvane";

std::filesystem::path claude_folder(const AppRig& rig) { return rig.home / ".config" / "Claude"; }

// config_path takes no rig and finds the folder through the environment that AppRig sets. The
// other tests here write to that folder and rely on this redirection.
TEST(ConnectionCommands, TheConfigurationLivesInTheTemporaryHome) {
  AppRig rig;
  auto path = connect::config_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, claude_folder(rig) / "claude_desktop_config.json");
}

TEST(ConnectionCommands, StatusConnectAndDisconnect) {
  AppRig rig;
  // Neither the Claude folder nor garmin.db exists yet, which gives ClaudeNotInstalled and hasData
  // false. The status call still succeeds, whereas connecting in the same state is an error.
  OJson status = value_of(rig.call("ai_connection_status"));
  OJson want = {{"claude", {{"kind", "ClaudeNotInstalled"}}},
                {"entryName", "korvane"},
                {"command", kExe.string()},
                {"exeProblem", nullptr},
                {"hasData", false},
                {"snippet", connect::client_snippet(kExe)}};
  EXPECT_EQ(status, want);
  EXPECT_EQ(
      rig.call("connect_claude_desktop").json,
      R"j({"kind":"ClaudeNotInstalled","message":"Claude Desktop is not installed (its config folder does not exist)"})j");

  // The folder alone counts as an installation: without any configuration file the state becomes
  // NotConnected.
  std::filesystem::create_directories(claude_folder(rig));
  EXPECT_EQ(value_of(rig.call("ai_connection_status"))["claude"],
            OJson({{"kind", "NotConnected"}}));
  // No configuration file existed before this call, so the answer names no backup.
  EXPECT_EQ(rig.call("connect_claude_desktop").json, R"({"backupPath":null})");
  EXPECT_EQ(value_of(rig.call("ai_connection_status"))["claude"], OJson({{"kind", "Connected"}}));
  // Already connected: nothing written.
  EXPECT_EQ(rig.call("connect_claude_desktop").json, R"({"backupPath":null})");

  OJson disconnected = value_of(rig.call("disconnect_claude_desktop"));
  // Asserted because get<std::string>() on a null value would throw.
  ASSERT_TRUE(disconnected["backupPath"].is_string()) << disconnected;
  std::filesystem::path backup = disconnected["backupPath"].get<std::string>();
  EXPECT_EQ(backup.parent_path(), claude_folder(rig));
  EXPECT_TRUE(std::filesystem::exists(backup));
  EXPECT_EQ(value_of(rig.call("ai_connection_status"))["claude"],
            OJson({{"kind", "NotConnected"}}));
  // Disconnecting twice is no error: with no entry left to remove, there is no new backup either.
  EXPECT_EQ(rig.call("disconnect_claude_desktop").json, R"({"backupPath":null})");
}

TEST(ConnectionCommands, SnippetDataAndErrors) {
  AppRig rig;
  EXPECT_EQ(rig.call("mcp_client_snippet").json, json_text(OJson(connect::client_snippet(kExe))));

  testing::create_sample_home_db(rig.home.path());
  // The database was created after the rig, so hasData is looked up at the call and not fixed when
  // the context is built.
  EXPECT_TRUE(value_of(rig.call("ai_connection_status"))["hasData"].get<bool>());

  std::filesystem::create_directories(claude_folder(rig));
  {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // command reads it. Its "korvane" entry is a plain string, which is not an entry the
    // application wrote.
    std::ofstream(claude_folder(rig) / "claude_desktop_config.json")
        << R"({"mcpServers":{"korvane":"someone else's"}})";
  }
  EXPECT_EQ(value_of(rig.call("connect_claude_desktop"))["kind"], "NameTaken");
  // Disconnecting refuses as well, so an entry of the same name that belongs to someone else is
  // not removed.
  EXPECT_EQ(value_of(rig.call("disconnect_claude_desktop"))["kind"], "NameTaken");
  EXPECT_EQ(value_of(rig.call("ai_connection_status"))["claude"], OJson({{"kind", "NameTaken"}}));
}

TEST(ConnectionCommands, AnUnresolvedOrUnsuitableExecutable) {
  AppRig rig;
  std::filesystem::create_directories(claude_folder(rig));
  // The context's executable holds either a path or the error from resolving it. Commands that
  // need the path return that error unchanged.
  rig.ctx->executable = connect::ConnectError::io("No such file or directory (os error 2)");
  const std::string io = R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j";
  EXPECT_EQ(rig.call("mcp_client_snippet").json, io);
  EXPECT_EQ(rig.call("ai_connection_status").json, io);
  EXPECT_EQ(rig.call("connect_claude_desktop").json, io);
  // Disconnecting does not need the executable.
  EXPECT_EQ(rig.call("disconnect_claude_desktop").json, R"({"backupPath":null})");

  // This path resolves, but it has the form of an AppImage mount, which is gone once the
  // application exits. The status reports the problem as text beside the connection state, while
  // connecting refuses.
  rig.ctx->executable = std::filesystem::path("/tmp/.mount_korvane/usr/bin/korvane");
  OJson status = value_of(rig.call("ai_connection_status"));
  EXPECT_TRUE(status["exeProblem"].is_string()) << status;
  EXPECT_EQ(status["claude"], OJson({{"kind", "NotConnected"}}));
  EXPECT_EQ(value_of(rig.call("connect_claude_desktop"))["kind"], "UnsuitableExe");
  // The Claude folder exists, so a file could have been written; the refusal comes before any
  // write.
  EXPECT_FALSE(std::filesystem::exists(claude_folder(rig) / "claude_desktop_config.json"));
}

}  // namespace
}  // namespace korvane::app
