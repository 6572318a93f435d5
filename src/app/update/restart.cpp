/*
 * Replaces the running process image through execv, and comes back with an error text only if that
 * fails.
 */
#include "app/update/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::update {

UpdateError restart_into(const std::filesystem::path& executable,
                         const std::vector<std::string>& args) {
  // execv takes non-const char pointers, so argv points into this copy, which must stay unchanged
  // once the pointers are taken.
  std::vector<std::string> copy =
      args.empty() ? std::vector<std::string>{executable.string()} : args;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  // Reached only when execv failed, with errno still telling why.
  return UpdateError{"cannot restart " + executable.string() + ": " + std::strerror(errno)};
}

}  // namespace korvane::update
