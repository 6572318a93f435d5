// The IPC bridge's wire format on the native side: a message from the page
// is the JSON text of {cmd, args}, as the page's bridge posts it (any other
// value posted is written as JSON first); the
// reply is the JSON text {"ok":true,"value":V} or {"ok":false,"error":E}.
// Malformed messages get the shell's error text. No GTK; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "db/result.h"

namespace korvane::platform {

// Messages longer than this (as UTF-8 JSON text) are refused unread; the
// page's bridge (bridge_script.cpp) refuses them before posting.
inline constexpr size_t kMaxIpcMessageBytes = 4 * 1024 * 1024;

struct IpcMessage {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// The refusal of a message past kMaxIpcMessageBytes.
std::string too_large_message_text();

// The command and its arguments (absent or null args: an empty object), or
// the text of the reply that refuses the message.
Result<IpcMessage, std::string> parse_ipc_message(std::string_view json_text);

// The reply text the page's bridge reads.
std::string reply_text(const app::IpcReply& reply);

// A failure before a command runs: a JSON string with `text`.
app::IpcReply string_error(std::string_view text);

}  // namespace korvane::platform
