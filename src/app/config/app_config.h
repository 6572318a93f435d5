// The application's build-time configuration: its identity, the one window
// it opens, the updater's settings and the embedded web UI's asset table.
// Fixed when the module is built (the updater's endpoint and public key are
// CMake cache settings); nothing here changes at run time. Plain constant
// values; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace korvane::app {

inline constexpr std::string_view kProductName = "Korvane";
inline constexpr std::string_view kVersion = "0.2.1";
inline constexpr std::string_view kIdentifier = "app.korvane.desktop";

// One file of the web UI: its URL path ("/index.html") and its
// brotli-compressed bytes.
struct Asset {
  std::string_view path;
  const unsigned char* data = nullptr;
  size_t size = 0;
};

struct WindowConfig {
  std::string label;
  std::string title;
  // The page, a path of the asset table.
  std::string page;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
  bool focused = true;
  bool devtools = false;
};

struct UpdaterConfig {
  // The manifest's HTTPS URL (path "/trevalo/latest.json").
  std::string endpoint;
  // Base64 of a minisign public key file (comment line and key line).
  std::string pubkey;
};

struct AppConfig {
  WindowConfig main_window;
  UpdaterConfig updater;
  std::span<const Asset> assets;
};

// The generated asset table, sorted by path (assets.cpp, made at build time
// from the web UI's build output).
std::span<const Asset> embedded_assets();

// The configuration of this build. Builds the asset table's view; call it
// once at start-up (on the configuration thread).
AppConfig build_app_config();

}  // namespace korvane::app
