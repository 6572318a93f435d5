// The framing of standard input: bytes in, message lines out. A line ends
// at a line feed; the line feed, then one carriage return, then a leading
// UTF-8 byte-order mark are removed, and lines left empty are skipped.
// Not thread-safe; owned by the one thread that reads input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::mcp {

class LineSplitter {
 public:
  // Adds bytes read from the input.
  void append(std::string_view bytes);
  // The next complete line, or none until more bytes arrive.
  std::optional<std::string> next_line();
  // At the end of input: the unterminated rest, if it is a line.
  std::optional<std::string> finish();

 private:
  std::string buffer_;
  size_t start_ = 0;    // first byte not yet taken from buffer_
  size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
};

// A line with its framing removed (no line feed inside `raw`): one
// trailing carriage return and a leading byte-order mark.
std::string_view strip_framing(std::string_view raw);

}  // namespace korvane::mcp
