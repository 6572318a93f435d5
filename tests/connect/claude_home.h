// A temporary HOME with Claude Desktop's configuration folder, and small
// file helpers for the connection tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "fixtures/temp_dir.h"

namespace korvane::testing {

class ClaudeHome {
 public:
  // HOME = a new temporary folder, XDG_CONFIG_HOME unset; the Claude folder
  // is created when `with_claude_folder`.
  explicit ClaudeHome(bool with_claude_folder = true);

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path claude_folder() const { return home() / ".config" / "Claude"; }
  std::filesystem::path config() const { return claude_folder() / "claude_desktop_config.json"; }

 private:
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv xdg_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600);
std::optional<std::string> read_file(const std::filesystem::path& path);
mode_t file_mode(const std::filesystem::path& path);

struct FileSnapshot {
  std::string bytes;  // a link's target for symbolic links
  mode_t mode = 0;
  bool link = false;
  bool operator==(const FileSnapshot&) const = default;
};
// Every entry of `folder` by name.
std::map<std::string, FileSnapshot> snapshot(const std::filesystem::path& folder);

}  // namespace korvane::testing
