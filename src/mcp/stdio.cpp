/*
 * Connects file descriptors to a Session. serve_stdio reads chunks, lets the splitter cut them
 * into lines and passes each line on, while the session answers through FdLineSink. The loop stops
 * at an Ending from the session, at a read error or at the end of input.
 */
#include "mcp/stdio.h"

#include <sys/uio.h>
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
  // The line and its line feed in one call, without copying the line.
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>("\n"), 1}};
  ssize_t n;
  do {
    n = ::writev(fd_, parts, 2);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return db::os_error_text(errno);
  auto written = static_cast<size_t>(n);
  if (written == line.size() + 1) return std::nullopt;
  // A short write may stop inside the line or just before its line feed. With a 10-byte line and 4
  // bytes written, the remaining 6 are sent first and then the feed; with 10 written, only the
  // feed is left.
  if (written < line.size()) {
    if (auto error = write_all(fd_, line.data() + written, line.size() - written)) return error;
    written = line.size();
  }
  return write_all(fd_, "\n", 1);
}

Ending serve_stdio(int in_fd, int out_fd) {
  McpServer server;
  FdLineSink sink(out_fd);
  Session session(server, sink);
  LineSplitter splitter;
  char chunk[kReadChunk];  // on the stack: only what read() fills is touched
  while (true) {
    ssize_t n = ::read(in_fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return session.on_read_error(db::os_error_text(errno));
    }
    if (n == 0) break;
    splitter.append(std::string_view(chunk, static_cast<size_t>(n)));
    // One read may complete several lines or none, so all complete ones are handled before the
    // next read. An ending discards those still waiting.
    while (auto line = splitter.next_line()) {
      if (auto ending = session.on_line(*line)) return *ending;
    }
  }
  // Handles a last line that came without a line feed before the end of input is reported.
  if (auto line = splitter.finish()) {
    if (auto ending = session.on_line(*line)) return *ending;
  }
  return session.on_end_of_input();
}

}  // namespace korvane::mcp
