// Claude Desktop's configuration file: where it lives and how it is read.
// Reading tolerates a byte-order mark, a missing file and a blank file, and
// refuses anything that cannot be edited safely. Nothing here writes.
// Blocking file I/O; any thread (the commands call it on the main thread).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/connect/connect_error.h"
#include "app/connect/json_value.h"

namespace korvane::connect {

// $XDG_CONFIG_HOME/Claude/claude_desktop_config.json when XDG_CONFIG_HOME is
// an absolute path, else <home>/.config/Claude/claude_desktop_config.json;
// none when no home folder is known.
std::optional<std::filesystem::path> config_path();

struct ConfigFile {
  // The resolved path (a symbolic link's target); every later read, backup,
  // temporary file and rename uses it.
  std::filesystem::path path;
  // The top-level object, members in the order of the file.
  JsonValue root = JsonValue::object();
  // The bytes as read, mark included; none when the file did not exist.
  std::optional<std::string> content;
  bool had_bom = false;
  // The text after the mark is not empty and ends with a line feed.
  bool ends_with_newline = false;
};

// ClaudeNotInstalled when the file's folder is missing or not a folder; Io
// when a link cannot be resolved or the file cannot be read; Malformed when
// the path is not a regular file, or the text is not UTF-8, not one JSON
// object (member names unique), or its "mcpServers" is not an object.
Outcome<ConfigFile> read_config(const std::filesystem::path& path);

}  // namespace korvane::connect
