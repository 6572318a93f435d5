// The desktop test program: the same libraries and the same `run` as
// libkorvane-desktop.so, with injected settings. The window tests start it
// and drive it through two inherited descriptors: requests arrive on fd 3,
// one JSON object a line, answers leave on fd 4 the same way.
//
// Arguments:
//   --control             read requests on fd 3, answer on fd 4
//   --scripted            a dispatch of test commands instead of the real one
//   --di URL --api URL    the fake Garmin server's base URLs
//   --ca PATH             its CA bundle
//   --spacing-ms N        the Garmin client's request spacing
//   --exe PATH            the executable the connection names
//   --sign-in-host HOST   the Garmin sign-in host (host:port)
//   --web-host HOST       the Garmin Connect web host
//   --trust HOST PEM      the sign-in window trusts this leaf for HOST
//   --automation          WebDriver may automate the main view (automation.h)
//   --update-endpoint URL --update-pubkey BASE64 --update-ca PATH
//                         the update server's manifest, key and CA bundle
//   --memory-pressure     web processes get a memory limit they are always
//                         past (polled each second; WebKit then should
//                         collect garbage and drop caches; benchmarks)
//   --inspector HOST:PORT the main view serves the Web Inspector protocol
//                         over HTTP/WebSocket there (benchmarks force a
//                         collection and take heap snapshots through it)
//   --bwrap PATH --dbus-proxy PATH
//                         the programs the start-up check of the web view
//                         sandbox tries instead of WebKit's own
// Requests: {"id", "js", "window"?} runs `js` as the body of an async
// function in the main page (or the page of the window labelled "window")
// and answers {"id", "ok", "value"|"error"}; {"id", "emit",
// "payload"} emits an event from a new thread; {"id", "close": true} closes
// the main window; {"id", "resize": [width, height]} moves the main window to
// the screen's top left corner at that size (screenshots); the sign-in
// window's requests are in sign_in_requests.h.
// The program writes {"event": "loaded"} when the main page
// has loaded.
#include <fcntl.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "automation.h"
#include "desktop/run.h"
#include "platform/shell/gtk_shell.h"
#include "sign_in_requests.h"

namespace {

using korvane::app::IpcCall;
using korvane::app::IpcReply;

constexpr int kRequestFd = 3;
constexpr int kAnswerFd = 4;

bool answers_enabled = false;

void answer(const nlohmann::json& message) {
  if (!answers_enabled) return;
  std::string line = message.dump() + "\n";
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(kAnswerFd, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

// Test commands: one per reply kind and timing the window tests need.
korvane::app::InvokeHandler scripted_handler(std::shared_ptr<korvane::app::AppContext> ctx) {
  korvane::app::Shell* shell = ctx->shell;
  return [shell, ctx](IpcCall& call) {
    if (call.cmd == "test_value") {
      call.reply(IpcReply{.ok = true, .json = R"({"answer":42,"text":"zwölf"})"});
    } else if (call.cmd == "test_app_error") {
      call.reply(IpcReply{
          .ok = false, .json = korvane::AppError::database("disk I/O error").serialize().dump()});
    } else if (call.cmd == "test_args") {
      auto it = call.args.find("deleteData");
      if (it == call.args.end()) {
        call.reply(IpcReply{
            .ok = false,
            .json = nlohmann::json("invalid args `deleteData` for command `test_args`: command "
                                   "test_args missing required key deleteData")
                        .dump()});
      } else {
        call.reply(IpcReply{.ok = true, .json = nlohmann::json(call.args).dump()});
      }
    } else if (call.cmd == "test_slow") {
      // Replies from a worker thread after "ms" milliseconds.
      const int ms = call.args.value("ms", 0);
      std::thread([reply = call.reply, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        reply(IpcReply{.ok = true, .json = std::to_string(ms)});
      }).detach();
    } else if (call.cmd == "test_events_then_reply") {
      // From a worker: three events, the reply, one more event.
      std::thread([shell, reply = call.reply] {
        for (int i = 0; i < 3; ++i) shell->emit("test://order", std::to_string(i));
        reply(IpcReply{.ok = true, .json = "\"reply\""});
        shell->emit("test://order", "3");
      }).detach();
    } else if (call.cmd == "test_open_web") {
      // A web window "web-test"; its navigations and its end come back as
      // events. Navigations whose URL holds "deny" are refused.
      korvane::app::WebWindowSpec spec;
      spec.label = "web-test";
      spec.title = "Web test";
      spec.url = call.args.value("url", "");
      spec.width = 600;
      spec.height = 500;
      spec.data_dir = call.args.value("dataDir", "");
      const std::string deny = call.args.value("deny", "");
      spec.on_navigation = [shell, deny](const korvane::app::Navigation& n) {
        shell->emit("test://navigation",
                    nlohmann::json{
                        {"url", n.url}, {"isRedirect", n.is_redirect}, {"mainFrame", n.main_frame}}
                        .dump());
        return !deny.empty() && n.url.find(deny) != std::string::npos
                   ? korvane::app::NavigationDecision::Deny
                   : korvane::app::NavigationDecision::Allow;
      };
      spec.on_event = [shell](korvane::app::WindowEvent e) {
        if (e == korvane::app::WindowEvent::Destroyed) shell->emit("test://destroyed", "null");
      };
      if (call.args.contains("leafPem")) {
        spec.trusted_certificates.push_back(
            {.host = "127.0.0.1", .leaf_pem = call.args["leafPem"].get<std::string>()});
      }
      auto opened = shell->open_web_window(std::move(spec));
      call.reply(opened ? IpcReply{.ok = true, .json = "null"}
                        : IpcReply{.ok = false, .json = nlohmann::json(opened.error()).dump()});
    } else if (call.cmd == "test_window") {
      // {label, action: "has" | "focus" | "close"}
      const std::string label = call.args.value("label", "");
      const std::string action = call.args.value("action", "");
      bool result = false;
      if (action == "has") result = shell->has_window(label);
      if (action == "focus") result = shell->focus_window(label);
      if (action == "close") shell->close_window(label);
      call.reply(IpcReply{.ok = true, .json = result ? "true" : "false"});
    } else if (call.cmd == "test_remove_data") {
      shell->remove_website_data(
          call.args.value("dataDir", ""), [reply = call.reply](std::optional<std::string> error) {
            reply(error ? IpcReply{.ok = false, .json = nlohmann::json(*error).dump()}
                        : IpcReply{.ok = true, .json = "null"});
          });
    } else if (call.cmd == "test_sync_start") {
      // The sync manager's start, off the main thread.
      std::thread([ctx, reply = call.reply] {
        auto started = ctx->sync->start();
        reply(started ? IpcReply{.ok = true, .json = "null"}
                      : IpcReply{.ok = false, .json = started.error().serialize().dump()});
      }).detach();
    } else if (call.cmd == "test_no_reply") {
      // Takes the call and drops it.
    } else {
      return false;
    }
    return true;
  };
}

struct Control {
  korvane::platform::GtkShell* shell = nullptr;
  std::string buffer;
};

void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
  answer(korvane::testing::script_answer(source, result, GPOINTER_TO_INT(data)));
}

void handle_request(Control& control, const nlohmann::json& request) {
  if (korvane::testing::handle_sign_in_request(request, answer)) return;
  const int64_t id = request.value("id", 0);
  if (request.contains("js")) {
    // In the main page, or in the page of the window named by "window".
    const std::string label = request.value("window", "main");
    auto* view = static_cast<WebKitWebView*>(control.shell->web_view(label));
    if (view == nullptr) {
      answer({{"id", id}, {"ok", false}, {"error", "no window " + label}});
      return;
    }
    const std::string body = request["js"].get<std::string>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_js_done,
                                                   GINT_TO_POINTER(id));
  } else if (request.contains("emit")) {
    std::thread([shell = control.shell, event = request["emit"].get<std::string>(),
                 payload = request.value("payload", nlohmann::json()).dump()] {
      shell->emit(event, payload);
    }).join();
    answer({{"id", id}, {"ok", true}});
  } else if (request.contains("resize")) {
    auto* view = static_cast<GtkWidget*>(control.shell->main_web_view());
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(view));
    gtk_window_move(window, 0, 0);
    gtk_window_resize(window, request["resize"].at(0).get<int>(),
                      request["resize"].at(1).get<int>());
    answer({{"id", id}, {"ok", true}});
  } else if (request.contains("close")) {
    answer({{"id", id}, {"ok", true}});
    control.shell->close_window("main");
  }
}

gboolean on_request_readable(gint fd, GIOCondition condition, gpointer data) {
  auto& control = *static_cast<Control*>(data);
  char chunk[65536];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0 || (condition & (G_IO_HUP | G_IO_ERR))) {
    if (n <= 0) return G_SOURCE_REMOVE;
  }
  control.buffer.append(chunk, static_cast<size_t>(n));
  size_t newline;
  while ((newline = control.buffer.find('\n')) != std::string::npos) {
    auto request = nlohmann::json::parse(control.buffer.substr(0, newline), nullptr, false);
    control.buffer.erase(0, newline + 1);
    if (request.is_object()) handle_request(control, request);
  }
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) answer({{"event", "loaded"}});
}

}  // namespace

int main(int argc, char** argv) {
  korvane::desktop::RunSettings settings;
  settings.argv.assign(argv, argv + argc);
  bool scripted = false;
  std::vector<korvane::app::TrustedCertificate> trusted;
  bool control = false;
  bool inspector = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--scripted") {
      scripted = true;
    } else if (arg == "--control") {
      control = true;
    } else if (arg == "--di") {
      settings.garmin.di_base_url = next;
      ++i;
    } else if (arg == "--api") {
      settings.garmin.api_base_url = next;
      ++i;
    } else if (arg == "--ca") {
      settings.garmin.ca_bundle_path = next;
      ++i;
    } else if (arg == "--spacing-ms") {
      settings.garmin.request_spacing = std::chrono::milliseconds(std::atoi(next));
      ++i;
    } else if (arg == "--memory-pressure") {
      // A limit every web process is past the strict threshold of; never killed.
      WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
      webkit_memory_pressure_settings_set_memory_limit(pressure, 100);
      webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.01);
      webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.02);
      webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
      webkit_memory_pressure_settings_set_poll_interval(pressure, 1);
      webkit_website_data_manager_set_memory_pressure_settings(pressure);
      webkit_memory_pressure_settings_free(pressure);
    } else if (arg == "--inspector") {
      // Read when WebKit starts, so before `run` builds the first view.
      setenv("WEBKIT_INSPECTOR_HTTP_SERVER", next, 1);
      inspector = true;
      ++i;
    } else if (arg == "--bwrap") {
      settings.sandbox_tools.bwrap = next;
      ++i;
    } else if (arg == "--dbus-proxy") {
      settings.sandbox_tools.dbus_proxy = next;
      ++i;
    } else if (arg == "--automation") {
      settings.automation = true;
    } else if (arg == "--update-endpoint") {
      if (!settings.updater) settings.updater.emplace();
      settings.updater->endpoint = next;
      ++i;
    } else if (arg == "--update-pubkey") {
      if (!settings.updater) settings.updater.emplace();
      settings.updater->pubkey = next;
      ++i;
    } else if (arg == "--update-ca") {
      settings.update_ca_bundle = next;
      ++i;
    } else if (arg == "--exe") {
      settings.executable = std::filesystem::path(next);
      ++i;
    } else if (arg == "--sign-in-host") {
      settings.garmin.sign_in_host = next;
      ++i;
    } else if (arg == "--web-host") {
      settings.garmin.connect_web_host = next;
      ++i;
    } else if (arg == "--trust" && i + 2 < argc) {
      std::ifstream pem(argv[i + 2]);
      std::stringstream text;
      text << pem.rdbuf();
      trusted.push_back({.host = next, .leaf_pem = text.str()});
      i += 2;
    }
  }
  if (scripted) {
    settings.make_handler = [](std::shared_ptr<korvane::app::AppContext> ctx) {
      return scripted_handler(ctx);
    };
  }
  const bool automation = settings.automation;
  settings.on_ready = [trusted, control, automation, inspector](
                          korvane::platform::GtkShell& shell,
                          std::shared_ptr<korvane::app::AppContext> ctx) {
    ctx->login_trusted_certificates = trusted;
    if (automation) korvane::testing::hand_main_view_to_webdriver(shell.main_web_view());
    answers_enabled = control;
    if (control) {
      auto* requests = new Control();
      requests->shell = &shell;
      g_unix_fd_add(kRequestFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                    on_request_readable, requests);
    }
    auto* view = static_cast<WebKitWebView*>(shell.main_web_view());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    if (inspector)
      webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    // The page's console reaches the test's output.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                                TRUE);
  };
  korvane::desktop::run(std::move(settings));
}
