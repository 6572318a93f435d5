// GtkShell: the window shell over GTK 3 and WebKitGTK 4.1. It owns the GLib
// main loop on the main thread, the main window "main" with its web view in
// a persistent web context of its own (the page's local storage survives a
// restart), the korvane:// scheme serving the embedded asset table, the IPC
// bridge (a script-message handler with reply on the main view's own content
// manager, the "shell:" commands first, then the application's handler),
// events to the main page, the navigation rule of the main view (nothing
// leaves korvane://; a user's link click that passes the click rule goes to
// the opener), web windows of their own persistent contexts (their held
// addresses stopped in every frame), website-data removal, and the
// desktop's colour scheme. Every web context runs its web processes in
// WebKit's sandbox and refuses downloads; a view whose web process crashes
// loads its page again (web_process_watch.h). The application ends when the
// main window closes.
//
// Threads: create, set_invoke_handler and run on the main thread; emit and
// post (and every IPC reply) from any thread, never blocking: they go into
// one queue that the main loop drains in order. The other Shell members are
// main-thread only. This header includes no GTK header.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/config/app_config.h"
#include "app/shell.h"
#include "db/result.h"
#include "platform/shell/sandbox_check.h"

namespace korvane::platform {

struct ShellOptions {
  app::WindowConfig main_window;
  std::span<const app::Asset> assets;
  // The main view's persistent web context.
  std::filesystem::path main_data_dir;
  // "shell:app_version".
  std::string app_version;
  // "shell:restart" ends the loop, runs the exit step, then executes
  // `executable` with `argv` (the process's own).
  std::filesystem::path executable;
  std::vector<std::string> argv;
  // Answers "shell:updater_check" and "shell:updater_install"; when empty
  // they fail with "updates are not available in this build".
  app::InvokeHandler updater;
  // Test program only: the main view's context allows WebDriver automation.
  bool automation = false;
  // The programs the start-up check tries (WebKit's own by default).
  SandboxTools sandbox_tools;
};

class GtkShell final : public app::Shell {
 public:
  // Takes the sandbox's off switch out of the environment (with a warning)
  // and initialises GTK; the error text when there is no display or the
  // web sandbox cannot start.
  static Result<std::unique_ptr<GtkShell>, std::string> create(ShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The application's commands. Before run.
  void set_invoke_handler(app::InvokeHandler handler);

  // Builds and shows the main window, loads its page, runs `setup` and then
  // the main loop until the main window has closed; then `on_exit` once.
  // The exit status, or the text of a setup failure (no loop runs).
  Result<int, std::string> run(const std::function<Result<void, std::string>()>& setup,
                               std::function<void()> on_exit);

  // The main view (a WebKitWebView*) and window (a GtkWindow*), for the
  // test program's hooks; null before run.
  void* main_web_view() const;
  void* main_window() const;
  // The view (a WebKitWebView*) of the window `label`, main or web window;
  // null when there is none. For the test program, which fills pages
  // through WebKit's API.
  void* web_view(std::string_view label) const;

  void emit(std::string_view event, std::string payload_json) override;
  void post(std::function<void()> fn) override;
  bool has_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  Result<void, std::string> open_web_window(app::WebWindowSpec spec) override;
  void remove_website_data(std::string data_dir,
                           std::function<void(std::optional<std::string>)> done) override;

  struct Impl;

 private:
  explicit GtkShell(ShellOptions options);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::platform
