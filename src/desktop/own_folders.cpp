#include "desktop/own_folders.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/private_folder.h"

namespace korvane::desktop {

namespace fs = std::filesystem;

namespace {

// Closes `folder`; true when it is a folder of its own whose entries are
// visited next.
bool close_folder(const fs::path& folder) {
  const std::error_code ec = make_folder_private(folder);
  if (!ec) return true;
  if (ec.value() == ENOENT) return false;
  if (ec.value() == ELOOP) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
      spdlog::warn("{} is a link; the folder it leads to keeps its mode {:o}", folder.string(),
                   st.st_mode & 07777);
    return false;
  }
  spdlog::warn("cannot make the folder {} its owner's only: {}", folder.string(), ec.message());
  return false;
}

// The folders and links directly in `folder`.
std::vector<fs::path> entries_to_close(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const fs::file_type type = it->symlink_status(type_ec).type();
    if (!type_ec && (type == fs::file_type::directory || type == fs::file_type::symlink))
      found.push_back(it->path());
  }
  if (ec) spdlog::warn("cannot list the folder {}: {}", folder.string(), ec.message());
  return found;
}

}  // namespace

void close_own_folders(const fs::path& data_folder, const fs::path& log_folder,
                       const fs::path& web_view_folder) {
  close_folder(data_folder);
  close_folder(log_folder);
  if (!close_folder(web_view_folder)) return;
  for (const fs::path& view : entries_to_close(web_view_folder)) {
    if (!close_folder(view)) continue;
    for (const fs::path& part : entries_to_close(view)) close_folder(part);
  }
}

}  // namespace korvane::desktop
