/*
 * Locates and parses the assistant's configuration file into a form that can be edited and written
 * back. Checks run from the outside in: folder, link, file type, encoding, JSON shape. The first
 * that fails decides the error, so a returned config has an object at its top.
 */
#include "app/connect/config_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "app/connect/file_io.h"
#include "app/connect/server_entry.h"
#include "base/utf8.h"
#include "db/paths.h"

namespace korvane::connect {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::filesystem::path> config_path() {
  std::filesystem::path base;
  // An empty or relative value is ignored: "conf" falls through to the home folder, "/conf" is
  // used.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (auto home = db::home_folder()) {
    base = *home / ".config";
  } else {
    return std::nullopt;
  }
  return base / "Claude" / "claude_desktop_config.json";
}

Outcome<ConfigFile> read_config(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ConnectError::claude_not_installed();
  }

  ConfigFile config;
  config.path = path;
  // Resolving the link first lets later writes replace its target and leave the link itself in
  // place. A dangling link fails here as Io and is not taken for a missing file.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    config.path = std::filesystem::canonical(path, ec);
    if (ec) return ConnectError::io_errno(ec.value());
  }

  FileRead read = read_regular_file(config.path);
  switch (read.status) {
    // A missing file is a valid start: the root stays an empty object and content stays unset.
    case FileRead::Status::NotFound: return config;
    case FileRead::Status::NotRegular:
      return ConnectError::malformed("the path is not a regular file");
    case FileRead::Status::Failed: return ConnectError::io_errno(read.error);
    case FileRead::Status::Bytes: break;
  }
  config.content = std::move(read.bytes);

  // This view points into config.content, which must not change while the text is in use. Only the
  // view drops the mark; the stored bytes keep it.
  std::string_view text = *config.content;
  if (text.starts_with(kBom)) {
    config.had_bom = true;
    text.remove_prefix(kBom.size());
  }
  if (!valid_utf8(text)) return ConnectError::malformed("the file is not UTF-8");
  // A blank file skips the parser, which would find no value, and keeps the default empty object.
  if (!is_white_space_only(text)) {
    ParsedJson parsed = parse_json(text);
    if (!parsed.ok) return ConnectError::malformed("not valid JSON: " + parsed.error);
    if (!parsed.value.is_object()) {
      return ConnectError::malformed("the top level is not a JSON object");
    }
    config.root = std::move(parsed.value);
  }
  config.ends_with_newline = !text.empty() && text.back() == '\n';
  if (const JsonValue* servers = config.root.find(kServersKey); servers && !servers->is_object()) {
    return ConnectError::malformed("\"mcpServers\" is not an object");
  }
  return config;
}

}  // namespace korvane::connect
