// The reference for bench_desktop: a bare WebKitGTK window (default web
// context, no scheme, no shell) loading one local page whose script sends
// one message with reply. It speaks the test program's protocol on fds 3
// and 4: {"event": "loaded"} when the page has loaded, and for a request
// {"id", "js"} it answers with {"id", "ok": true, "value": "0.2.1"} once the
// page's message round trip has been answered; a request whose "js" is not
// empty runs it as the body of an async function instead (it may await
// `bench()`, the message round trip) and answers with its value. With
// --sandbox its web process runs in WebKit's sandbox, as the app's do.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>bare</title></head>"
    "<body><h1>bare</h1></body></html>";

void answer(const nlohmann::json& message) {
  const std::string line = message.dump() + "\n";
  if (write(4, line.data(), line.size()) < 0) std::perror("write");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCValue* text = jsc_value_new_string(jsc_value_get_context(value), "0.2.1");
  webkit_script_message_reply_return_value(reply, text);
  g_object_unref(text);
  return TRUE;
}

void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, nullptr);
  nlohmann::json out = {{"id", GPOINTER_TO_INT(data)}, {"ok", value != nullptr}};
  if (value != nullptr) {
    char* s = jsc_value_is_string(value) ? nullptr : jsc_value_to_json(value, 0);
    if (s != nullptr) {
      out["value"] = nlohmann::json::parse(s, nullptr, false);
    } else {
      s = jsc_value_to_string(value);
      out["value"] = s;
    }
    g_free(s);
    g_object_unref(value);
  }
  answer(out);
}

std::string buffer;

gboolean on_request(gint fd, GIOCondition, gpointer view) {
  char chunk[4096];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return G_SOURCE_REMOVE;
  buffer.append(chunk, static_cast<size_t>(n));
  size_t newline;
  while ((newline = buffer.find('\n')) != std::string::npos) {
    auto request = nlohmann::json::parse(buffer.substr(0, newline), nullptr, false);
    buffer.erase(0, newline + 1);
    if (!request.is_object()) continue;
    const int id = request.value("id", 0);
    const std::string js = request.value("js", "");
    const std::string body =
        "const bench = () => window.webkit.messageHandlers.bench.postMessage(1);\n" +
        (js.empty() ? std::string("return await bench();") : js);
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), body.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, on_js_done,
                                                   GINT_TO_POINTER(id));
  }
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) answer({{"event", "loaded"}});
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 1 && std::string(argv[1]) == "--sandbox") {
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_unix_fd_add(3, G_IO_IN, on_request, view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "file:///bench/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
