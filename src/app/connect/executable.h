// The running executable as the connection names it to Claude Desktop: its
// canonical path, resolved once at start-up and then passed to the commands
// (tests pass any path), its text form, and whether it sits somewhere that
// Claude Desktop should not be pointed at. Any thread; resolve_executable
// reads the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/connect/connect_error.h"

namespace korvane::connect {

// The canonical path of the running executable: the AppImage file named by
// $APPIMAGE when this executable runs from the AppImage's mount ($APPDIR),
// else /proc/self/exe. Io when the path cannot be read or made canonical.
Outcome<std::filesystem::path> resolve_executable();

// The path's bytes as UTF-8 text; ill-formed sequences become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// UnsuitableExe when the executable runs from a temporary or removable place
// (an AppImage mount, /tmp/, /var/tmp/, /dev/shm/, /media/, /run/media/), or
// when its path is not UTF-8 (a configuration file cannot name it); else none.
std::optional<ConnectError> exe_problem(const std::filesystem::path& executable);

}  // namespace korvane::connect
