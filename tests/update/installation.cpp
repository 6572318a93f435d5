/*
 * Builds the old installation on disk and reads back its bytes, names, modes and program output,
 * reporting most failures as an empty or zero result. The immutable helpers work through one ioctl
 * routine: ImmutableFiles records the paths it managed to lock and unlocks them on destruction,
 * which has to happen before their folder is deleted.
 */
#include "update/installation.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace korvane::testing {

namespace fs = std::filesystem;

namespace {

void write_executable(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the mode changes.
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, static_cast<fs::perms>(0755));
}

}  // namespace

void write_old_installation(const fs::path& dir) {
  fs::create_directories(dir);
  write_executable(dir / "korvane", kOldExecutable);
  write_executable(dir / "libkorvane-desktop.so", kOldModule);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

std::string run_program(const fs::path& dir) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::string exe = (dir / "korvane").string();
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent holds a write end, read never reports end of file and the loop below would
  // hang.
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Output counts only after a clean exit, so a failed exec (127) gives "", while the old script
  // gives "0.2.1\n".
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

unsigned mode_of(const fs::path& path) {
  struct stat st;
  // The mask drops the file type: 0100755 becomes 0755.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool set_immutable(const fs::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Starts from the flags just read, so the file's other attributes survive.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

bool ImmutableFiles::add(const fs::path& path) {
  if (!set_immutable(path, true)) return false;
  paths_.push_back(path);
  return true;
}

void ImmutableFiles::clear() {
  for (const fs::path& p : paths_) set_immutable(p, false);
  paths_.clear();
}

bool immutable_supported(const fs::path& dir) {
  const fs::path probe = dir / ".immutable-probe";
  { std::ofstream(probe) << "probe"; }
  bool ok = false;
  {
    ImmutableFiles files;
    // Made immutable, and its removal is then refused.
    ok = files.add(probe) && ::unlink(probe.c_str()) != 0;
  }
  std::error_code ec;
  // The inner scope has ended, so the attribute is cleared and the probe can be removed.
  fs::remove(probe, ec);
  return ok;
}

}  // namespace korvane::testing
