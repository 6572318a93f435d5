/*
 * Serves JSON requests against the first visible window with the expected title, using the WebKit
 * view nested inside it. Window and close requests are answered before the handler returns. A
 * script request that finds a view is answered later, when WebKit calls script_done and
 * script_answer turns the result into JSON. Windows are looked up afresh on every request, so no
 * window pointer is kept between them.
 */
#include "sign_in_requests.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

namespace {

constexpr const char* kTitle = "Sign in to Garmin";

// Depth-first search that stops at the first web view; a widget that is neither a view nor a
// container gives null.
WebKitWebView* view_below(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next)
    found = view_below(GTK_WIDGET(c->data));
  // Only the list belongs to this function; the widgets stay with their container, so the returned
  // view is borrowed.
  g_list_free(children);
  return found;
}

// The open toplevel windows titled like the sign-in window.
std::vector<GtkWindow*> sign_in_windows() {
  std::vector<GtkWindow*> out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* title = gtk_window_get_title(window);
    // The null test must come first, since a std::string cannot be built from a null title.
    if (title != nullptr && std::string(title) == kTitle &&
        gtk_widget_get_visible(GTK_WIDGET(window)))
      out.push_back(window);
  }
  g_list_free(windows);
  return out;
}

// Holds its own copy of the callback, because the script may finish after the handler has
// returned.
struct ScriptCall {
  int64_t id;
  std::function<void(const nlohmann::json&)> answer;
};

void script_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the object allocated in handle_sign_in_request, so it is freed once answered.
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  call->answer(script_answer(source, result, call->id));
}

}  // namespace

nlohmann::json script_answer(GObject* source, GAsyncResult* result, int64_t id) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  nlohmann::json out = {{"id", id}};
  if (value == nullptr) {
    out["ok"] = false;
    out["error"] = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
  } else {
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    out["ok"] = true;
    // An undefined result becomes JSON null, and unparsable text gives a discarded value instead
    // of an exception.
    out["value"] = json != nullptr ? nlohmann::json::parse(json, nullptr, false) : nullptr;
    g_free(json);
    g_object_unref(value);
  }
  return out;
}

bool handle_sign_in_request(const nlohmann::json& request,
                            const std::function<void(const nlohmann::json&)>& answer) {
  const int64_t id = request.value("id", int64_t{0});
  std::vector<GtkWindow*> windows = sign_in_windows();
  WebKitWebView* view = windows.empty() ? nullptr : view_below(GTK_WIDGET(windows[0]));
  // The key's presence selects the request, not its value: {"login_close": false} still closes the
  // window.
  if (request.contains("login_js")) {
    if (view == nullptr) {
      answer({{"id", id}, {"ok", false}, {"error", "no sign-in window"}});
      return true;
    }
    // From here on the page's console, where WebKit says what the content
    // rules stopped, reaches the test's output.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                                TRUE);
    const std::string body = request["login_js"].get<std::string>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, script_done,
                                                   new ScriptCall{id, answer});
    return true;
  }
  if (request.contains("login_window")) {
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    answer({{"id", id},
            {"ok", true},
            {"count", windows.size()},
            {"title", windows.empty() ? "" : gtk_window_get_title(windows[0])},
            {"uri", uri != nullptr ? uri : ""}});
    return true;
  }
  if (request.contains("login_close")) {
    if (!windows.empty()) gtk_window_close(windows[0]);
    // "closed" says a window was found to close, not that it has already gone.
    answer({{"id", id}, {"ok", true}, {"closed", !windows.empty()}});
    return true;
  }
  return false;
}

}  // namespace korvane::testing
