#include "base/private_folder.h"

#include <sys/stat.h>

#include <cerrno>

namespace korvane {

namespace {

std::error_code os_error(int error_number) { return {error_number, std::system_category()}; }

// 0 when `path` names a folder, ENOENT when it does not exist, else an error.
int folder_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

std::error_code create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const auto& part : folder.lexically_normal()) {
    if (part.empty()) continue;  // the end of a trailing separator
    prefix /= part;
    int status = folder_status(prefix);
    if (status == 0) continue;
    if (status != ENOENT) return os_error(status);
    if (::mkdir(prefix.c_str(), 0700) != 0) {
      // Made by someone else meanwhile: theirs, so its mode stays.
      if (errno == EEXIST && folder_status(prefix) == 0) continue;
      return os_error(errno);
    }
    // The umask may have taken owner bits away; only this folder is touched.
    if (::chmod(prefix.c_str(), 0700) != 0) return os_error(errno);
  }
  return {};
}

std::error_code make_folder_private(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return os_error(errno);
  if (S_ISLNK(st.st_mode)) return os_error(ELOOP);
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if ((st.st_mode & 07777) == 0700) return {};
  // Only someone who may write the parent (the user, for the folders this
  // serves) could put a link in its place meanwhile.
  if (::chmod(folder.c_str(), 0700) != 0) return os_error(errno);
  return {};
}

}  // namespace korvane
