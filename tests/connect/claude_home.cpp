/*
 * Gives tests a temporary home folder and the helpers to write, read and compare files in it. The
 * environment is changed by members of ClaudeHome, so the object must live as long as the code
 * that looks up paths. A test can take a snapshot of a folder before and after a step and compare
 * the two maps.
 */
#include "claude_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace korvane::testing {

// dir_ is declared before home_ and so is built first; its path must exist when HOME is set from
// it.
ClaudeHome::ClaudeHome(bool with_claude_folder)
    : home_("HOME", dir_.path().c_str()), xdg_("XDG_CONFIG_HOME", nullptr) {
  if (with_claude_folder) std::filesystem::create_directories(claude_folder());
}

// The mode is set by chmod because the umask would trim a mode given at creation, and an existing
// file keeps its old one. A failed ASSERT ends this helper, not the calling test.
void write_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so a failed write shows in good().
  out.close();
  ASSERT_TRUE(out.good()) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns 0 when stat fails, which looks the same as a file without permission bits. Symbolic
// links are followed.
mode_t file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A folder that cannot be opened gives an empty map, since the error code keeps the iterator from
// throwing.
std::map<std::string, FileSnapshot> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, FileSnapshot> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    FileSnapshot s;
    // The entry itself is examined, so a link is recorded with its target's path. Folders and
    // other special entries keep empty bytes.
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    s.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
      s.link = true;
      s.bytes = std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      s.bytes = read_file(entry.path()).value_or("");
    }
    out[entry.path().filename().string()] = s;
  }
  return out;
}

}  // namespace korvane::testing
