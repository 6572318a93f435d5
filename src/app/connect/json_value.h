// JsonValue: a JSON document as the configuration editor holds it. Objects
// keep their members in the order read (members added later go to the end),
// and every number keeps its text exactly as read, so a document written back
// changes no value it did not touch (1.0e3, -0, integers beyond 64 bits).
// Plain value type, no locking.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::connect {

class JsonValue {
 public:
  enum class Type { Null, Boolean, Number, String, Array, Object };
  struct Member;

  JsonValue() = default;  // null
  static JsonValue boolean(bool b);
  // `text` must be a JSON number's text.
  static JsonValue number(std::string text);
  static JsonValue string(std::string s);
  static JsonValue array();
  static JsonValue object();

  Type type() const { return type_; }
  bool is_object() const { return type_ == Type::Object; }
  bool is_array() const { return type_ == Type::Array; }
  bool is_string() const { return type_ == Type::String; }
  bool as_boolean() const { return boolean_; }
  // The string's value, or the number's text.
  const std::string& text() const { return text_; }

  std::vector<JsonValue>& elements() { return elements_; }
  const std::vector<JsonValue>& elements() const { return elements_; }
  std::vector<Member>& members() { return members_; }
  const std::vector<Member>& members() const { return members_; }

  // The member named `key` of an object, or null.
  JsonValue* find(std::string_view key);
  const JsonValue* find(std::string_view key) const;
  // Replaces the member's value in place, or appends the member.
  void set(std::string key, JsonValue value);
  // Removes the member; false when there was none.
  bool erase(std::string_view key);

 private:
  Type type_ = Type::Null;
  bool boolean_ = false;
  std::string text_;
  std::vector<JsonValue> elements_;
  std::vector<Member> members_;
};

struct JsonValue::Member {
  std::string key;
  JsonValue value;
};

// Equality as JSON values: objects as sets of members (order ignored, count
// must agree), arrays element by element, strings byte for byte, numbers by
// value.
bool same_value(const JsonValue& a, const JsonValue& b);

// Parsing: exactly one JSON document, white space around it allowed. A
// document that repeats a member name in one object, or nests deeper than
// kMaxDepth, is refused: editing it could not keep it as it is.
inline constexpr int kMaxDepth = 512;
struct ParsedJson {
  bool ok = false;
  JsonValue value;
  std::string error;  // the reader's message, naming line and column
};
ParsedJson parse_json(std::string_view text);

// Pretty text: two spaces of indentation per level, each member and element
// on its own line, ": " after keys, "{}" and "[]" when empty, strings with
// minimal escaping (quotation mark, reverse solidus, control characters;
// invalid UTF-8 becomes U+FFFD), numbers as their text. No final line feed.
std::string pretty_text(const JsonValue& value);

}  // namespace korvane::connect
