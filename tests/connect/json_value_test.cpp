// The configuration's JSON reader and writer: values kept exactly, text laid
// out as Claude Desktop's file is written, and UTF-8 handling.

#include "app/connect/json_value.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace korvane::connect {
namespace {

// Pretty text reads back to the same text: numbers, strings and order kept.
TEST(JsonValueTest, PrettyTextRoundTrips) {
  // Each text is already in the writer's layout, so any difference after reading and writing is a
  // loss. The last one shows which characters are escaped: the quote, the backslash and control
  // characters below 0x20, while 0x7F, the slash and UTF-8 bytes stay raw.
  const std::vector<std::string> texts = {
      "{}",
      "[]",
      "{\n  \"n\": [\n    1.0e3,\n    -0,\n    -0.0,\n    1E+400000000000000000000,\n"
      "    123456789012345678901234567890,\n    -9223372036854775809,\n    0.10,\n    5e-324\n"
      "  ]\n}",
      "{\n  \"z\": 1,\n  \"a\": {\n    \"y\": null,\n    \"b\": [\n      true,\n      false,\n"
      "      {},\n      []\n    ]\n  }\n}",
      "{\n  \"s\": \"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xF0\x9F\x98\x80/\"\n}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ParsedJson parsed = parse_json(text);
    // One number out of range refuses the whole text, even though its neighbours are readable.
    if (text.find("1E+400000000000000000000") != std::string::npos) {
      // Out of the reader's range: refused rather than rewritten.
      EXPECT_FALSE(parsed.ok);
      EXPECT_NE(parsed.error.find("number overflow"), std::string::npos) << parsed.error;
      continue;
    }
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(pretty_text(parsed.value), text);
  }
}

TEST(JsonValueTest, EscapesAreRewrittenMinimally) {
  ParsedJson parsed = parse_json(R"({"k\u00e9y": "\u00e9\/\u0041\ud83d\ude00"})");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(pretty_text(parsed.value), "{\n  \"k\xC3\xA9y\": \"\xC3\xA9/A\xF0\x9F\x98\x80\"\n}");
}

TEST(JsonValueTest, EqualityIgnoresMemberOrderOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Numbers compare by value although their text is kept, so 1.0e3 equals 1000. Array order
  // counts, member order does not.
  const std::vector<Case> cases = {
      {R"({"a": 1, "b": [1, 2]})", R"({"b": [1, 2], "a": 1})", true},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {R"([1, 2])", R"([2, 1])", false},
      {R"(1.0e3)", R"(1000)", true},
      {R"(1)", R"("1")", false},
      {R"("a")", R"("a ")", false},
      {R"(null)", R"(false)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    ParsedJson a = parse_json(c.a);
    ParsedJson b = parse_json(c.b);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(same_value(a.value, b.value), c.same);
    // Asked both ways round, because a one-way check that a's members occur in b would accept the
    // second row.
    EXPECT_EQ(same_value(b.value, a.value), c.same);
  }
}

TEST(JsonValueTest, EditsKeepPlaces) {
  ParsedJson parsed = parse_json(R"({"a": 1, "b": 2, "c": 3})");
  ASSERT_TRUE(parsed.ok);
  JsonValue& v = parsed.value;
  // An existing name keeps its place and a new one goes to the end. Erasing tells whether the name
  // was there.
  v.set("b", JsonValue::string("two"));
  v.set("d", JsonValue::number("4"));
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.erase("zz"));
  EXPECT_EQ(pretty_text(v), "{\n  \"b\": \"two\",\n  \"c\": 3,\n  \"d\": 4\n}");
}

TEST(Utf8Test, LossyAndWhiteSpace) {
  struct Case {
    std::string in;
    std::string lossy;
  };
  // Literals are split where a hex digit follows a hex escape, since the compiler would otherwise
  // read it as part of the escape. A sequence cut short gives one U+FFFD, while the bytes of a
  // surrogate, an overlong form or a value past the range are replaced one by one.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},                                                                     // cut short
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.lossy);
    // Text is valid exactly when the lossy conversion has nothing to replace.
    EXPECT_EQ(valid_utf8(c.in), c.in == c.lossy);
  }
  // Empty text counts as white space.
  EXPECT_TRUE(is_white_space_only(""));
  EXPECT_TRUE(is_white_space_only(" \t\n\v\f\r\xC2\x85\xC2\xA0\xE2\x80\xA8\xE3\x80\x80"));
  EXPECT_FALSE(is_white_space_only(" \xEF\xBB\xBF"));  // U+FEFF is not white space
  EXPECT_FALSE(is_white_space_only(" x "));
}

}  // namespace
}  // namespace korvane::connect
