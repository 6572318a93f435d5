/*
 * Estimates the length of JSON text by a recursive walk and forwards the actual writing to
 * append_json_text.
 */
#include "mcp/json_writer.h"

#include "base/json_text.h"

namespace korvane::mcp {

// An estimate, not a bound: {"a":1} counts 2 + 1 + 4 + 24 = 31, and a 40-byte string 40 + 10 + 2 =
// 52.
size_t json_size_hint(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      size_t size = 2;
      for (const auto& [key, member] : value.items())
        size += key.size() + 4 + json_size_hint(member);
      return size;
    }
    case Json::value_t::array: {
      size_t size = 2;
      for (const Json& element : value) size += 1 + json_size_hint(element);
      return size;
    }
    case Json::value_t::binary: return value.get_binary().size() + 2;
    case Json::value_t::string: {
      size_t n = value.get_ref<const std::string&>().size();
      return n + n / 4 + 2;
    }
    default: return 24;
  }
}

void append_json(std::string& out, const Json& value) { append_json_text(out, value); }

}  // namespace korvane::mcp
