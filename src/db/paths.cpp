/*
 * Works out the database path from the user's home folder and turns errno values into message
 * text. It only builds paths; the folders are created by the read-write open.
 */
#include "db/paths.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvane::db {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // sysconf gives -1 when the system names no size, so the buffer starts at 512 bytes and doubles
  // on each ERANGE.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 512);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  // pw_dir points into buffer, so it is copied into a path before the buffer is freed.
  return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> default_db_path() {
  auto home = home_folder();
  if (!home) return AppError::database("no local data directory on this system");
  return *home / ".local" / "share" / kBundleId / "garmin.db";
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

}  // namespace korvane::db
