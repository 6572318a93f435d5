// The three forms of an IPC reply: a command's value, its AppError as
// {kind, message}, and the shell's plain text for a failure before the
// command ran. Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/shell.h"
#include "db/result.h"

namespace korvane::app {

IpcReply value_reply(const nlohmann::ordered_json& value);
IpcReply error_reply(const AppError& error);
// A JSON string with `text`, as a rejection.
IpcReply text_reply(const std::string& text);

// The value or the error.
IpcReply result_reply(const Result<nlohmann::ordered_json>& result);

}  // namespace korvane::app
