// The sync engine's logger, target "korvane_lib::sync::manager". It writes
// to the sinks of spdlog's default logger as they are when it is first used
// (the desktop start-up installs those before anything syncs). Thread-safe.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace korvane::sync {

inline constexpr const char* kLogTarget = "korvane_lib::sync::manager";

spdlog::logger& manager_log();

}  // namespace korvane::sync
