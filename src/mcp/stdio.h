// MCP over standard input and output: a plain blocking loop on the calling
// thread that reads bytes, splits lines, hands each to the session and
// writes each answer as one line before reading on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/session.h"

namespace korvane::mcp {

// Writes lines to a file descriptor with write(2), retrying short writes
// and EINTR. SIGPIPE must be ignored for a closed pipe to be an error.
class FdLineSink : public LineSink {
 public:
  explicit FdLineSink(int fd) : fd_(fd) {}
  std::optional<std::string> write_line(std::string_view line) override;

 private:
  int fd_;
};

// Serves the protocol on `in_fd` and `out_fd` until the input ends or the
// service fails; returns how it ended.
Ending serve_stdio(int in_fd, int out_fd);

}  // namespace korvane::mcp
