// The protocol session: takes input lines one at a time, answers each
// request to completion before the next, and decides when the service
// ends. Before a session exists it answers `ping`, `initialize`, metadata
// errors and `server/discover`; an `initialize` starts an initialized
// session, a request carrying both metadata members with a known revision
// starts a metadata session. Not thread-safe: owned by the one thread that
// serves standard input; a handler may block on SQLite.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/method_table.h"
#include "mcp/server.h"

namespace korvane::mcp {

// Where outgoing lines go.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes `line` and a line feed; the writer's error text on failure.
  virtual std::optional<std::string> write_line(std::string_view line) = 0;
};

// How the service ends: the exit code and the standard-error line (empty
// for none; otherwise ending in a line feed).
struct Ending {
  int exit_code = 0;
  std::string error_line;
};

class Session {
 public:
  Session(const McpServer& server, LineSink& out) : server_(server), out_(out) {}

  // Handles one line (framing removed); an ending stops the service.
  std::optional<Ending> on_line(std::string_view line);
  // Standard input ended.
  Ending on_end_of_input() const;
  // Reading standard input failed with `error`.
  Ending on_read_error(std::string_view error) const;

  bool established() const { return state_ != State::Waiting; }

 private:
  enum class State { Waiting, Initialized, Metadata };

  std::optional<Ending> before_session(const Request& request, const MethodEntry* entry);
  // A request of a session (also `server/discover` before one).
  Reply checked_request(const Request& request, const MethodEntry* entry);
  Reply initialize(const Request& request, const MethodEntry& entry);
  // Writes one line; an ending when it cannot be written.
  std::optional<Ending> send(const std::string& line, const char* start_context);

  const McpServer& server_;
  LineSink& out_;
  State state_ = State::Waiting;
  std::string negotiated_;  // the revision of an initialized session
};

}  // namespace korvane::mcp
