// The log line of every output: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] msg"
// and a line feed, the time in UTC, the level in capitals ("ERROR", "WARN",
// "INFO", "DEBUG", "TRACE"; spdlog's critical is written as ERROR).
// Control characters in the message (text from pages, servers and files
// among it) are written escaped, so that a record stays one line: "\n",
// "\r", "\t", "\x1b" and the like, "\u009b" for the C1 controls; nothing else
// changes. A stateless spdlog formatter; any thread.
#pragma once

#include <spdlog/formatter.h>

#include <memory>
#include <string_view>

namespace korvane::app::log {

std::string_view level_name(spdlog::level::level_enum level);

// Appends `text` with its control characters escaped as above.
void append_escaped(std::string_view text, spdlog::memory_buf_t& dest);

class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

}  // namespace korvane::app::log
