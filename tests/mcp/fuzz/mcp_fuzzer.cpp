// Feeds arbitrary bytes through the line splitter and the session into the
// method table, tools and resources over the fixture database (or, for
// inputs whose first byte is odd, a home without one). Every line written
// must be exactly one JSON-RPC object; every ending must be exit 0 or 1 with
// at most one standard-error line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "mcp/line_splitter.h"
#include "mcp/session.h"

namespace {

using korvane::mcp::Json;

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "mcp_fuzzer: %s: %.*s\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

class CheckingSink : public korvane::mcp::LineSink {
 public:
  std::optional<std::string> write_line(std::string_view line) override {
    if (line.find('\n') != std::string_view::npos) fail("line feed inside a line", line);
    Json value = Json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) fail("not one JSON value", line);
    if (!value.is_object() || value.value("jsonrpc", "") != "2.0") fail("not JSON-RPC", line);
    if (value.contains("result") == value.contains("error")) fail("neither result nor error", line);
    // The line writer must give exactly the JSON library's compact text.
    if (korvane::json_text(value) != line) fail("not the canonical compact text", line);
    return std::nullopt;
  }
};

struct Homes {
  korvane::testing::TempDir with_db;
  korvane::testing::TempDir without_db;
  Homes() { korvane::testing::create_sample_home_db(with_db.path()); }
};

Homes& homes() {
  static Homes h;
  return h;
}

void check_ending(const korvane::mcp::Ending& e) {
  if (e.exit_code != 0 && e.exit_code != 1) fail("exit code", "");
  if (e.exit_code == 0 && !e.error_line.empty()) fail("exit 0 with an error line", e.error_line);
  if (e.exit_code == 1) {
    if (e.error_line.empty() || e.error_line.back() != '\n') fail("error line", e.error_line);
    if (e.error_line.find('\n') != e.error_line.size() - 1) fail("error line breaks", e.error_line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  homes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static korvane::mcp::McpServer server;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto& home = (size > 0 && (data[0] & 1)) ? homes().without_db : homes().with_db;
  setenv("HOME", home.path().c_str(), 1);

  CheckingSink sink;
  korvane::mcp::Session session(server, sink);
  korvane::mcp::LineSplitter splitter;
  // Feed in chunks whose size comes from the input, to vary the framing.
  size_t chunk = size > 1 ? 1 + data[1] % 64 : 1;
  for (size_t pos = 0; pos < input.size(); pos += chunk) {
    splitter.append(input.substr(pos, chunk));
    while (auto line = splitter.next_line()) {
      if (auto ending = session.on_line(*line)) {
        check_ending(*ending);
        return 0;
      }
    }
  }
  if (auto line = splitter.finish()) {
    if (auto ending = session.on_line(*line)) {
      check_ending(*ending);
      return 0;
    }
  }
  check_ending(session.on_end_of_input());
  return 0;
}
