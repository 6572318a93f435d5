/*
 * Finds a logger by name or clones the default one and registers it.
 */
#include "garmin/log.h"

#include <mutex>

namespace korvane::garmin {

std::shared_ptr<spdlog::logger> module_logger(const char* target) {
  if (auto logger = spdlog::get(target)) return logger;
  static std::mutex mu;
  std::lock_guard lk(mu);
  // Another thread may have registered it while this one waited for the mutex; registering a name
  // twice throws.
  if (auto logger = spdlog::get(target)) return logger;
  auto logger = spdlog::default_logger()->clone(target);
  try {
    spdlog::register_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
    // Registered meanwhile by the application; use that one.
    if (auto existing = spdlog::get(target)) return existing;
  }
  return logger;
}

}  // namespace korvane::garmin
