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

void append_escaped(std::string_view text, spdlog::memory_buf_t& dest) {
  auto out = std::back_inserter(dest);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size()) {
      // U+0080 to U+009F, the C1 controls (CSI among them), in UTF-8.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        fmt::format_to(out, "\\u{:04x}", next);
        ++i;
        continue;
      }
    }
    switch (c) {
      case '\n': dest.append(std::string_view("\\n")); continue;
      case '\r': dest.append(std::string_view("\\r")); continue;
      case '\t': dest.append(std::string_view("\\t")); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      fmt::format_to(out, "\\x{:02x}", c);
    } else {
      dest.push_back(static_cast<char>(c));
    }
  }
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const std::time_t seconds = spdlog::log_clock::to_time_t(msg.time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                 utc.tm_sec, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                 level_name(msg.level));
  append_escaped(std::string_view(msg.payload.data(), msg.payload.size()), dest);
  dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  return std::make_unique<LineFormatter>();
}

}  // namespace korvane::app::log
