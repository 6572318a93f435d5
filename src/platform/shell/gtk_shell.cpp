/*
 * Builds the main window and the separate web windows, hands script messages to
 * Impl::handle_message and sends events back to the page as scripts. create has to succeed first;
 * run then builds the main window, calls the setup step and loops until the window's destroy
 * handler quits the loop. Impl holds the shared state: the task queue, the main view and window
 * pointers, which that handler sets to null, and the map of web windows by label, from which each
 * window's own destroy handler removes it. Work that runs later therefore looks its window up
 * again instead of trusting an earlier pointer.
 */
#include "platform/shell/gtk_shell.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/private_folder.h"
#include "platform/shell/bridge_script.h"
#include "platform/shell/color_scheme.h"
#include "platform/shell/opener.h"
#include "platform/shell/sandbox_check.h"
#include "platform/shell/shell_impl.h"
#include "platform/shell/web_context_guard.h"
#include "platform/shell/web_navigation.h"
#include "platform/shell/web_process_watch.h"

namespace korvane::platform {
namespace {

// The same name stands in the bridge script (messageHandlers.korvane) and after the "::" of the
// signal connected in build_main_window; all three must change together, or messages no longer
// arrive.
constexpr const char* kHandlerName = "korvane";

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer impl) {
  static_cast<GtkShell::Impl*>(impl)->handle_message(value, reply);
  // TRUE marks the message as handled; the answer itself travels through `reply`.
  return TRUE;
}

// A user's link click that passes the click rule: primary button, no Meta
// or Alt, and a new-window target or Ctrl or Shift.
bool passes_click_rule(WebKitNavigationAction* action, WebKitPolicyDecisionType type) {
  // A navigation started by a script, without a user's gesture, stops here, so a page cannot open
  // outside addresses by itself.
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      !webkit_navigation_action_is_user_gesture(action) ||
      webkit_navigation_action_get_mouse_button(action) != 1) {
    return false;
  }
  // Super is refused along with Meta, and MOD1 is normally Alt. A plain click on an ordinary link
  // fails the rule below, the same click with Ctrl passes, and a plain click on a link that asks
  // for a new window passes too.
  const guint mods = webkit_navigation_action_get_modifiers(action);
  if (mods & (GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK)) return false;
  return type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
         (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

// The main view stays on korvane://; a permitted link click goes to the
// opener; everything else is refused and opens nothing.
gboolean on_main_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves responses to WebKit's default handling. The cast below also depends on this
  // return, since a response decision is not a navigation decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri != nullptr ? uri : "";
  // Both tests are needed: a request for a new window is turned down even for an application
  // address, because the main view never gets a second window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_url(url)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Refused before the opener is tried, so the view stays where it is whether or not the opener
  // succeeds.
  webkit_policy_decision_ignore(decision);
  if (passes_click_rule(action, type) && openable_url(url)) {
    if (auto opened = open_url(url); !opened) spdlog::warn("{}", opened.error());
  } else {
    spdlog::info("refused a navigation of the main view away from the application");
  }
  return TRUE;
}

// Closing the main window ends the application: other windows go with it.
void on_main_destroy(GtkWidget*, gpointer impl) {
  // The widgets are going away, so the pointers are cleared for the code that tests them later,
  // such as focus_window and the tasks queued by emit. Quitting makes gtk_main return in run.
  auto* self = static_cast<GtkShell::Impl*>(impl);
  self->main_closed = true;
  self->main_window = nullptr;
  self->main_view = nullptr;
  gtk_main_quit();
}

// Only the minimum size is announced by the flag, so GTK ignores the other, zeroed fields.
void set_min_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// Works on the text alone: "/a/./b/../c" becomes "/a/c". The folder need not exist, and symbolic
// links are not resolved.
std::string normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

// Carries one removal through WebKit's asynchronous clear. It holds a reference to `manager` in
// every case; `context` stays null when the manager was borrowed from an open window.
struct ClearJob {
  WebKitWebsiteDataManager* manager = nullptr;
  WebKitWebContext* context = nullptr;  // owned when opened from the folder
  std::function<void(std::optional<std::string>)> done;
};

// Ends the job that remove_website_data released: the unique_ptr takes ownership back, so the job
// is freed on return. `done` receives nothing on success and the error text on failure, after the
// job's references have been dropped.
void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearJob> job(static_cast<ClearJob*>(data));
  GError* error = nullptr;
  std::optional<std::string> failure;
  if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                &error)) {
    failure = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
  }
  g_object_unref(job->manager);
  if (job->context != nullptr) g_object_unref(job->context);
  job->done(std::move(failure));
}

}  // namespace

// The caller owns the returned reference and must unref it.
WebKitWebsiteDataManager* new_data_manager(const std::filesystem::path& folder) {
  // Made before WebKit would make them with the umask's mode.
  for (const char* part : {"data", "cache"}) {
    // A failure is only logged; the manager is still created with the same paths.
    if (std::error_code ec = create_private_folders(folder / part); ec)
      spdlog::warn("cannot create the web view folder {}: {}", (folder / part).string(),
                   ec.message());
  }
  const std::string data = (folder / "data").string();
  const std::string cache = (folder / "cache").string();
  const std::string cookies = (folder / "data" / "cookies.sqlite").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // Cookies persist only with a storage of their own.
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

Result<std::unique_ptr<GtkShell>, std::string> GtkShell::create(ShellOptions options) {
  // Set, it would make WebKit start its web processes outside the sandbox.
  if (remove_sandbox_off_switch()) {
    spdlog::warn("{} is set; it is ignored and the web view sandbox stays on", kSandboxOffSwitch);
  }
  // Set before GTK starts, because GTK derives the window class or the Wayland application id from
  // the program name.
  g_set_prgname(std::string(app::kIdentifier).c_str());
  g_set_application_name(std::string(app::kProductName).c_str());
  // Unlike gtk_init, this returns on failure instead of ending the process, so the caller can
  // report the text.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::string("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // A missing bus address is passed on as no value, distinct from an empty one. A reported problem
  // ends the start before any window exists.
  if (auto problem = web_sandbox_problem(
          options.sandbox_tools, bus != nullptr ? std::optional<std::string>(bus) : std::nullopt)) {
    return *problem;
  }
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(options)));
}

// Only stores the options; the windows and contexts are made in run.
GtkShell::GtkShell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

// run closes the queue as well, but not when setup fails, and run may never have been called.
// After a normal run this is the second close.
GtkShell::~GtkShell() { impl_->queue.close(); }

void GtkShell::set_invoke_handler(app::InvokeHandler handler) {
  impl_->handler = std::move(handler);
}

// The order matters: the context is guarded and knows the korvane scheme, and the message handler
// and script are in place, before the view is created and its first page loads.
void GtkShell::Impl::build_main_window() {
  main_manager = new_data_manager(options.main_data_dir);
  main_context = webkit_web_context_new_with_website_data_manager(main_manager);
  guard_web_context(main_context);
  if (options.automation) webkit_web_context_set_automation_allowed(main_context, TRUE);
  register_asset_scheme(main_context, options.assets);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::korvane",
                   G_CALLBACK(on_script_message), this);
  // The two null lists let the script run at every address, which is why it tests the page's
  // protocol itself.
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.main_window.devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  // Context, content manager and automation flag can be given only at construction, hence
  // g_object_new with properties. The view takes its own references, so the local ones to settings
  // and content are dropped next.
  main_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", main_context, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(main_view, "decide-policy", G_CALLBACK(on_main_decide_policy), this);

  const app::WindowConfig& config = options.main_window;
  const std::string url = "korvane://localhost" + config.page;
  // The page starts afresh, as at launch.
  watch_web_process(main_view, config.label,
                    [url](WebKitWebView* view) { webkit_web_view_load_uri(view, url.c_str()); });
  main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(main_window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  set_min_size(window, config.min_width, config.min_height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorated);
  gtk_window_set_icon_name(window, std::string(app::kIdentifier).c_str());
  // The window takes over the view's floating reference, so destroying the window lets go of the
  // view too.
  gtk_container_add(GTK_CONTAINER(main_window), GTK_WIDGET(main_view));
  g_signal_connect(main_window, "destroy", G_CALLBACK(on_main_destroy), this);

  webkit_web_view_load_uri(main_view, url.c_str());
  gtk_widget_show_all(main_window);
  if (config.focused) gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(main_view));
}

Result<int, std::string> GtkShell::run(const std::function<Result<void, std::string>()>& setup,
                                       std::function<void()> on_exit) {
  follow_desktop_color_scheme();
  impl_->build_main_window();
  if (setup) {
    // On this path neither the loop nor on_exit runs, although the window has already been built.
    // The page's signals need the main loop, so its first message normally waits until setup has
    // returned.
    if (auto ready = setup(); !ready) return ready.error();
  }
  gtk_main();
  // Must come before the restart: a successful one replaces the process and nothing after it runs.
  if (on_exit) on_exit();
  impl_->queue.close();
  if (impl_->restart_requested) {
    impl_->restart();  // returns only when the program cannot be executed
    return 1;
  }
  return 0;
}

// Both pointers are null again once the main window has been destroyed.
void* GtkShell::main_web_view() const { return impl_->main_view; }
void* GtkShell::main_window() const { return impl_->main_window; }

void* GtkShell::web_view(std::string_view label) const {
  if (label == impl_->options.main_window.label) return impl_->main_view;
  auto it = impl_->web_windows.find(label);
  return it == impl_->web_windows.end() ? nullptr : it->second->view;
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  if (payload_json.empty()) payload_json = "null";
  // The payload is pasted into the script unescaped, so anything but JSON would run as code or
  // break the call.
  if (!nlohmann::json::accept(payload_json)) {
    spdlog::error("dropped the event {}: its payload is not JSON", event);
    return;
  }
  // Event "x" with an empty payload ends in dispatch("x",null). The && skips pages without the
  // bridge, and the replace handler turns invalid UTF-8 in the name into a replacement character
  // where dump would otherwise throw.
  std::string script =
      fmt::format("window.__KORVANE__&&window.__KORVANE__.dispatch({},{});",
                  nlohmann::json(std::string(event))
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  payload_json);
  Impl* impl = impl_.get();
  impl->queue.push([impl, script = std::move(script)] {
    // Tested when the task runs, not when it is pushed, because the window may close in between.
    // The call has no callback, so the script's result and errors are not reported.
    if (impl->main_view == nullptr) return;
    webkit_web_view_evaluate_javascript(impl->main_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void GtkShell::post(std::function<void()> fn) { impl_->queue.push(std::move(fn)); }

bool GtkShell::has_window(std::string_view label) {
  if (label == impl_->options.main_window.label) return impl_->main_window != nullptr;
  return impl_->web_windows.find(label) != impl_->web_windows.end();
}

bool GtkShell::focus_window(std::string_view label) {
  GtkWidget* window = nullptr;
  if (label == impl_->options.main_window.label) {
    window = impl_->main_window;
  } else if (auto it = impl_->web_windows.find(label); it != impl_->web_windows.end()) {
    window = it->second->window;
  }
  if (window == nullptr) return false;
  gtk_window_present(GTK_WINDOW(window));
  return true;
}

// gtk_widget_destroy emits "destroy" before it returns: for the main window that ends the loop,
// for a web window it erases the map entry, so `it` must not be used afterwards. An unknown label
// does nothing.
void GtkShell::close_window(std::string_view label) {
  if (label == impl_->options.main_window.label) {
    if (impl_->main_window != nullptr) gtk_widget_destroy(impl_->main_window);
    return;
  }
  if (auto it = impl_->web_windows.find(label); it != impl_->web_windows.end()) {
    gtk_widget_destroy(it->second->window);
  }
}

namespace {

void on_web_destroy(GtkWidget*, gpointer data) {
  auto* handle = static_cast<WebWindowHandle*>(data);
  auto it = handle->impl->web_windows.find(handle->label);
  if (it == handle->impl->web_windows.end()) return;
  // The entry leaves the map before the owner is told, so inside the Destroyed callback has_window
  // already answers false and the label can be opened again.
  std::unique_ptr<WebWindow> gone = std::move(it->second);
  handle->impl->web_windows.erase(it);
  auto on_event = std::move(gone->spec.on_event);
  // Releases the two references that open_web_window took when it created the context and the
  // manager.
  g_object_unref(gone->context);
  g_object_unref(gone->manager);
  if (on_event) on_event(app::WindowEvent::Destroyed);
}

}  // namespace

Result<void, std::string> GtkShell::open_web_window(app::WebWindowSpec spec) {
  if (has_window(spec.label)) return fmt::format("a window labelled {} is open", spec.label);
  auto window = std::make_unique<WebWindow>();
  window->manager = new_data_manager(spec.data_dir);
  // A certificate error fails the load; the exceptions added below hold for one certificate on one
  // host, in this window's context only.
  webkit_website_data_manager_set_tls_errors_policy(window->manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  window->context = webkit_web_context_new_with_website_data_manager(window->manager);
  guard_web_context(window->context);
  for (const auto& trusted : spec.trusted_certificates) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(trusted.leaf_pem.c_str(), -1, &error);
    if (cert == nullptr) {
      // The text is copied before the error is freed. This return has to release context and
      // manager by hand, as no destroy handler is connected yet.
      std::string text = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      g_object_unref(window->context);
      g_object_unref(window->manager);
      return fmt::format("cannot read a trusted certificate: {}", text);
    }
    webkit_web_context_allow_tls_certificate_for_host(window->context, cert, trusted.host.c_str());
    g_object_unref(cert);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", window->context,
                                              "user-content-manager", content, nullptr));
  // A crashed page starts again at the window's own address: a reload
  // could send a form again. A page that keeps crashing closes its window,
  // after the owner was told.
  watch_web_process(
      window->view, spec.label,
      [impl = impl_.get(), label = spec.label](WebKitWebView* view) {
        // The label may belong to a newer window by now, so the view is compared as well before
        // anything is loaded.
        auto it = impl->web_windows.find(label);
        if (it != impl->web_windows.end() && it->second->view == view) load_own_page(*it->second);
      },
      [impl = impl_.get(), label = spec.label](WebKitWebView* view) {
        // The extra reference keeps the view's address from being reused until the task has
        // compared it. Going through the queue means the window is not destroyed inside the
        // watcher's own callback. The owner sees Crashed first, then Destroyed from
        // on_web_destroy.
        std::shared_ptr<WebKitWebView> kept(WEBKIT_WEB_VIEW(g_object_ref(view)), g_object_unref);
        impl->queue.push([impl, label, kept] {
          auto it = impl->web_windows.find(label);
          if (it == impl->web_windows.end() || it->second->view != kept.get()) return;
          if (it->second->spec.on_event) it->second->spec.on_event(app::WindowEvent::Crashed);
          // The owner may have closed it meanwhile.
          it = impl->web_windows.find(label);
          if (it == impl->web_windows.end() || it->second->view != kept.get()) return;
          spdlog::warn("closing the {} window: its page keeps crashing", label);
          gtk_widget_destroy(it->second->window);
        });
      });
  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window->window), spec.title.c_str());
  // Unless both sizes are positive, GTK chooses the size.
  if (spec.width > 0 && spec.height > 0) {
    gtk_window_set_default_size(GTK_WINDOW(window->window), spec.width, spec.height);
  }
  gtk_window_set_icon_name(GTK_WINDOW(window->window), std::string(app::kIdentifier).c_str());
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

  // Owned by the "destroy" connection below: free_handle deletes it when that connection's closure
  // is released, so on_web_destroy can still read it.
  auto* handle = new WebWindowHandle{impl_.get(), spec.label};
  auto free_handle = [](gpointer data, GClosure*) { delete static_cast<WebWindowHandle*>(data); };
  watch_navigations(*window, handle);
  g_signal_connect_data(window->window, "destroy", G_CALLBACK(on_web_destroy), handle, free_handle,
                        G_CONNECT_DEFAULT);

  // Moved only after the last use of `spec`; from here on the label is read through `raw`, which
  // stays valid because the map takes over the pointer and not a copy of the window.
  window->spec = std::move(spec);
  WebWindow* raw = window.get();
  // Entered before loading, so callbacks that look the window up by label find it.
  impl_->web_windows.emplace(raw->spec.label, std::move(window));
  load_web_window(*impl_, *raw, content);
  g_object_unref(content);
  gtk_widget_show_all(raw->window);
  gtk_window_present(GTK_WINDOW(raw->window));
  return {};
}

void GtkShell::remove_website_data(std::string data_dir,
                                   std::function<void(std::optional<std::string>)> done) {
  auto job = std::make_unique<ClearJob>();
  job->done = std::move(done);
  const std::string wanted = normal(data_dir);
  // A folder in use is cleared through its window's own manager, so the running session loses its
  // data too and no second manager works on the same files. The added reference keeps that manager
  // alive if the window closes before the clear ends.
  for (const auto& [label, window] : impl_->web_windows) {
    if (normal(window->spec.data_dir) == wanted) {
      job->manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(window->manager));
      break;
    }
  }
  if (job->manager == nullptr && impl_->main_manager != nullptr &&
      normal(impl_->options.main_data_dir.string()) == wanted) {
    job->manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(impl_->main_manager));
  }
  if (job->manager == nullptr) {
    std::error_code ec;
    // `done` is queued even though there is nothing to clear, so it does not run inside this call,
    // just as in the asynchronous case.
    if (!std::filesystem::exists(data_dir, ec)) {
      // Nothing was ever stored there.
      post([done = std::move(job->done)] { done(std::nullopt); });
      return;
    }
    job->manager = new_data_manager(data_dir);
    // Reference kept in the job and dropped in on_cleared, together with the manager's.
    job->context = webkit_web_context_new_with_website_data_manager(job->manager);
    guard_web_context(job->context);
  }
  // Read out first, because job.release() empties `job` and arguments are evaluated in no fixed
  // order. The time span 0 below clears data of every age.
  WebKitWebsiteDataManager* manager = job->manager;
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                    job.release());
}

}  // namespace korvane::platform
