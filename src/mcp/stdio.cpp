#include "mcp/stdio.h"

#include <unistd.h>

#include <cerrno>

#include "db/paths.h"
#include "mcp/line_splitter.h"

namespace korvane::mcp {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

std::optional<std::string> write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return db::os_error_text(errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FdLineSink::write_line(std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  return write_all(fd_, buffer.data(), buffer.size());
}

Ending serve_stdio(int in_fd, int out_fd) {
  McpServer server;
  FdLineSink sink(out_fd);
  Session session(server, sink);
  LineSplitter splitter;
  std::string chunk(kReadChunk, '\0');
  while (true) {
    ssize_t n = ::read(in_fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return session.on_read_error(db::os_error_text(errno));
    }
    if (n == 0) break;
    splitter.append(std::string_view(chunk.data(), static_cast<size_t>(n)));
    while (auto line = splitter.next_line()) {
      if (auto ending = session.on_line(*line)) return *ending;
    }
  }
  if (auto line = splitter.finish()) {
    if (auto ending = session.on_line(*line)) return *ending;
  }
  return session.on_end_of_input();
}

}  // namespace korvane::mcp
