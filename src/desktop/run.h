// run: the desktop application's start-up and run loop, and the one place
// that wires the application (src/app, which knows only its interfaces) to
// the Linux stand-ins that implement them (src/platform). Builds the two
// Garmin clients, fixes the database path, creates the six application-wide
// singletons, installs the command dispatch and the setup hook that starts
// the scheduler, builds the configuration on a thread with an 8 MiB stack,
// sets up the log files, closes the application's own folders that others
// may enter, builds the window shell and runs its loop. When the main
// window closes, the exit event stops the sync manager and the process ends
// with the loop's status. A fatal start-up failure prints its fixed text on
// standard error and ends the process before any window.
//
// Main thread only; never returns. `run` opens neither the database nor
// the secret store: the scheduler's first due-check does, off the main
// thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/config/app_config.h"
#include "app/connect/connect_error.h"
#include "app/shell.h"
#include "garmin/settings.h"
#include "platform/shell/sandbox_check.h"

namespace korvane::platform {
class GtkShell;
}

namespace korvane::desktop {

// What the caller of `run` injects. The shipped module passes the process's
// own argv, the executable resolved once at start-up and the production
// Garmin settings; the test program passes the fake server's settings and
// may add its hooks.
struct RunSettings {
  garmin::GarminSettings garmin;
  // The process's arguments, as "shell:restart" executes them again.
  std::vector<std::string> argv;
  // The executable the Claude Desktop connection names.
  connect::Outcome<std::filesystem::path> executable{std::filesystem::path{}};
  // The program "shell:restart" executes; empty: /proc/self/exe, read once
  // at start-up.
  std::filesystem::path program;

  // The update server's manifest URL and key, and the CA bundle of its
  // requests (empty: the system trust store); none: the build's settings.
  std::optional<app::UpdaterConfig> updater;
  std::string update_ca_bundle;
  // The folder an update installs into; empty: the running executable's.
  std::filesystem::path update_dir;

  // Test program only: a dispatch of its own instead of make_invoke_handler.
  std::function<app::InvokeHandler(std::shared_ptr<app::AppContext>)> make_handler;
  // Test program only: called on the main thread once the main window and
  // its view exist, before the loop runs.
  std::function<void(platform::GtkShell&, std::shared_ptr<app::AppContext>)> on_ready;
  // Test program only: allow WebDriver automation of the main view.
  bool automation = false;
  // Test program only: other programs for the start-up check of the web
  // view sandbox than WebKit's own.
  platform::SandboxTools sandbox_tools;
};

[[noreturn]] void run(RunSettings settings);

// The parent of the persistent web contexts: <data folder>/webview.
std::filesystem::path webview_folder(const std::filesystem::path& db_path);

}  // namespace korvane::desktop
