// Framing, message reading and the text helpers.
#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/json_text.h"
#include "mcp/json_writer.h"
#include "mcp/line_splitter.h"
#include "mcp/text.h"

namespace korvane::mcp {
namespace {

using namespace std::string_literals;

// Drains the splitter after each append, as a reader of a stream would, then takes the
// unterminated rest from finish. chunk must be above zero or the loop never advances.
std::vector<std::string> split(const std::string& input, size_t chunk) {
  LineSplitter splitter;
  std::vector<std::string> out;
  for (size_t i = 0; i < input.size(); i += chunk) {
    splitter.append(std::string_view(input).substr(i, chunk));
    while (auto line = splitter.next_line()) out.push_back(*line);
  }
  if (auto last = splitter.finish()) out.push_back(*last);
  return out;
}

// The result must not depend on where reads end: a chunk of 1 parts "\r" from "\n", 1 and 2 cut
// the three-byte mark, and 64 passes each input whole.
TEST(McpLineSplitter, FramingInAnyChunking) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // Blank lines yield nothing, including one that is empty once its mark or carriage return is
  // gone. The s suffix on the last case keeps the text after the zero byte.
  const Case cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},  // only one carriage return is removed
      {"\xEF\xBB\xBF{}\n", {"{}"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}\n", {"\xEF\xBB\xBF{}"}},  // one mark only
      {"\n\n\r\n\xEF\xBB\xBF\n", {}},
      {"x\n\nlast", {"x", "last"}},
      {"unfinished\r", {"unfinished"}},
      {"a\0b\n"s, {"a\0b"s}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {1, 2, 3, 64}) EXPECT_EQ(split(c.input, chunk), c.lines) << chunk;
  }
}

// The first line feed, at index 200000, arrives in the 49th append together with the first 703
// bytes of the second line, so the splitter must keep that remainder.
TEST(McpLineSplitter, LongLinesAcrossManyReads) {
  std::string big(200000, 'x');
  EXPECT_EQ(split(big + "\n" + big + "\n", 4096), (std::vector<std::string>{big, big}));
}

// Flattens the Message variant for comparison, splitting Unreadable by whether the sender gets a
// reply.
enum class Kind { Request, Notification, Response, Error, Answered, Dropped };

Kind kind_of(const Message& m) {
  if (std::holds_alternative<Request>(m)) return Kind::Request;
  if (std::holds_alternative<Notification>(m)) return Kind::Notification;
  if (std::holds_alternative<Response>(m)) return Kind::Response;
  if (std::holds_alternative<ErrorResponse>(m)) return Kind::Error;
  // std::get throws if Message holds some further alternative, so a new one fails the test instead
  // of passing as Dropped.
  return std::get<Unreadable>(m).answered ? Kind::Answered : Kind::Dropped;
}

TEST(McpReadMessage, Kinds) {
  struct Case {
    const char* line;
    Kind kind;
  };
  // Without an id the method name decides: "ping" and "roots/list" are answered, while
  // "custom/notice" is dropped even when "jsonrpc" is absent. A batch array gets one answer as a
  // whole. The line with the \xff byte uses an ordinary literal because a raw one would keep the
  // escape as text.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", Kind::Request},
      {R"({"jsonrpc":"2.0","id":"x","method":"ping","params":null})", Kind::Request},
      {R"({"jsonrpc":"2.0","id":-3,"method":"anything/else"})", Kind::Request},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
       Kind::Notification},
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", Kind::Response},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":-1,"message":"m"}})", Kind::Error},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":"x","message":"m"}})", Kind::Answered},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", Kind::Answered},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", Kind::Answered},
      {R"({"jsonrpc":"2.0","id":1,"method":7})", Kind::Answered},
      {R"({"jsonrpc":"2.0","method":"ping"})", Kind::Answered},
      {R"({"jsonrpc":"2.0","method":"roots/list"})", Kind::Answered},
      {R"({"jsonrpc":"2.0","method":"custom/notice"})", Kind::Dropped},
      {R"({"method":"custom/notice"})", Kind::Dropped},
      {R"({"method":"notifications/initialized"})", Kind::Answered},
      {R"({"jsonrpc":"2.0"})", Kind::Answered},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", Kind::Answered},
      {"\"just a string\"", Kind::Answered},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", Kind::Answered},  // not UTF-8
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} trailing", Kind::Answered},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of(read_message(c.line)), c.kind) << c.line;
}

TEST(McpReadMessage, DeepNestingIsNoCrash) {
  // nested(2) gives "[[]]". Below, 510 arrays inside the params object inside the message object
  // make 512 levels.
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // At the bound the line is read; past it, wherever the deep value sits
  // (a member followed by another one overflowed the parser), it is
  // answered as an invalid request.
  EXPECT_EQ(kind_of(read_message(R"({"jsonrpc":"2.0","method":"notifications/progress","params":)"
                                 R"({"x":)" +
                                 nested(510) + "}}")),
            Kind::Notification);
  for (const std::string& deep : {
           R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"x":)" + nested(100000) +
               "}}",
           R"({"jsonrpc":"2.0","id":)" + nested(2000000) + R"(,"method":"initialize"})",
       }) {
    // The label is cut to 60 characters because the second line is about four million long.
    EXPECT_EQ(kind_of(read_message(deep)), Kind::Answered) << deep.substr(0, 60);
  }
}

TEST(McpReplyLines, ShapeAndReplacedText) {
  // Comparing whole text pins the member order as well as the values, and shows that the id keeps
  // its type: the number 3 here, the string "i" below.
  EXPECT_EQ(error_line(Json(3), RpcError{-32022, "m", Json::object({{"a", 1}})}),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32022,"message":"m","data":{"a":1}}})");
  // Invalid UTF-8 in an answer is replaced, never thrown.
  EXPECT_EQ(result_line(Json("i"), Json("a\xff")),
            "{\"jsonrpc\":\"2.0\",\"id\":\"i\",\"result\":\"a\xEF\xBF\xBD\"}");
}

// The line writer gives byte for byte the JSON library's compact text.
TEST(McpJsonWriter, SameTextAsTheLibrary) {
  // Appending one char at a time keeps the zero byte, which a C string literal would end at.
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  // Each value aims at a spot where two writers could differ: -0.0 and 2.0 must stay floating
  // point, the largest uint64_t does not fit a signed integer, and invalid bytes occur in a key as
  // well as in values.
  const Json values[] = {
      Json::parse(R"({"a":[1,-2,3.5,1e300,-0.0,2.0,true,false,null],"b":{"":""}})"),
      Json(controls + "\"\\/\x7f"),
      Json("caf\u00e9 \u4e2d \U0001F600"),
      Json("bad \xff\xfe and \xc3"),                      // not UTF-8: replaced
      Json("\xed\xa0\x80 surrogate, \xc0\xaf overlong"),  // not UTF-8 either
      Json(std::numeric_limits<uint64_t>::max()),
      Json(std::numeric_limits<int64_t>::min()),
      Json(0.1),
      Json(123456789.125),
      Json::object({{"k\n\xff", Json::array({Json::object(), Json::array()})}}),
      Json(std::string(100000, '"')),
  };
  // json_text is the reference, as it is for the lines the fuzzer's sink checks.
  for (const Json& v : values) EXPECT_EQ(json_line_text(v), json_text(v));
  // finish is called on a moved object, so each case builds its own. Zero elements must still give
  // both brackets, and a comma stands only between elements.
  JsonArrayText empty;
  EXPECT_EQ(std::move(empty).finish(), "[]");
  JsonArrayText two;
  two.add(Json(1));
  two.add(Json("x"));
  EXPECT_EQ(std::move(two).finish(), R"([1,"x"])");
}

TEST(McpText, UnicodeTrimAndDebugQuoting) {
  // Trimming works on code points: the ideographic space U+3000 and the no-break space U+00A0 go,
  // while the space between x and y stays.
  EXPECT_EQ(trim(" \t\u3000x y\u00a0\n"), "x y");
  EXPECT_TRUE(is_blank("\u2028 \u205f"));
  EXPECT_FALSE(is_blank("\u200b"));  // zero width space is not white space
  EXPECT_FALSE(is_blank("\xff"));
  EXPECT_EQ(trim_end("x\xe3\x80"), "x\xe3\x80");  // a cut sequence stays
  EXPECT_EQ(debug_quoted("a\"b\\c\nd\te\x01\x7f\u00e9"), R"("a\"b\\c\nd\te\u{1}\u{7f})"
                                                         "\u00e9\"");
}

}  // namespace
}  // namespace korvane::mcp
