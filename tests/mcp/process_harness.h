// Runs the real `korvane` binary as a child process for the process-level
// tests: a cleared environment with only HOME, input written to its stdin,
// stdout and stderr collected, every wait bounded by a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

// Path of the binary under test (set by the build).
std::string korvane_binary();

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the child was killed or died of a signal
  bool timed_out = false;

  // stdout split at line feeds (the last, empty piece dropped).
  std::vector<std::string> lines() const;
};

struct RunOptions {
  std::filesystem::path home;
  std::vector<std::string> args = {"--mcp-stdio"};
  // Close our read end of stdout before writing any input, so that every
  // write of the child fails.
  bool stdout_closed = false;
  std::chrono::milliseconds timeout{10000};
};

// Starts the binary, writes `input`, closes stdin and collects everything.
ProcessResult run_korvane(std::string_view input, const RunOptions& options);

// A running child for conversations: write a line, read the answer.
class Child {
 public:
  explicit Child(const RunOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write(std::string_view bytes);
  // The next stdout line (without its line feed), or none at the deadline
  // or end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void close_stdin();
  void close_stdout();
  // Closes stdin, drains the output and waits for the exit.
  ProcessResult finish(std::chrono::milliseconds timeout);

 private:
  // Moves available output into the buffers; waits at most `wait`.
  void pump(std::chrono::milliseconds wait, bool with_pending_input);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string pending_input_;
  std::string out_buffer_;  // stdout not yet returned as lines
  std::string all_out_, all_err_;
};

}  // namespace korvane::testing
