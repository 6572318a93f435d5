/*
 * Serializes a value, an error or a plain text to JSON and pairs it with a success flag;
 * result_reply picks between the first two.
 */
#include "app/commands/reply.h"

#include "base/json_text.h"

namespace korvane::app {

IpcReply value_reply(const nlohmann::ordered_json& value) { return {true, json_text(value)}; }

IpcReply error_reply(const AppError& error) {
  return {false, json_text(command_error_reply(error))};
}

IpcReply text_reply(const std::string& text) {
  return {false, json_text(nlohmann::ordered_json(text))};
}

IpcReply result_reply(const Result<nlohmann::ordered_json>& result) {
  return result ? value_reply(*result) : error_reply(result.error());
}

}  // namespace korvane::app
