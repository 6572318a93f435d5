// The application's logging: standard output and the log file
// ($HOME/.local/state/app.korvane.desktop/Korvane.log) receive the same
// lines at level trace, from spdlog's default logger and every module logger
// cloned from it (one per target, garmin/log.h). Call once on the main
// thread at start-up, before any thread logs.
#pragma once

#include <filesystem>
#include <string>

#include "db/result.h"

namespace korvane::app::log {

// <home>/.local/state/app.korvane.desktop
std::filesystem::path log_folder(const std::filesystem::path& home);

// Creates the log folder with its missing ancestors (each new one 0700),
// opens the file and installs both sinks; the text of what could not be
// created.
Result<void, std::string> setup_logging(const std::filesystem::path& home);

}  // namespace korvane::app::log
