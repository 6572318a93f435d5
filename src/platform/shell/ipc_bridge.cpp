// The native end of the IPC bridge: a message from the main page becomes a
// "shell:" command or a call of the application's handler; its one reply
// goes back through the main queue, in order with the events.
#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/shell/ipc_message.h"
#include "platform/shell/opener.h"
#include "platform/shell/shell_impl.h"

namespace korvane::platform {
namespace {

// The reply channel of one message: sends once; a channel dropped without
// a reply answers with an error so that the page's promise settles.
//
// WebKit settles the page's promise from native code, so the page's
// reactions to it (microtasks) would wait for the next script the page
// runs, possibly a later event's dispatch. A no-op script right after each
// reply makes them run before anything queued after the reply.
class PendingReply {
 public:
  PendingReply(GtkShell::Impl& shell, WebKitScriptMessageReply* reply, JSCContext* context)
      : shell_(shell),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!sent_.exchange(true)) {
      deliver(reply_text(string_error("internal error: the command ended without a reply")));
    }
  }

  void send(const app::IpcReply& reply) {
    if (sent_.exchange(true)) return;
    deliver(reply_text(reply));
  }

 private:
  void deliver(std::string text) {
    // The queue owns the references from here on.
    GtkShell::Impl* shell = &shell_;
    shell_.queue.push([shell, reply = reply_, context = context_, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
      if (shell->main_view != nullptr) {
        webkit_web_view_evaluate_javascript(shell->main_view, "void 0", -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
  }

  GtkShell::Impl& shell_;
  WebKitScriptMessageReply* const reply_;
  JSCContext* const context_;
  std::atomic<bool> sent_{false};
};

app::IpcReply value_reply(const nlohmann::json& value) {
  return app::IpcReply{
      .ok = true, .json = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string not_found(std::string_view cmd) { return fmt::format("Command {} not found", cmd); }

// The "invalid args" text of a missing or mistyped string argument.
std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view cmd,
                                      const char* name, std::string& out) {
  auto it = args.find(name);
  if (it == args.end()) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                       name, cmd, cmd, name);
  }
  if (!it->is_string()) {
    return fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a string",
                       name, cmd, it->type_name());
  }
  out = it->get<std::string>();
  return std::nullopt;
}

// The message's JSON text (empty when the value is not JSON), or none when
// it is past the bound. The page's bridge posts text; any other value is
// written as JSON by the engine first. The bound is checked on the engine's
// string before the UTF-8 copy: each UTF-16 unit takes at least one byte.
std::optional<std::string> message_text(JSCValue* value) {
  JSCValue* text = nullptr;
  if (jsc_value_is_string(value)) {
    text = JSC_VALUE(g_object_ref(value));
  } else {
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* json = jsc_context_get_value(context, "JSON");
    text = jsc_value_object_invoke_method(json, "stringify", JSC_TYPE_VALUE, value, G_TYPE_NONE);
    g_object_unref(json);
    jsc_context_clear_exception(context);
  }
  std::optional<std::string> out = std::string();
  if (text != nullptr && jsc_value_is_string(text)) {
    JSCValue* length = jsc_value_object_get_property(text, "length");
    if (jsc_value_to_double(length) > static_cast<double>(kMaxIpcMessageBytes)) {
      out.reset();
    } else if (char* raw = jsc_value_to_string(text); raw != nullptr) {
      out = std::string(raw);
      g_free(raw);
    }
    g_object_unref(length);
  }
  if (text != nullptr) g_object_unref(text);
  return out;
}

void start_dragging(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, gtk_get_current_event_time());
}

}  // namespace

void GtkShell::Impl::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(*this, reply, jsc_value_get_context(value));
  app::ReplyFn reply_fn = [pending](app::IpcReply r) { pending->send(r); };

  auto text = message_text(value);
  auto message =
      text ? parse_ipc_message(*text) : Result<IpcMessage, std::string>(too_large_message_text());
  if (!message) {
    spdlog::warn("refused an IPC message: {}", message.error());
    reply_fn(string_error(message.error()));
    return;
  }
  const std::string& cmd = message->cmd;

  if (cmd.starts_with("shell:")) {
    if (cmd == "shell:app_version") {
      reply_fn(value_reply(options.app_version));
    } else if (cmd == "shell:open_url") {
      std::string url;
      if (auto bad = string_arg(message->args, cmd, "url", url)) {
        reply_fn(string_error(*bad));
        return;
      }
      auto opened = open_url(url);
      reply_fn(opened ? value_reply(nullptr) : string_error(opened.error()));
    } else if (cmd == "shell:start_dragging") {
      if (main_window != nullptr) start_dragging(main_window);
      reply_fn(value_reply(nullptr));
    } else if (cmd == "shell:restart") {
      if (auto problem = restart_problem()) {
        reply_fn(string_error(*problem));
        return;
      }
      // The reply never arrives: the loop ends, the exit step runs, and the
      // program starts again in this process.
      restart_requested = true;
      gtk_main_quit();
    } else if (cmd == "shell:updater_check" || cmd == "shell:updater_install") {
      if (!options.updater) {
        reply_fn(string_error("updates are not available in this build"));
        return;
      }
      app::IpcCall call{.cmd = cmd, .args = std::move(message->args), .reply = reply_fn};
      if (!options.updater(call)) reply_fn(string_error(not_found(cmd)));
    } else {
      reply_fn(string_error(not_found(cmd)));
    }
    return;
  }

  if (!handler) {
    reply_fn(string_error(not_found(cmd)));
    return;
  }
  app::IpcCall call{.cmd = cmd, .args = std::move(message->args), .reply = reply_fn};
  try {
    if (!handler(call)) reply_fn(string_error(not_found(cmd)));
  } catch (const std::exception& e) {
    spdlog::error("command {} failed: {}", cmd, e.what());
    reply_fn(string_error(fmt::format("internal error in command {}: {}", cmd, e.what())));
  }
}

std::optional<std::string> GtkShell::Impl::restart_problem() const {
  if (options.executable.empty()) return "cannot restart: the executable's path is unknown";
  if (access(options.executable.c_str(), X_OK) != 0) {
    return fmt::format("cannot restart {}: {}", options.executable.string(), std::strerror(errno));
  }
  return std::nullopt;
}

std::string GtkShell::Impl::restart() {
  if (auto problem = restart_problem()) return *problem;
  spdlog::info("restarting {}", options.executable.string());
  spdlog::default_logger()->flush();
  // Nothing of this process (the database, the log file) stays open in the
  // new program.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  std::vector<std::string> args = options.argv;
  if (args.empty()) args.push_back(options.executable.string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(options.executable.c_str(), argv.data());
  const std::string error =
      fmt::format("cannot restart {}: {}", options.executable.string(), std::strerror(errno));
  spdlog::error("{}", error);
  return error;
}

}  // namespace korvane::platform
