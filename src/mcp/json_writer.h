// The compact JSON writer of the protocol lines: the same text as
// korvane::json_text (nlohmann's compact form, invalid UTF-8 replaced), but
// appended to a caller's buffer without building or copying a document,
// and with a fast path for long strings. Pure; any thread.
#pragma once

#include <string>

#include "mcp/protocol.h"

namespace korvane::mcp {

// Appends the compact text of `value` to `out`.
void append_json(std::string& out, const Json& value);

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
  void add(const Json& element) {
    text_.push_back(text_.empty() ? '[' : ',');
    append_json(text_, element);
  }
  std::string finish() && {
    if (text_.empty()) return "[]";
    text_.push_back(']');
    return std::move(text_);
  }

 private:
  std::string text_;
};

}  // namespace korvane::mcp
