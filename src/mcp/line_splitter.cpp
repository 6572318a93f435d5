/*
 * Cuts a growing buffer into lines: bytes are appended at the end and taken from the front by
 * moving start_. Call next_line until it returns none before finish, which treats the whole rest
 * as one line.
 */
#include "mcp/line_splitter.h"

namespace korvane::mcp {

std::string_view strip_framing(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  return raw;
}

void LineSplitter::append(std::string_view bytes) {
  // Waits until half the buffer is taken, so the rest is not moved on every append: of 100 bytes,
  // 40 taken stay, 50 are erased.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> LineSplitter::next_line() {
  while (true) {
    size_t end = buffer_.find('\n', start_ + scanned_);
    if (end == std::string::npos) {
      // Later searches resume here instead of rescanning a long partial line.
      scanned_ = buffer_.size() - start_;
      return std::nullopt;
    }
    std::string_view raw(buffer_.data() + start_, end - start_);
    start_ = end + 1;
    scanned_ = 0;
    std::string_view line = strip_framing(raw);
    if (!line.empty()) return std::string(line);
  }
}

std::optional<std::string> LineSplitter::finish() {
  std::string_view line = strip_framing(std::string_view(buffer_).substr(start_));
  std::optional<std::string> out;
  if (!line.empty()) out = std::string(line);
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
  return out;
}

}  // namespace korvane::mcp
