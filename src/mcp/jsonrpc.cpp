/*
 * Turns one line of text into one of the `Message` alternatives, and builds the outgoing result
 * and error lines by appending text to a string. Reading goes from a depth check through a
 * non-throwing parse to a classification by which of `method`, `id`, `result` and `error` are
 * present. A parsed value that fits no alternative goes to `unreadable`, which decides between an
 * error answer and silence. The functions share only the two constant name lists.
 */
#include "mcp/jsonrpc.h"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "base/json_depth.h"
#include "mcp/json_writer.h"
#include "mcp/text.h"

namespace korvane::mcp {

namespace {

// Methods of the protocol that a message without `id` may still name and be
// answered as unreadable; anything else without `id` is dropped.
constexpr std::array<std::string_view, 18> kProtocolRequests = {"ping",
                                                                "initialize",
                                                                "server/discover",
                                                                "completion/complete",
                                                                "logging/setLevel",
                                                                "prompts/get",
                                                                "prompts/list",
                                                                "resources/list",
                                                                "resources/templates/list",
                                                                "resources/read",
                                                                "resources/subscribe",
                                                                "resources/unsubscribe",
                                                                "subscriptions/listen",
                                                                "tools/call",
                                                                "tools/list",
                                                                "roots/list",
                                                                "sampling/createMessage",
                                                                "elicitation/create"};
// A notification is accepted only if its name is here. The array size must equal the number of
// names: a size too large leaves empty entries, and those would match an empty method name.
constexpr std::array<std::string_view, 10> kProtocolNotifications = {
    "notifications/cancelled",
    "notifications/initialized",
    "notifications/message",
    "notifications/progress",
    "notifications/prompts/list_changed",
    "notifications/resources/list_changed",
    "notifications/resources/updated",
    "notifications/roots/list_changed",
    "notifications/tools/list_changed",
    "notifications/subscriptions/acknowledged"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
  for (std::string_view item : list) {
    if (item == name) return true;
  }
  return false;
}

// Refuses null and fractional numbers: 7 and "7" pass, 7.0 does not, because the parser stores it
// as a float.
bool valid_id(const Json& id) {
  if (id.is_string()) return true;
  if (id.is_number_integer()) return true;  // signed and unsigned
  return false;
}

bool is_jsonrpc_2(const Json& message) {
  auto it = message.find("jsonrpc");
  return it != message.end() && it->is_string() && it->get_ref<const std::string&>() == "2.0";
}

// The unreadable verdict for a value: dropped when it names a method outside
// the protocol and has no id.
Unreadable unreadable(const Json& value) {
  // A null `id` still counts as present, so such a message is answered. Without `id`, "tools/list"
  // is answered and "foo/bar" is dropped.
  if (value.is_object() && !value.contains("id")) {
    auto method = value.find("method");
    if (method != value.end() && method->is_string()) {
      const std::string& name = method->get_ref<const std::string&>();
      if (!contains(kProtocolRequests, name) && !contains(kProtocolNotifications, name)) {
        return Unreadable{false};
      }
    }
  }
  return Unreadable{true};
}

std::string id_text(const Json& id) { return json_line_text(id); }

}  // namespace

Message read_message(std::string_view line) {
  // The parser's object type keeps its members in a vector whose growth
  // copies them: a deeply nested member followed by another one would
  // overflow the stack while parsing.
  if (!json_depth_within(line)) return Unreadable{true};
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  Json value = Json::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded()) return Unreadable{true};
  // An array of messages ends here too and gets a single unreadable verdict.
  if (!value.is_object() || !is_jsonrpc_2(value)) return unreadable(value);

  auto method = value.find("method");
  auto id = value.find("id");
  if (method != value.end()) {
    if (!method->is_string()) return unreadable(value);
    std::string name = method->get<std::string>();
    std::optional<Json> params;
    if (auto p = value.find("params"); p != value.end() && !p->is_null()) {
      // Moving leaves the `params` member in place with a null value, so the iterators stay valid
      // and a later `unreadable(value)` still sees `id` and `method`.
      params = std::move(*p);
    }
    if (id == value.end()) {
      // A request name without `id`, such as "tools/call", is refused here but still answered.
      if (!contains(kProtocolNotifications, name)) return unreadable(value);
      return Notification{std::move(name)};
    }
    if (!valid_id(*id)) return unreadable(value);
    return Request{*id, std::move(name), std::move(params)};
  }
  if (id == value.end()) return unreadable(value);
  if (auto result = value.find("result"); result != value.end()) {
    // A message with both `result` and `error` is neither kind of response.
    if (!valid_id(*id) || value.contains("error")) return unreadable(value);
    return Response{*id};
  }
  if (auto error = value.find("error"); error != value.end()) {
    // Unlike a result, an error may carry a null `id`, but the member itself must be there.
    if (!(valid_id(*id) || id->is_null()) || !error->is_object()) return unreadable(value);
    auto code = error->find("code");
    auto message = error->find("message");
    if (code == error->end() || !code->is_number_integer() || message == error->end() ||
        !message->is_string()) {
      return unreadable(value);
    }
    // The parser stores non-negative integers as unsigned. 9223372036854775807 still fits the
    // signed code; 9223372036854775808 would turn negative in the conversion below, so it is
    // refused.
    if (code->is_number_unsigned() &&
        code->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return unreadable(value);
    }
    return ErrorResponse{*id, code->get<int64_t>()};
  }
  return unreadable(value);
}

// The visitor needs an overload for each `Message` alternative, or this does not compile. String
// ids keep their JSON quotes, which tells "7" from 7.
std::string describe(const Message& message) {
  struct Visitor {
    std::string operator()(const Request& r) const {
      return fmt::format("request {} with id {}", debug_quoted(r.method), id_text(r.id));
    }
    std::string operator()(const Notification& n) const {
      return fmt::format("notification {}", debug_quoted(n.method));
    }
    std::string operator()(const Response& r) const {
      return fmt::format("response to id {}", id_text(r.id));
    }
    std::string operator()(const ErrorResponse& e) const {
      return fmt::format("error {} for id {}", e.code, id_text(e.id));
    }
    std::string operator()(const Unreadable&) const { return "unreadable message"; }
  };
  return std::visit(Visitor{}, message);
}

std::string result_line(const Json& id, const Json& result) {
  std::string line;
  // The fixed text takes 33 bytes, which leaves 15 for the id; a longer id only makes the string
  // grow.
  line.reserve(48 + json_size_hint(result));
  line += R"({"jsonrpc":"2.0","id":)";
  append_json(line, id);
  line += R"(,"result":)";
  append_json(line, result);
  line += '}';
  return line;
}

std::string error_line(const Json& id, const RpcError& error) {
  std::string line = R"({"jsonrpc":"2.0",)";
  // A null id leaves the member out instead of writing `"id":null`.
  if (!id.is_null()) {
    line += R"("id":)";
    append_json(line, id);
    line += ',';
  }
  line += R"("error":{"code":)";
  line += std::to_string(error.code);
  line += R"(,"message":)";
  // Wrapping the message in a Json value gets it quoted and escaped.
  append_json(line, Json(error.message));
  if (error.data) {
    line += R"(,"data":)";
    append_json(line, *error.data);
  }
  // Closes the error object, then the message: id 7, code -32601 and message "ping" give
  // `{"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"ping"}}`.
  line += "}}";
  return line;
}

// The code is spelled out in the text, so it has to be kept equal to `kInvalidRequest` by hand.
std::string invalid_request_line() {
  return R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})";
}

}  // namespace korvane::mcp
