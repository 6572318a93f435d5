/*
 * Prints the message and ends with _Exit, which runs no destructors or exit handlers, hence the
 * explicit flush.
 */
#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::app {

void fatal(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace korvane::app
