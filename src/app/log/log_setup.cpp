#include "app/log/log_setup.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <system_error>
#include <vector>

#include "app/config/app_config.h"
#include "app/log/line_format.h"
#include "app/log/size_limited_sink.h"
#include "base/private_folder.h"
#include "garmin/log.h"
#include "sync/log.h"

namespace korvane::app::log {

// The default logger's target: the application's own records.
constexpr const char* kAppTarget = "korvane_lib";

std::filesystem::path log_folder(const std::filesystem::path& home) {
  return home / ".local" / "state" / std::string(kIdentifier);
}

Result<void, std::string> setup_logging(const std::filesystem::path& home) {
  const std::filesystem::path folder = log_folder(home);
  if (std::error_code ec = create_private_folders(folder); ec)
    return fmt::format("cannot create the log folder {}: {}", folder.string(), ec.message());
  auto file = SizeLimitedFileSink::open(folder / (std::string(kProductName) + ".log"));
  if (!file) return file.error();

  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  out->set_formatter(std::make_unique<LineFormatter>());
  const std::vector<spdlog::sink_ptr> sinks = {out, std::move(file).value()};
  auto make = [&sinks](const char* target) {
    auto logger = std::make_shared<spdlog::logger>(target, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    return logger;
  };
  spdlog::set_default_logger(make(kAppTarget));
  // One logger per target, over the same two sinks (a target not listed
  // is cloned from the default logger on first use).
  for (const char* target : {garmin::kLogAuth, garmin::kLogDiauth, garmin::kLogSession,
                             garmin::kLogGarminApi, sync::kLogTarget}) {
    spdlog::drop(target);
    spdlog::register_logger(make(target));
  }
  spdlog::set_level(spdlog::level::trace);
  return {};
}

}  // namespace korvane::app::log
