// The process restart after an install: the program at the path resolved at
// start-up (after the rename, /proc/self/exe names the old, deleted file)
// replaces the running process, with the process's own arguments. Call it on
// the main thread after the event loop has ended and the desktop has shut
// down; other threads vanish with the old image.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/update/update_error.h"

namespace korvane::update {

// Executes `executable` with `args` (args[0] included, as the process got
// it; an empty list passes the path as args[0]) and the current
// environment. Returns only when the exec failed, with why.
UpdateError restart_into(const std::filesystem::path& executable,
                         const std::vector<std::string>& args);

}  // namespace korvane::update
