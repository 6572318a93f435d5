// mcp_fixture_home HOME: writes the sample garmin.db under HOME, for the
// SDK client tests.
#include <cstdio>

#include "fixtures/fixture_db.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mcp_fixture_home HOME\n", stderr);
    return 2;
  }
  std::filesystem::path path = korvane::testing::create_sample_home_db(argv[1]);
  std::printf("%s\n", path.c_str());
  return 0;
}
