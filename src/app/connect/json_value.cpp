/*
 * Parses, compares and prints JSON while keeping the text of each number. parse_json first
 * collects the number tokens with number_texts, then lets nlohmann's event reader drive a Builder,
 * which ignores the numeric values it is handed and takes the next collected text instead. That
 * works because both passes go through the text in the same order. A Builder handler returns false
 * to stop the reader, and its message becomes the result's error. pretty_text and same_value walk
 * the finished trees recursively.
 */
#include "app/connect/json_value.h"

#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/utf8.h"

namespace korvane::connect {

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.type_ = Type::Boolean;
  v.boolean_ = b;
  return v;
}

JsonValue JsonValue::number(std::string text) {
  JsonValue v;
  v.type_ = Type::Number;
  v.text_ = std::move(text);
  return v;
}

JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.type_ = Type::String;
  v.text_ = std::move(s);
  return v;
}

JsonValue JsonValue::array() {
  JsonValue v;
  v.type_ = Type::Array;
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.type_ = Type::Object;
  return v;
}

// Linear search for the first match. The pointer leads into members_, so appending or erasing a
// member can invalidate it.
JsonValue* JsonValue::find(std::string_view key) {
  for (Member& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// The cast is sound because the other overload modifies nothing.
const JsonValue* JsonValue::find(std::string_view key) const {
  return const_cast<JsonValue*>(this)->find(key);
}

void JsonValue::set(std::string key, JsonValue value) {
  if (JsonValue* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
}

bool JsonValue::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->key == key) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

namespace {

// Identical text needs no parsing. Otherwise the library compares values, so 1.0e3 equals 1000
// although one is read as a double and the other as an integer. Text it refuses to parse equals
// only itself.
bool same_number(const std::string& a, const std::string& b) {
  if (a == b) return true;
  try {
    return nlohmann::json::parse(a) == nlohmann::json::parse(b);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool same_value(const JsonValue& a, const JsonValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonValue::Type::Null: return true;
    case JsonValue::Type::Boolean: return a.as_boolean() == b.as_boolean();
    case JsonValue::Type::Number: return same_number(a.text(), b.text());
    case JsonValue::Type::String: return a.text() == b.text();
    case JsonValue::Type::Array: {
      if (a.elements().size() != b.elements().size()) return false;
      for (size_t i = 0; i < a.elements().size(); ++i) {
        if (!same_value(a.elements()[i], b.elements()[i])) return false;
      }
      return true;
    }
    case JsonValue::Type::Object: {
      if (a.members().size() != b.members().size()) return false;
      // Equal counts plus a match in b for each member of a amount to set equality only while
      // names are unique within an object, as parse_json and set keep them.
      for (const JsonValue::Member& m : a.members()) {
        const JsonValue* other = b.find(m.key);
        if (other == nullptr || !same_value(m.value, *other)) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {

// The texts of the number tokens of valid JSON `text`, in document order.
std::vector<std::string_view> number_texts(std::string_view text) {
  std::vector<std::string_view> out;
  // This runs before the text is known to be valid, so each inner loop checks the bounds; an
  // unterminated string simply ends the scan.
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    // Strings are skipped whole, and a backslash takes the next character with it, so an escaped
    // quotation mark does not end the string. {"a\"1":-2.5} yields just -2.5.
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = i;
      // Looser than the number grammar, which the reader checks itself. In valid JSON none of
      // these characters can directly follow a number.
      while (i < text.size() &&
             ((text[i] >= '0' && text[i] <= '9') || text[i] == '-' || text[i] == '+' ||
              text[i] == '.' || text[i] == 'e' || text[i] == 'E')) {
        ++i;
      }
      out.push_back(text.substr(start, i - start));
    } else {
      ++i;
    }
  }
  return out;
}

// Builds a JsonValue from the reader's events. Numbers take their text from
// the token list, which lists them in the same order as the events arrive.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The views point into the parsed text, which must outlive the builder.
  explicit Builder(std::vector<std::string_view> numbers) : numbers_(std::move(numbers)) {}

  bool null() override { return add(JsonValue()); }
  bool boolean(bool val) override { return add(JsonValue::boolean(val)); }
  bool number_integer(number_integer_t) override { return add_number(); }
  bool number_unsigned(number_unsigned_t) override { return add_number(); }
  bool number_float(number_float_t, const string_t&) override { return add_number(); }
  bool string(string_t& val) override { return add(JsonValue::string(std::move(val))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(JsonValue::object()); }
  bool key(string_t& val) override {
    if (!keys_.back().insert(val).second) {
      std::string where = path_.empty() ? "the top-level object" : "the object at " + pointer();
      return fail(fmt::format("duplicate member name \"{}\" in {}", val, where));
    }
    // Held until the value arrives; place then moves it into the new member.
    key_ = std::move(val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::array()); }
  bool end_array() override { return close(); }

  // Also called for a number too large for a double, such as 1e999, so a document holding one is
  // refused.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string message = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!message.empty() && message.front() == '[') {
      if (size_t end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    }
    // The quoted "last read" bytes may stop inside a character.
    return fail(lossy_utf8(message));
  }

  JsonValue& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool add_number() {
    // Guards the index should the scan and the reader ever disagree on the number of tokens.
    if (next_number_ >= numbers_.size()) return fail("number tokens out of step");
    return add(JsonValue::number(std::string(numbers_[next_number_++])));
  }

  // Places `v` in the open container (or as the root) and returns where.
  JsonValue* place(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    JsonValue* top = stack_.back();
    if (top->is_array()) {
      top->elements().push_back(std::move(v));
      return &top->elements().back();
    }
    top->members().push_back(JsonValue::Member{std::move(key_), std::move(v)});
    return &top->members().back().value;
  }

  bool add(JsonValue v) {
    place(std::move(v));
    return true;
  }

  bool open(JsonValue container) {
    // Checked before the push: 512 containers may be open at once and the 513th is refused. This
    // also bounds the recursion of write and same_value on parsed documents.
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      return fail(fmt::format("the document nests more than {} levels deep", kMaxDepth));
    }
    bool is_object = container.is_object();
    // Taken before place, which moves key_ away and lengthens the array. The size before the
    // append is the new element's index, so the third element is labelled 2.
    std::string label = stack_.empty() || stack_.back()->is_object()
                            ? key_
                            : std::to_string(stack_.back()->elements().size());
    // The pointer stays valid while the container is open, because its parent's vector grows again
    // only after the container has been closed.
    stack_.push_back(place(std::move(container)));
    // The root gets no label, so path_ is one shorter than stack_ while anything is open.
    if (stack_.size() > 1) path_.push_back(std::move(label));
    if (is_object) keys_.emplace_back();
    return true;
  }

  bool close() {
    // Undoes open. The type must be asked before the pop, while the container is still on the
    // stack.
    if (stack_.back()->is_object()) keys_.pop_back();
    stack_.pop_back();
    if (!stack_.empty()) path_.pop_back();
    return true;
  }

  // JSON pointer of the innermost open container.
  std::string pointer() const {
    std::string out;
    for (const std::string& part : path_) {
      out += '/';
      // JSON Pointer escapes keep a slash within a name apart from a separator: the labels list, 1
      // and a/b give /list/1/a~1b.
      for (char c : part) {
        if (c == '~') {
          out += "~0";
        } else if (c == '/') {
          out += "~1";
        } else {
          out += c;
        }
      }
    }
    return out;
  }

  std::vector<std::string_view> numbers_;
  size_t next_number_ = 0;
  JsonValue root_;
  std::vector<JsonValue*> stack_;                      // open containers, innermost last
  std::vector<std::unordered_set<std::string>> keys_;  // member names of open objects
  std::vector<std::string> path_;  // keys or indices of the open containers below the root
  std::string key_;
  std::string error_;
};

void write_string(const std::string& s, std::string& out) {
  // Non-ASCII characters stay as they are, and the replace handler matters because the default one
  // throws on invalid UTF-8.
  out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The caller has already indented the first line; indent applies to the lines that follow. An
// array holding 1 at indent 2 puts the 1 after four spaces and the closing bracket after two.
void write(const JsonValue& v, size_t indent, std::string& out) {
  switch (v.type()) {
    case JsonValue::Type::Null: out += "null"; return;
    case JsonValue::Type::Boolean: out += v.as_boolean() ? "true" : "false"; return;
    case JsonValue::Type::Number: out += v.text(); return;
    case JsonValue::Type::String: write_string(v.text(), out); return;
    case JsonValue::Type::Array: {
      if (v.elements().empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (size_t i = 0; i < v.elements().size(); ++i) {
        // The separator precedes each element but the first, so none trails the last.
        if (i > 0) out += ",\n";
        out.append(indent + 2, ' ');
        write(v.elements()[i], indent + 2, out);
      }
      out += '\n';
      out.append(indent, ' ');
      out += ']';
      return;
    }
    case JsonValue::Type::Object: {
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (size_t i = 0; i < v.members().size(); ++i) {
        if (i > 0) out += ",\n";
        out.append(indent + 2, ' ');
        write_string(v.members()[i].key, out);
        out += ": ";
        write(v.members()[i].value, indent + 2, out);
      }
      out += '\n';
      out.append(indent, ' ');
      out += '}';
      return;
    }
  }
}

}  // namespace

ParsedJson parse_json(std::string_view text) {
  ParsedJson result;
  // The reader would skip a byte-order mark here; in the text it is an error.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    result.error = "syntax error at line 1, column 1: unexpected byte-order mark";
    return result;
  }
  Builder builder(number_texts(text));
  bool ok = false;
  try {
    // Strict mode refuses anything but white space after the document.
    ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    result.error = lossy_utf8(e.what());
    return result;
  }
  if (!ok) {
    result.error = builder.error().empty() ? "unreadable document" : builder.error();
    return result;
  }
  result.ok = true;
  // Moved out only on success; after a failure the value stays null.
  result.value = std::move(builder.root());
  return result;
}

std::string pretty_text(const JsonValue& value) {
  std::string out;
  write(value, 0, out);
  return out;
}

}  // namespace korvane::connect
