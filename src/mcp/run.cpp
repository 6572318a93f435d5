#include "mcp/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "mcp/stdio.h"

namespace korvane::mcp {

int run_mcp_stdio() {
  // A client that closes its end must surface as a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Ending ending;
  try {
    ending = serve_stdio(STDIN_FILENO, STDOUT_FILENO);
  } catch (const std::exception& e) {
    ending = Ending{1, std::string("vudaze DID: stopped with an error: ") + e.what() + "\n"};
  }
  if (!ending.error_line.empty()) std::fputs(ending.error_line.c_str(), stderr);
  return ending.exit_code;
}

}  // namespace korvane::mcp
