/*
 * Drives the protocol as a small state machine. Each line is parsed and its method looked up;
 * before_session handles it while the state is Waiting, and checked_request does so afterwards.
 * The state leaves Waiting once and does not return to it. Throughout, an empty optional means
 * keep reading, while an Ending stops the service with its exit code and error text.
 */
#include "mcp/session.h"

#include <fmt/format.h>

#include "mcp/protocol.h"

namespace korvane::mcp {

namespace {

constexpr const char* kStartFailed = "vudaze DID: failed to start: ";
constexpr const char* kStopped = "vudaze DID: stopped with an error: ";

Ending start_failure(const std::string& start_error) {
  return Ending{1, kStartFailed + start_error + "\n"};
}

RpcError metadata_error(const RequestMetadata& meta) {
  std::string keys;
  for (std::string_view key : meta.missing()) {
    if (!keys.empty()) keys += ", ";
    keys += key;
  }
  return RpcError{
      kInvalidParams, "request _meta is missing or has malformed required fields: " + keys, {}};
}

RpcError unsupported_version(const std::string& requested) {
  Json data = Json::object();
  data["requested"] = requested;
  data["supported"] = known_revisions_json();
  return RpcError{kUnsupportedProtocolVersion, "Unsupported protocol version", std::move(data)};
}

Ending write_failure(const std::string& error) {
  return Ending{1, fmt::format("{}cannot write standard output: {}\n", kStopped, error)};
}

bool is_unsupported_version(const Reply& reply) {
  const RpcError* e = std::get_if<RpcError>(&reply);
  return e != nullptr && e->code == kUnsupportedProtocolVersion;
}

}  // namespace

// The start_context argument, not state_, chooses between the two failure texts. before_session
// has already changed state_ when it sends the reply that opens a session, yet a failed write
// there must still count as a failed start.
std::optional<Ending> Session::send(const std::string& line, const char* start_context) {
  std::optional<std::string> error = out_.write_line(line);
  if (!error) return std::nullopt;
  if (start_context != nullptr) {
    return start_failure(fmt::format("Send message error {}, when {}", *error, start_context));
  }
  return write_failure(*error);
}

std::optional<Ending> Session::on_line(std::string_view line) {
  Message message = read_message(line);
  if (const Unreadable* u = std::get_if<Unreadable>(&message)) {
    // An unreadable line that calls for no answer is dropped, even before a session, and reading
    // goes on.
    if (!u->answered) return std::nullopt;
    std::optional<std::string> error = out_.write_line(invalid_request_line());
    if (!error) return std::nullopt;
    // Before a session the input counts as ended; in a session a lost
    // answer is a failure.
    if (!established()) return on_end_of_input();
    return write_failure(*error);
  }
  const Request* request = std::get_if<Request>(&message);
  if (request == nullptr) {  // a notification or a response
    if (established()) return std::nullopt;
    // Before a session only requests are accepted, so a notification or response here ends the
    // service with exit code 1.
    return start_failure("expect initialized request, but received: " + describe(message));
  }
  // A null entry means an unknown method. It is passed on rather than answered here, because the
  // version and metadata checks take precedence over method-not-found.
  const MethodEntry* entry = find_method(request->method, request->params_ptr());
  if (!established()) return before_session(*request, entry);
  return send(reply_line(request->id, checked_request(*request, entry)), nullptr);
}

std::optional<Ending> Session::before_session(const Request& request, const MethodEntry* entry) {
  // Ping needs no metadata and leaves the state at Waiting, so a client may send it repeatedly
  // before it opens a session.
  if (entry != nullptr && entry->kind == MethodKind::Ping) {
    return send(result_line(request.id, Json::object()), "sending pre-init ping response");
  }
  if (entry != nullptr && entry->kind == MethodKind::Initialize) {
    Reply reply = initialize(request, *entry);
    state_ = State::Initialized;
    return send(reply_line(request.id, reply), "sending initialize response");
  }
  RequestMetadata meta = read_metadata(request.params_ptr());
  if (!meta.complete()) {
    return send(error_line(request.id, metadata_error(meta)),
                "sending pre-init metadata error response");
  }
  // Discovery is answered without opening a session, so the client can still choose how to start
  // one. An unsupported version is found inside checked_request, and only the wording of a write
  // failure depends on it.
  if (entry != nullptr && entry->kind == MethodKind::Discover) {
    Reply reply = checked_request(request, entry);
    const char* context = is_unsupported_version(reply)
                              ? "sending unsupported inline version response"
                              : "sending bootstrap request response";
    return send(reply_line(request.id, reply), context);
  }
  // Relies on complete() implying that protocol_version is set.
  if (!is_known_revision(*meta.protocol_version)) {
    return send(error_line(request.id, unsupported_version(*meta.protocol_version)),
                "sending unsupported inline version response");
  }
  // Must come before checked_request, which reads state_. A known revision below the metadata one
  // gets the metadata rules only because of this state.
  state_ = State::Metadata;
  return send(reply_line(request.id, checked_request(request, entry)),
              "sending bootstrap request response");
}

Reply Session::initialize(const Request& request, const MethodEntry& entry) {
  Reply reply = entry.handle(MethodContext{server_, false}, request.params_ptr());
  // A repeated initialize in an initialized session replaces the negotiated revision; in a
  // metadata session it is answered but changes nothing. The result must hold a protocolVersion
  // string, since operator[] on a const Json cannot add a missing key.
  if (const Json* result = std::get_if<Json>(&reply); result && state_ != State::Metadata) {
    negotiated_ = (*result)["protocolVersion"].get<std::string>();
  }
  return reply;
}

Reply Session::checked_request(const Request& request, const MethodEntry* entry) {
  if (entry != nullptr && entry->kind == MethodKind::Initialize) return initialize(request, *entry);

  RequestMetadata meta = read_metadata(request.params_ptr());
  std::string effective;
  // The version named in the request wins over the negotiated one. It stays empty if neither
  // exists.
  if (meta.protocol_version) {
    effective = *meta.protocol_version;
  } else if (state_ == State::Initialized) {
    effective = negotiated_;
  }
  if (meta.protocol_version && !is_known_revision(*meta.protocol_version)) {
    return unsupported_version(*meta.protocol_version);
  }
  // The rules apply to a whole metadata session, to discovery, and to single requests that name a
  // new enough revision. In an initialized session, a request without a version skips them, while
  // one naming such a revision must carry complete metadata.
  bool metadata_rules =
      state_ == State::Metadata || request.method == "server/discover" ||
      (meta.protocol_version && at_least_metadata_revision(*meta.protocol_version));
  if (metadata_rules && !meta.complete()) return metadata_error(meta);

  Reply reply = entry == nullptr
                    ? Reply(method_not_found(request.method))
                    : entry->handle(MethodContext{server_, metadata_rules}, request.params_ptr());
  if (RpcError* e = std::get_if<RpcError>(&reply)) {
    // From the metadata revision on, an unknown resource is reported with the invalid-parameters
    // code. Only the code changes; message and data stay as the handler set them.
    if (e->code == kResourceNotFound && !effective.empty() &&
        at_least_metadata_revision(effective)) {
      e->code = kInvalidParams;
    }
    return reply;
  }
  // The entry cannot be null here: an unknown method produced an RpcError, which was returned
  // above.
  if (metadata_rules) return decorate(*entry, std::move(std::get<Json>(reply)));
  return reply;
}

Ending Session::on_end_of_input() const {
  if (established()) return Ending{0, {}};
  return start_failure("connection closed: initialize request");
}

Ending Session::on_read_error(std::string_view error) const {
  // Before a session a read error is reported like a closed connection, and its own text is not
  // used.
  if (!established()) return on_end_of_input();
  return Ending{1, fmt::format("{}cannot read standard input: {}\n", kStopped, error)};
}

}  // namespace korvane::mcp
