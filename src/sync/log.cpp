#include "sync/log.h"

namespace korvane::sync {

spdlog::logger& manager_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get(kLogTarget)) return existing;
    auto made =
        std::make_shared<spdlog::logger>(kLogTarget, spdlog::default_logger()->sinks().begin(),
                                         spdlog::default_logger()->sinks().end());
    made->set_level(spdlog::default_logger()->level());
    spdlog::register_logger(made);
    return made;
  }();
  return *logger;
}

}  // namespace korvane::sync
