/*
 * Assembles the start-up configuration from fixed window values, the build's updater settings and
 * the embedded asset table. The window's page is a path into that table, so the two must agree.
 */
#include "app/config/app_config.h"

#include "app/config/build_settings.h"

namespace korvane::app {

AppConfig build_app_config() {
  AppConfig config;
  config.main_window = WindowConfig{
      .label = "main",
      .title = std::string(kProductName),
      .page = "/index.html",
      .width = 1100,
      .height = 760,
      .min_width = 720,
      .min_height = 520,
      .resizable = true,
      .decorated = true,
      .focused = true,
      .devtools = false,
  };
  config.updater = UpdaterConfig{
      .endpoint = kUpdaterEndpoint,
      .pubkey = kUpdaterPubkey,
  };
  config.assets = embedded_assets();
  return config;
}

}  // namespace korvane::app
