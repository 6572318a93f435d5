// The compact JSON text of the protocol lines (korvane::json_text), appended
// to a caller's buffer without building or copying a document. Pure; any
// thread.
#pragma once

#include <string>

#include "mcp/protocol.h"

namespace korvane::mcp {

// Appends the compact text of `value` to `out`.
void append_json(std::string& out, const Json& value);

// About how long the compact text of `value` is: its strings, with room
// for escapes, and a few bytes per value. For reserving buffers.
size_t json_size_hint(const Json& value);

// The compact text of `value`.
inline std::string json_line_text(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

// A JSON array written element by element, so that no document of a whole
// result has to be built.
class JsonArrayText {
 public:
  // `expected` elements are coming: once the first is written, room for
  // that many of its size is reserved.
  explicit JsonArrayText(size_t expected = 0) : expected_(expected) {}

  void add(const Json& element) {
    bool first = text_.empty();
    text_.push_back(first ? '[' : ',');
    append_json(text_, element);
    if (first && expected_ > 1) text_.reserve(text_.size() * expected_ + expected_ / 8 * 16);
  }
  std::string finish() && {
    if (text_.empty()) return "[]";
    text_.push_back(']');
    return std::move(text_);
  }

 private:
  size_t expected_;
  std::string text_;
};

}  // namespace korvane::mcp
