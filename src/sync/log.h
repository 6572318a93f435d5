// The sync engine's logger, target "korvane_lib::sync::manager": the module
// logger of that name (garmin/log.h), registered by the application or made
// from spdlog's default logger on first use. Thread-safe.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace korvane::sync {

inline constexpr const char* kLogTarget = "korvane_lib::sync::manager";

std::shared_ptr<spdlog::logger> manager_log();

}  // namespace korvane::sync
