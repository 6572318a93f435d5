#include "app/connect/executable.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "app/connect/utf8.h"

namespace korvane::connect {

Outcome<std::filesystem::path> resolve_executable() {
  std::filesystem::path raw = "/proc/self/exe";
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) raw = appimage;
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(raw, ec);
  if (ec) return ConnectError::io_errno(ec.value());
  return canonical;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::optional<ConnectError> exe_problem(const std::filesystem::path& executable) {
  std::string text = path_text(executable);
  bool unsuitable =
      !is_valid_utf8(executable.native()) || text.find("/.mount_") != std::string::npos;
  for (std::string_view prefix : {"/tmp/", "/var/tmp/", "/dev/shm/", "/media/", "/run/media/"}) {
    if (text.starts_with(prefix)) unsuitable = true;
  }
  if (unsuitable) return ConnectError::unsuitable_exe(text);
  return std::nullopt;
}

}  // namespace korvane::connect
