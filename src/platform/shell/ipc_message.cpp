#include "platform/shell/ipc_message.h"

#include <fmt/format.h>

namespace korvane::platform {

std::string too_large_message_text() {
  return fmt::format("invalid IPC message: larger than {} bytes", kMaxIpcMessageBytes);
}

Result<IpcMessage, std::string> parse_ipc_message(std::string_view json_text) {
  if (json_text.size() > kMaxIpcMessageBytes) return too_large_message_text();
  nlohmann::json message = nlohmann::json::parse(json_text, nullptr, false);
  if (message.is_discarded()) return std::string("invalid IPC message: not JSON");
  if (!message.is_object()) return std::string("invalid IPC message: not an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return std::string("invalid IPC message: no command name");
  }
  IpcMessage out;
  out.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::string("invalid IPC message: args is not an object");
    out.args = std::move(*args);
  }
  return out;
}

std::string reply_text(const app::IpcReply& reply) {
  // `json` is trusted JSON text of our own; a broken one must not break the
  // page's JSON.parse.
  if (!nlohmann::json::accept(reply.json)) {
    return R"({"ok":false,"error":"internal error: the reply is not JSON"})";
  }
  // The payload is spliced in as text: ok with json `[1]` gives `{"ok":true,"value":[1]}`.
  return (reply.ok ? std::string(R"({"ok":true,"value":)")
                   : std::string(R"({"ok":false,"error":)")) +
         reply.json + "}";
}

app::IpcReply string_error(std::string_view text) {
  // The default handler throws on invalid UTF-8; this one substitutes U+FFFD.
  return app::IpcReply{.ok = false,
                       .json = nlohmann::json(std::string(text))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace korvane::platform
