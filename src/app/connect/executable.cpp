#include "app/connect/executable.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "base/utf8.h"

namespace korvane::connect {

namespace {

// True when `path` lies below the folder `dir` (both canonical).
bool is_below(const std::filesystem::path& path, const std::filesystem::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  return d.size() > 1 && p.size() > d.size() + 1 && p.starts_with(d) && p[d.size()] == '/';
}

}  // namespace

Outcome<std::filesystem::path> resolve_executable() {
  std::error_code ec;
  std::filesystem::path running = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return ConnectError::io_errno(ec.value());
  // An AppImage runs from its mount, $APPDIR, and names the image file in
  // $APPIMAGE. Programs it starts inherit both, so they count only when this
  // executable lies inside that mount.
  const char* appimage = std::getenv("APPIMAGE");
  const char* appdir = std::getenv("APPDIR");
  if (appimage && *appimage && appdir && *appdir) {
    std::filesystem::path mount = std::filesystem::canonical(appdir, ec);
    if (!ec && is_below(running, mount)) {
      std::filesystem::path image = std::filesystem::canonical(appimage, ec);
      if (ec) return ConnectError::io_errno(ec.value());
      return image;
    }
  }
  return running;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::optional<ConnectError> exe_problem(const std::filesystem::path& executable) {
  std::string text = path_text(executable);
  bool unsuitable = !valid_utf8(executable.native()) || text.find("/.mount_") != std::string::npos;
  for (std::string_view prefix : {"/tmp/", "/var/tmp/", "/dev/shm/", "/media/", "/run/media/"}) {
    if (text.starts_with(prefix)) unsuitable = true;
  }
  if (unsuitable) return ConnectError::unsuitable_exe(text);
  return std::nullopt;
}

}  // namespace korvane::connect
