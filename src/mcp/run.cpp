#include "mcp/run.h"

#include <cstdio>

namespace korvane::mcp {

int run_mcp_stdio() {
  std::fputs("vudaze DID: failed to start: not built yet\n", stderr);
  return 1;
}

}  // namespace korvane::mcp
