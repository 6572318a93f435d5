// Module loggers of the Garmin client, named by their log target
// ("korvane_lib::diauth"). A logger that the application has not registered
// is made from spdlog's default logger (its sinks and level) on first use.
// Never log a token, a ticket, a query value or a body. Any thread.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace korvane::garmin {

inline constexpr const char* kLogAuth = "korvane_lib::auth";
inline constexpr const char* kLogDiauth = "korvane_lib::diauth";
inline constexpr const char* kLogSession = "korvane_lib::session";
inline constexpr const char* kLogGarminApi = "korvane_lib::garmin_api";

std::shared_ptr<spdlog::logger> module_logger(const char* target);

}  // namespace korvane::garmin
