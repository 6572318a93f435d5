/*
 * Turns an spdlog record into one line of log text: format writes the whole line into the caller's
 * buffer and takes the level's word from level_name.
 */
#include "app/log/line_format.h"

#include <fmt/format.h>

#include <ctime>

namespace korvane::app::log {

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::err:
    case spdlog::level::critical: return "ERROR";
    // Reached by spdlog's `off` and by values outside the enum.
    default: return "INFO";
  }
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const std::time_t seconds = spdlog::log_clock::to_time_t(msg.time);
  std::tm utc{};
  // gmtime_r fills the local struct; gmtime's shared buffer could be overwritten by another
  // logging thread.
  gmtime_r(&seconds, &utc);
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 print as 2024-03.
  fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                 utc.tm_sec, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                 level_name(msg.level), std::string_view(msg.payload.data(), msg.payload.size()));
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  return std::make_unique<LineFormatter>();
}

}  // namespace korvane::app::log
