/*
 * Looks the logger up by its target on each call.
 */
#include "sync/log.h"

#include "garmin/log.h"

namespace korvane::sync {

std::shared_ptr<spdlog::logger> manager_log() { return garmin::module_logger(kLogTarget); }

}  // namespace korvane::sync
