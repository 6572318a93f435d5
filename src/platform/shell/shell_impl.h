// The inside of GtkShell, shared by its source files: the main window and
// view, the web windows by label, the queue, the handlers. Main thread only,
// except `queue`, which is thread-safe (main_queue.h). Includes GTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/gtk_shell.h"
#include "platform/shell/main_queue.h"

namespace korvane::platform {

// A web window of WebWindowSpec: its own persistent context, no bridge.
struct WebWindow {
  app::WebWindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* manager = nullptr;
  // The address the shell asked the view to load, until its navigation.
  std::string own_load;
  // That address from its navigation until its load starts; then
  // own_load_current tells whether the main frame's current load is it.
  std::string own_load_decided;
  bool own_load_current = false;
  // The content rules for spec.held are in place.
  bool held_ready = false;
  // The main frame's last committed page.
  std::string committed_page;
  // The view's main resource is that of the main frame's current load (it
  // started after the load did), not the previous load's.
  bool main_resource_current = false;
  // Held addresses let through to the content rules by navigations whose
  // frame WebKit does not tell, each with its navigation as the shell saw
  // it (web_navigation.h).
  std::map<std::string, app::Navigation, std::less<>> held_loads;
};

// Names a web window for its signal handlers, which find it (or find it
// gone) by label. Freed with the window.
struct WebWindowHandle {
  GtkShell::Impl* impl;
  std::string label;
};

struct GtkShell::Impl {
  ShellOptions options;
  MainQueue queue;
  app::InvokeHandler handler;
  std::function<void()> on_exit;

  GtkWidget* main_window = nullptr;
  WebKitWebView* main_view = nullptr;
  WebKitWebContext* main_context = nullptr;
  WebKitWebsiteDataManager* main_manager = nullptr;
  bool main_closed = false;

  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> web_windows;

  // Builds the main window and its view (gtk_shell.cpp).
  void build_main_window();
  // The page's IPC message (ipc_bridge.cpp).
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  // "shell:restart": the loop ends (and with it the exit step), then the
  // program runs again in this process.
  bool restart_requested = false;
  // Why the program cannot be executed, or none.
  std::optional<std::string> restart_problem() const;
  // Executes the program; only returns, with the reason, when it cannot.
  std::string restart();
};

// Registers korvane:// on `context`, served from `assets`, as secure and
// CORS-enabled (asset_scheme.cpp).
void register_asset_scheme(WebKitWebContext* context, std::span<const app::Asset> assets);

// Whether `uri` is a page of the application (korvane://localhost/...).
bool is_app_url(std::string_view uri);

// A persistent website data manager kept in `folder`.
WebKitWebsiteDataManager* new_data_manager(const std::filesystem::path& folder);

}  // namespace korvane::platform
