// LogCapture: collects what one module logger writes while it lives, at
// the given level, and restores the logger afterwards. Test thread only.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "garmin/log.h"

namespace korvane::testing {

class LogCapture {
 public:
  explicit LogCapture(const char* target, spdlog::level::level_enum level = spdlog::level::debug)
      : logger_(garmin::module_logger(target)),
        sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)),
        old_level_(logger_->level()) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(level);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(old_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const {
    logger_->flush();
    return out_.str();
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace korvane::testing
