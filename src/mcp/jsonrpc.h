// JSON-RPC 2.0 messages of one input line: reading a line into a request,
// notification, response or error, and writing the answers. Pure functions
// over values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mcp/protocol.h"

namespace korvane::mcp {

// Error codes.
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kResourceNotFound = -32002;
inline constexpr int kUnsupportedProtocolVersion = -32022;

// A JSON-RPC error object: code, message and, only where named, data.
struct RpcError {
  int code = 0;
  std::string message;
  std::optional<Json> data;
};

// A method's answer: the result object, or an error.
using Reply = std::variant<Json, RpcError>;

struct Request {
  Json id;  // a string or an integer
  std::string method;
  std::optional<Json> params;  // absent when the member is missing or null
  const Json* params_ptr() const { return params ? &*params : nullptr; }
};
struct Notification {
  std::string method;
};
struct Response {
  Json id;
};
struct ErrorResponse {
  Json id;  // may be null
  int64_t code = 0;
};
// A line that is no JSON-RPC message. `answered` is false for the one kind
// that is dropped silently (a `method` outside the protocol and no `id`).
struct Unreadable {
  bool answered = true;
};
using Message = std::variant<Request, Notification, Response, ErrorResponse, Unreadable>;

// Reads one line (framing already removed).
Message read_message(std::string_view line);

// A short account of a message for start-up errors, e.g.
// `notification "notifications/initialized"`.
std::string describe(const Message& message);

// The compact lines written to the client.
std::string result_line(const Json& id, const Json& result);
std::string error_line(const Json& id, const RpcError& error);
// The answer to an unreadable line: an error without `id`.
std::string invalid_request_line();
inline std::string reply_line(const Json& id, const Reply& reply) {
  if (const Json* result = std::get_if<Json>(&reply)) return result_line(id, *result);
  return error_line(id, std::get<RpcError>(reply));
}

}  // namespace korvane::mcp
