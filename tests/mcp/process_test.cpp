// The protocol state machine at the process level: the real binary, a
// cleared environment, HOME holding the fixture garmin.db.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "process_harness.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Order and spacing count, as answers are compared byte for byte. This must stay above kDiscovery,
// which copies it during initialization: globals of one source file are initialized in the order
// of their definitions.
const std::string kRevisions =
    R"(["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"])";

// The version is pasted in without escaping, so it may be any text that needs none, such as
// "draft". Like the other message builders here it adds no line feed; lines() or the caller does.
std::string init(int id, const std::string& version) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"initialize","params":{"protocolVersion":")" + version +
         R"(","capabilities":{},"clientInfo":{"name":"test","version":"1.0"}}})";
}

// Takes the version the server is expected to choose, which need not be the one requested. The
// cases expect 2024-11-05 to 2025-11-25 to be echoed, while init(1, "2030-01-01") is paired with
// init_ok(1, "2025-11-25"). The same fallback is expected for 2026-07-28, although kRevisions
// lists it.
std::string init_ok(int id, const std::string& version) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"protocolVersion":")" +
         version +
         R"(","capabilities":{"resources":{},"tools":{}},"serverInfo":{"name":"Vudaze DID","version":"0.2.1"}}})";
}

// `params` is the inside of the params object (without braces).
std::string req(int id, const std::string& method, const std::string& params = "") {
  std::string line =
      R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"";
  // Empty params leave the member out altogether instead of sending an empty object: req(2,
  // "ping") gives {"jsonrpc":"2.0","id":2,"method":"ping"}. The brace added here closes params,
  // the one in the return closes the message.
  if (!params.empty()) line += R"(,"params":{)" + params + "}";
  return line + "}";
}

// Yields a bare "_meta" member without outer braces, so it can be the whole params text of req or
// follow other members after a comma. Both required fields are present; cases that need one
// missing or malformed spell the member out by hand.
std::string meta(const std::string& version) {
  return R"("_meta":{"io.modelcontextprotocol/protocolVersion":")" + version +
         R"(","io.modelcontextprotocol/clientCapabilities":{}})";
}

// The result is inserted as JSON text, so a string result would have to bring its own quotes.
std::string ok(int id, const std::string& result) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
}

// The message is inserted unescaped and must not contain quotes, backslashes or control
// characters. For -32601 the expected message is just the name of the method.
std::string err(int id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"error":{"code":)" +
         std::to_string(code) + R"(,"message":")" + message + R"("}})";
}

// The data repeats the version as the client sent it, next to the full list, so a client can pick
// another one.
std::string unsupported(int id, const std::string& version) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"requested":")" +
         version + R"(","supported":)" + kRevisions + "}}}";
}

// The faulty fields are joined by a comma in this fixed order. A request without any _meta is
// expected to name both, and one with a single faulty field names only that one.
const std::string kBothMissing =
    "request _meta is missing or has malformed required fields: "
    "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities";
// Serves for an absent field and for one of the wrong shape: {"roots":true} is expected to count
// as missing too.
const std::string kCapabilitiesMissing =
    "request _meta is missing or has malformed required fields: "
    "io.modelcontextprotocol/clientCapabilities";
// Carries no id, even when the rejected line had one: {"jsonrpc":"1.0","id":3,"method":"ping"} is
// expected to get exactly this text. That is why err(), which writes an id, cannot build it.
const std::string kInvalidRequest =
    R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})";
const std::string kClosed = "vudaze DID: failed to start: connection closed: initialize request\n";
// One element of the resources array; the cases put the brackets and the surrounding result around
// it.
const std::string kStatusListed =
    R"({"uri":"garmin://status","name":"garmin_status","description":"Sync status, resolved paths, and discovered database list.","mimeType":"application/json"})";
const std::string kTemplateListed =
    R"({"uriTemplate":"garmin://schema/{database}","name":"garmin_schema","description":"Table names and CREATE statements for a GarminDB file.","mimeType":"application/json"})";
// The same answer is expected whether the request's metadata names 2026-07-28 or 2024-11-05. A
// server/discover without metadata is refused even inside an initialized session.
const std::string kDiscovery =
    R"({"resultType":"complete","supportedVersions":)" + kRevisions +
    R"(,"capabilities":{"resources":{},"tools":{}},"ttlMs":0,"cacheScope":"private","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"Vudaze DID","version":"0.2.1"}}})";

// Ends each element with a line feed, the last one included. Input that needs CRLF, a byte order
// mark or an unterminated last line has to be put together by hand, as the framing cases do.
std::string lines(const std::vector<std::string>& in) {
  std::string text;
  for (const std::string& l : in) text += l + "\n";
  return text;
}

// All tests of the suite share one home directory, so anything a run left there would be seen by
// the runs after it. Tests that need a missing or unusual database make a TempDir of their own.
class McpProcess : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, not before each one, so the
  // sample database is built a single time.
  static void SetUpTestSuite() {
    home_ = new TempDir();
    create_sample_home_db(home_->path());
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  // Returns a fresh object on each call, so a test can change the arguments or stdout_closed
  // without affecting others. Valid only between suite setup and teardown, as it dereferences
  // home_.
  static RunOptions options() {
    RunOptions o;
    o.home = home_->path();
    return o;
  }
  static TempDir* home_;
};
TempDir* McpProcess::home_ = nullptr;

// One run of the binary: the bytes for its stdin and all that must be observed afterwards.
struct Case {
  const char* name;
  std::string input;
  // Expected stdout lines; one ending in "..." is compared as a prefix.
  std::vector<std::string> out;
  // In the table below this is 0 when a session was opened before the input ended and 1 when none
  // was.
  int exit_code;
  // Compared in full, line feed included; the "..." shorthand does not apply here.
  std::string err;
};

void expect_case(const Case& c, const ProcessResult& r) {
  // All cases fail on the same source lines, so only this trace tells which one it was.
  SCOPED_TRACE(c.name);
  // A fatal assertion leaves only this function, so the caller's loop still goes on to the next
  // case. After a timeout the exit code and output would say nothing useful.
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.err, c.err);
  std::vector<std::string> got = r.lines();
  // The loop indexes c.out by positions in got, so the sizes must agree before it starts; the raw
  // output is printed if they do not.
  ASSERT_EQ(got.size(), c.out.size()) << r.out;
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string& want = c.out[i];
    // A wanted "abc..." has six characters, so the first three of the answer are compared with
    // "abc". An answer shorter than the prefix fails too, because substr then returns all of it
    // and the lengths differ.
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(got[i].substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << i;
    } else {
      EXPECT_EQ(got[i], want) << "line " << i;
    }
  }
  // lines() gives the same pieces with or without a final line feed, so a missing one would go
  // unnoticed without this check.
  EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
}

TEST_F(McpProcess, StateMachine) {
  // The shape of an answer follows the metadata of each request as well as the session. After
  // initialize with 2025-06-18, a plain prompts/list expects {"prompts":[]}, while the same
  // request with 2026-07-28 metadata also expects ttlMs and cacheScope. In a session opened by
  // metadata, each further request has to bring its own: a bare resources/list gets -32602, and
  // ping is an unknown method there. Known methods whose params do not fit are expected to fail
  // with -32601 and the method name, just like unknown ones.
  const std::vector<Case> cases = {
      // Negotiation per revision.
      {"init 2024-11-05", lines({init(1, "2024-11-05")}), {init_ok(1, "2024-11-05")}, 0, ""},
      {"init 2025-03-26", lines({init(1, "2025-03-26")}), {init_ok(1, "2025-03-26")}, 0, ""},
      {"init 2025-06-18", lines({init(1, "2025-06-18")}), {init_ok(1, "2025-06-18")}, 0, ""},
      {"init 2025-11-25", lines({init(1, "2025-11-25")}), {init_ok(1, "2025-11-25")}, 0, ""},
      {"init 2026-07-28", lines({init(1, "2026-07-28")}), {init_ok(1, "2025-11-25")}, 0, ""},
      {"init later", lines({init(1, "2030-01-01")}), {init_ok(1, "2025-11-25")}, 0, ""},
      {"init unlisted", lines({init(1, "2025-01-01")}), {init_ok(1, "2025-11-25")}, 0, ""},
      {"init malformed", lines({init(1, "draft")}), {init_ok(1, "2025-11-25")}, 0, ""},
      {"string id",
       lines({R"({"jsonrpc":"2.0","id":"a-1","method":"ping"})"}),
       {R"({"jsonrpc":"2.0","id":"a-1","result":{}})"},
       1,
       kClosed},
      // A later initialize repeats the negotiation.
      {"initialize twice",
       lines({init(1, "2025-06-18"), init(2, "2024-11-05")}),
       {init_ok(1, "2025-06-18"), init_ok(2, "2024-11-05")},
       0,
       ""},

      // ping in each state.
      {"ping before session",
       lines({req(1, "ping"), init(2, "2025-06-18"), req(3, "ping")}),
       {ok(1, "{}"), init_ok(2, "2025-06-18"), ok(3, "{}")},
       0,
       ""},
      {"ping in metadata session",
       lines({req(1, "tools/list", meta("2026-07-28")), req(2, "ping", meta("2026-07-28"))}),
       {R"({"jsonrpc":"2.0","id":1,"result":{"resultType":"complete","ttlMs":0,"cacheScope":"public","tools":[...)",
        err(2, -32601, "ping")},
       0,
       ""},

      // Metadata errors and unknown revisions before a session.
      {"no metadata", lines({req(1, "tools/list")}), {err(1, -32602, kBothMissing)}, 1, kClosed},
      {"only the version",
       lines({req(1, "tools/list",
                  R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})")}),
       {err(1, -32602, kCapabilitiesMissing)},
       1,
       kClosed},
      {"version not a string",
       lines({req(
           1, "tools/list",
           R"("_meta":{"io.modelcontextprotocol/protocolVersion":5,"io.modelcontextprotocol/clientCapabilities":{}})")}),
       {err(1, -32602,
            "request _meta is missing or has malformed required fields: "
            "io.modelcontextprotocol/protocolVersion")},
       1,
       kClosed},
      {"capabilities unreadable",
       lines({req(
           1, "tools/list",
           R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"roots":true}})")}),
       {err(1, -32602, kCapabilitiesMissing)},
       1,
       kClosed},
      {"metadata error then initialize",
       lines({req(1, "tools/list"), init(2, "2025-06-18")}),
       {err(1, -32602, kBothMissing), init_ok(2, "2025-06-18")},
       0,
       ""},
      {"unknown revision first",
       lines({req(7, "tools/list", meta("2099-01-01"))}),
       {unsupported(7, "2099-01-01")},
       1,
       kClosed},

      // Metadata sessions.
      {"metadata session",
       lines({req(1, "resources/list", meta("2026-07-28")), req(2, "resources/list"),
              req(3, "prompts/list", meta("2026-07-28"))}),
       {ok(1, R"({"resultType":"complete","ttlMs":0,"cacheScope":"private","resources":[)" +
                  kStatusListed + "]}"),
        err(2, -32602, kBothMissing), ok(3, R"({"ttlMs":0,"cacheScope":"private","prompts":[]})")},
       0,
       ""},
      {"metadata session with earlier revision",
       lines({req(1, "resources/templates/list", meta("2025-06-18")),
              req(2, "resources/templates/list", meta("2025-06-18"))}),
       {ok(1, R"({"resultType":"complete","ttlMs":0,"cacheScope":"private","resourceTemplates":[)" +
                  kTemplateListed + "]}"),
        ok(2, R"({"resultType":"complete","ttlMs":0,"cacheScope":"private","resourceTemplates":[)" +
                  kTemplateListed + "]}")},
       0,
       ""},
      {"unknown revision in a session",
       lines(
           {init(1, "2025-06-18"),
            req(2, "tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":"1.0"})")}),
       {init_ok(1, "2025-06-18"), unsupported(2, "1.0")},
       0,
       ""},
      {"2026 request in an initialized session",
       lines({init(1, "2025-06-18"), req(2, "prompts/list", meta("2026-07-28")),
              req(3, "prompts/list"),
              req(4, "tools/list",
                  R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})")}),
       {init_ok(1, "2025-06-18"), ok(2, R"({"ttlMs":0,"cacheScope":"private","prompts":[]})"),
        ok(3, R"({"prompts":[]})"), err(4, -32602, kCapabilitiesMissing)},
       0,
       ""},

      // server/discover.
      {"discover before session",
       lines({req(1, "server/discover", meta("2026-07-28"))}),
       {ok(1, kDiscovery)},
       1,
       kClosed},
      {"discover with an old revision",
       lines({req(1, "server/discover", meta("2024-11-05"))}),
       {ok(1, kDiscovery)},
       1,
       kClosed},
      {"discover without metadata",
       lines({init(1, "2025-06-18"), req(2, "server/discover"), req(3, "server/discover")}),
       {init_ok(1, "2025-06-18"), err(2, -32602, kBothMissing), err(3, -32602, kBothMissing)},
       0,
       ""},
      {"discover unknown revision",
       lines({req(1, "server/discover", meta("3000-01-01"))}),
       {unsupported(1, "3000-01-01")},
       1,
       kClosed},

      // Before a session: notifications, responses and the end of input.
      {"notification first",
       lines({R"({"jsonrpc":"2.0","method":"notifications/initialized"})"}),
       {},
       1,
       "vudaze DID: failed to start: expect initialized request, but received: notification "
       "\"notifications/initialized\"\n"},
      {"response first",
       lines({R"({"jsonrpc":"2.0","id":4,"result":{}})"}),
       {},
       1,
       "vudaze DID: failed to start: expect initialized request, but received: response to id "
       "4\n"},
      {"end of input at once", "", {}, 1, kClosed},
      {"end after initialize", lines({init(1, "2025-03-26")}), {init_ok(1, "2025-03-26")}, 0, ""},

      // Unreadable lines and unknown methods.
      {"not json",
       lines({"{oops", init(1, "2025-06-18"), "[1,2]", req(2, "ping")}),
       {kInvalidRequest, init_ok(1, "2025-06-18"), kInvalidRequest, ok(2, "{}")},
       0,
       ""},
      {"batch and wrong version",
       lines({init(1, "2025-06-18"), "[" + req(2, "ping") + "]",
              R"({"jsonrpc":"1.0","id":3,"method":"ping"})", R"({"id":4,"method":"ping"})",
              R"({"jsonrpc":"2.0","id":5.5,"method":"ping"})",
              R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
              R"({"jsonrpc":"2.0","method":"tools/list"})"}),
       {init_ok(1, "2025-06-18"), kInvalidRequest, kInvalidRequest, kInvalidRequest,
        kInvalidRequest, kInvalidRequest, kInvalidRequest},
       0,
       ""},
      {"unknown notification dropped",
       lines({R"({"jsonrpc":"2.0","method":"vendor/hello"})", R"({"method":"x/y","params":[]})",
              init(1, "2025-06-18"), R"({"jsonrpc":"2.0","method":"notifications/whatever"})",
              req(2, "ping")}),
       {init_ok(1, "2025-06-18"), ok(2, "{}")},
       0,
       ""},
      {"unknown and unsupported methods",
       lines({init(1, "2025-06-18"), req(2, "vendor/thing"), req(3, "prompts/get", R"("name":"x")"),
              req(4, "logging/setLevel", R"("level":"info")"),
              req(5, "resources/subscribe", R"("uri":"garmin://status")"), req(6, "tasks/get"),
              req(7, "subscriptions/listen"), req(8, "notifications/initialized")}),
       {init_ok(1, "2025-06-18"), err(2, -32601, "vendor/thing"), err(3, -32601, "prompts/get"),
        err(4, -32601, "logging/setLevel"), err(5, -32601, "resources/subscribe"),
        err(6, -32601, "tasks/get"), err(7, -32601, "subscriptions/listen"),
        err(8, -32601, "notifications/initialized")},
       0,
       ""},
      {"params that do not fit",
       lines({init(1, "2025-06-18"), req(2, "tools/call"), req(3, "resources/read", R"("url":"x")"),
              req(4, "tools/call", R"("name":"get_sleep","arguments":[1])"),
              R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":[1]})",
              req(6, "tools/list", R"("cursor":7)"),
              req(7, "initialize", R"("protocolVersion":"2025-06-18")")}),
       {init_ok(1, "2025-06-18"), err(2, -32601, "tools/call"), err(3, -32601, "resources/read"),
        err(4, -32601, "tools/call"), err(5, -32601, "tools/list"), err(6, -32601, "tools/list"),
        err(7, -32601, "initialize")},
       0,
       ""},
      {"prompts and completion",
       lines(
           {init(1, "2025-06-18"), req(2, "prompts/list", R"("cursor":"abc")"),
            req(3, "completion/complete",
                R"("ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"b"})")}),
       {init_ok(1, "2025-06-18"), ok(2, R"({"prompts":[]})"),
        ok(3, R"({"completion":{"values":[]}})")},
       0,
       ""},

      // Framing.
      {"crlf, bom and empty lines",
       "\n\r\n" + init(1, "2025-06-18") + "\r\n\n\xEF\xBB\xBF" + req(2, "ping") + "\n\r\n" +
           "\xEF\xBB\xBF\r\n",
       {init_ok(1, "2025-06-18"), ok(2, "{}")},
       0,
       ""},
      {"last line without line feed",
       init(1, "2025-06-18") + "\n" + req(2, "ping"),
       {init_ok(1, "2025-06-18"), ok(2, "{}")},
       0,
       ""},

      // Notifications in a session are accepted; a cancelled request still runs.
      {"notifications in session",
       lines({init(1, "2025-06-18"), R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
              R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})",
              req(2, "resources/templates/list"), R"({"jsonrpc":"2.0","id":9,"result":{}})"}),
       {init_ok(1, "2025-06-18"), ok(2, R"({"resourceTemplates":[)" + kTemplateListed + "]}")},
       0,
       ""},

      // Unknown resources: -32002, or -32602 under 2026-07-28 rules.
      {"unknown resource",
       lines({init(1, "2025-06-18"), req(2, "resources/read", R"("uri":"garmin://status/")"),
              req(3, "resources/read", R"("uri":"GARMIN://status",)" + meta("2026-07-28")),
              req(4, "resources/read", R"("uri":"garmin://x",)" + meta("2025-06-18"))}),
       {init_ok(1, "2025-06-18"), err(2, -32002, "Unknown resource: garmin://status/"),
        err(3, -32602, "Unknown resource: GARMIN://status"),
        err(4, -32002, "Unknown resource: garmin://x")},
       0,
       ""},
      {"unknown resource in metadata session",
       lines({req(1, "resources/read", R"("uri":"garmin://nothing",)" + meta("2026-07-28"))}),
       {err(1, -32602, "Unknown resource: garmin://nothing")},
       0,
       ""},

      // Decorations: tools/call carries resultType only under 2026-07-28 rules.
      {"tool call decorations",
       lines({init(1, "2025-06-18"),
              req(2, "tools/call", R"("name":"get_sleep","arguments":{"date":"2001-01-01"})"),
              req(3, "tools/call",
                  R"("name":"get_sleep","arguments":{"date":"2001-01-01"},)" + meta("2026-07-28")),
              req(4, "tools/list")}),
       {init_ok(1, "2025-06-18"),
        ok(2, R"({"content":[{"type":"text","text":"[]"}],"isError":false})"),
        ok(3,
           R"({"resultType":"complete","content":[{"type":"text","text":"[]"}],"isError":false})"),
        R"({"jsonrpc":"2.0","id":4,"result":{"tools":[{"name":"get_activity",...)"},
       0,
       ""},
      {"tool errors are not decorated",
       lines({req(1, "tools/call", R"("name":"nope",)" + meta("2026-07-28"))}),
       {err(1, -32602, "tool not found")},
       0,
       ""},

      // Answers come in the order sent.
      {"in order",
       lines({init(1, "2025-06-18"), req(2, "tools/call", R"("name":"get_sync_status")"),
              req(3, "ping"), req(4, "tools/call", R"("name":"get_resting_hr")"), req(5, "ping")}),
       {init_ok(1, "2025-06-18"),
        ok(2, R"({"content":[{"type":"text","text":"null"}],"isError":false})"), ok(3, "{}"),
        R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"[{\"day\":\"2024-03-07\"...)",
        ok(5, "{}")},
       0,
       ""},
  };
  // Each case gets a new process, so no protocol state carries over from one to the next.
  for (const Case& c : cases) expect_case(c, run_korvane(c.input, options()));
}

// A client keeps stdin open: each answer must come before the next request.
TEST_F(McpProcess, AnswersBeforeInputEnds) {
  // run_korvane would not do here: it closes stdin before the caller sees any output, so a server
  // that answered only at the end of input would pass.
  Child child(options());
  child.write(init(1, "2025-06-18") + "\n");
  // A timeout gives an empty optional, which compares unequal to the string and fails the check
  // without throwing.
  EXPECT_EQ(child.read_line(5s), init_ok(1, "2025-06-18"));
  child.write(req(2, "ping") + "\n");
  EXPECT_EQ(child.read_line(5s), ok(2, "{}"));
  // Closing stdin inside finish is what ends the child; with a session open, that counts as a
  // clean end.
  ProcessResult r = child.finish(5s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// With the read end of its stdout closed, the child's next write fails with a broken pipe. The
// stderr text shows at which stage that happened.
TEST_F(McpProcess, AnswerThatCannotBeWritten) {
  struct WriteCase {
    const char* name;
    std::string input;
    std::string err;
  };
  // The words after this prefix name the answer that was being sent, so each case pins down a
  // different step of the startup.
  const std::string prefix =
      "vudaze DID: failed to start: Send message error Broken pipe (os error 32), when ";
  // The last case differs: the lost answer to an unreadable line is not reported. The run is
  // expected to carry on to the end of input and fail with kClosed like any other run without a
  // session.
  const WriteCase cases[] = {
      {"initialize", lines({init(1, "2025-06-18")}), prefix + "sending initialize response\n"},
      {"ping", lines({req(1, "ping")}), prefix + "sending pre-init ping response\n"},
      {"metadata error", lines({req(1, "tools/list")}),
       prefix + "sending pre-init metadata error response\n"},
      {"bootstrap", lines({req(1, "tools/list", meta("2026-07-28"))}),
       prefix + "sending bootstrap request response\n"},
      {"unsupported version", lines({req(1, "tools/list", meta("1999-01-01"))}),
       prefix + "sending unsupported inline version response\n"},
      {"invalid request before a session", lines({"nonsense"}), kClosed},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o = options();
    // The constructor closes the pipe before run_korvane writes any input, so the child cannot get
    // an answer out first.
    o.stdout_closed = true;
    ProcessResult r = run_korvane(c.input, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }

  // Inside a session a lost answer is a failure, not a clean end.
  Child child(options());
  child.write(init(1, "2025-06-18") + "\n");
  // The initialize answer has to be read before stdout is closed. Otherwise the failure could hit
  // the handshake and produce a "failed to start" message instead of the one expected below. A
  // fatal check is used because the rest makes no sense without a session.
  ASSERT_EQ(child.read_line(5s), init_ok(1, "2025-06-18"));
  child.close_stdout();
  // Two requests go out, yet a single error line is expected: the server stops at a failed write
  // and does not report one per answer.
  child.write(req(2, "ping") + "\n" + req(3, "ping") + "\n");
  ProcessResult r = child.finish(5s);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vudaze DID: stopped with an error: cannot write standard output: Broken pipe (os "
            "error 32)\n");
}

TEST_F(McpProcess, FurtherArgumentsAreIgnored) {
  RunOptions o = options();
  // Assigning replaces the default list, so --mcp-stdio has to be repeated here.
  o.args = {"--mcp-stdio", "--verbose", "extra"};
  ProcessResult r = run_korvane(lines({init(1, "2025-06-18")}), o);
  EXPECT_EQ(r.exit_code, 0);
  // Comparing the whole vector also proves that the extra arguments caused no additional output
  // line.
  EXPECT_EQ(r.lines(), std::vector<std::string>{init_ok(1, "2025-06-18")});
}

// Without garmin.db every tool answers isError and nothing is created.
TEST_F(McpProcess, NoDatabaseIsNeverCreated) {
  // options() would point at the shared home with its sample database, so this test fills in its
  // own RunOptions.
  TempDir empty_home;
  RunOptions o;
  o.home = empty_home.path();
  ProcessResult r =
      run_korvane(lines({init(1, "2025-06-18"), req(2, "tools/call", R"("name":"get_hrv")"),
                         req(3, "resources/read", R"("uri":"garmin://status")")}),
                  o);
  EXPECT_EQ(r.exit_code, 0);
  // The same text arrives in two forms: the tool call succeeds as a request and carries isError in
  // its result, while the resource read fails with the JSON-RPC error -32603.
  EXPECT_EQ(
      r.lines(),
      (std::vector<std::string>{
          init_ok(1, "2025-06-18"),
          ok(2,
             R"({"content":[{"type":"text","text":"No Garmin data yet: open the app and sync first"}],"isError":true})"),
          err(3, -32603, "No Garmin data yet: open the app and sync first")}));
  // Looks for anything at all in the home, so a newly made parent folder would fail the test just
  // as a database file would. The child has been reaped by now and can no longer add files.
  EXPECT_TRUE(std::filesystem::is_empty(empty_home.path()));
}

// A FIFO at the database path would block a plain open for ever: the tool
// call and the status read answer with the open error instead.
TEST_F(McpProcess, AFifoAtTheDatabasePathIsAnOpenError) {
  TempDir fifo_home;
  const std::filesystem::path db = db_path_in_home(fifo_home.path());
  // mkfifo creates only the last path component, so the folders above it must exist first.
  std::filesystem::create_directories(db.parent_path());
  // Has to be fatal: with nothing at the path, the run would meet a missing database and test
  // another branch.
  ASSERT_EQ(mkfifo(db.c_str(), 0600), 0);
  RunOptions o;
  o.home = fifo_home.path();
  ProcessResult r =
      run_korvane(lines({init(1, "2025-06-18"), req(2, "tools/call", R"("name":"get_sleep")"),
                         req(3, "resources/read", R"("uri":"garmin://status")")}),
                  o);
  // No process opens the FIFO for writing, so a child stuck in a plain open would hang until the
  // default ten seconds are over and then be killed. That shows up here as a timeout.
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  // Unlike the missing database above, this failure is expected as a JSON-RPC error for the tool
  // call too, not as a result with isError. Both requests therefore share one message and the code
  // -32603.
  const std::string message = "Database error: the database path is not a regular file";
  EXPECT_EQ(r.lines(), (std::vector<std::string>{init_ok(1, "2025-06-18"), err(2, -32603, message),
                                                 err(3, -32603, message)}));
}

}  // namespace
}  // namespace korvane::testing
