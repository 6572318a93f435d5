#include "app/connect/save_config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/connect/file_io.h"

namespace korvane::connect {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Writes, gives `mode` and flushes the open new file `fd`, then closes it.
// 0 or errno; `fd` is closed either way.
int fill_file(int fd, std::string_view bytes, std::optional<mode_t> mode) {
  int error = write_all(fd, bytes);
  if (error == 0 && mode) error = chmod_fd(fd, *mode);
  if (error == 0) error = sync_fd(fd);
  int close_error = close_fd(fd);
  return error != 0 ? error : close_error;
}

// Moves `temp` to `path` only if nothing is there: renameat2 with
// RENAME_NOREPLACE, or, on a file system without it, a hard link and the
// removal of `temp`. 0, EEXIST when something is at `path`, or errno.
int install_new(const std::filesystem::path& temp, const std::filesystem::path& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

}  // namespace

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm out{};
  localtime_r(&now, &out);
  return out;
}

std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view suffix) {
  std::string name = path.filename().native();
  name += suffix;
  return path.parent_path() / name;
}

std::string config_text(const ConfigFile& config) {
  std::string text;
  if (config.had_bom) text += kBom;
  text += pretty_text(config.root);
  if (config.ends_with_newline) text += '\n';
  return text;
}

Outcome<std::filesystem::path> write_backup(const std::filesystem::path& path,
                                            std::string_view bytes, mode_t mode,
                                            const std::tm& local_time) {
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time) == 0) {
    return ConnectError::io_errno(EINVAL);
  }
  for (unsigned n = 1;; ++n) {
    std::string suffix =
        n == 1 ? fmt::format(".bak-{}", stamp) : fmt::format(".bak-{}-{}", stamp, n);
    std::filesystem::path candidate = sibling_path(path, suffix);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return ConnectError::io_errno(errno);
    }
    if (int error = fill_file(fd, bytes, mode); error != 0) {
      ::unlink(candidate.c_str());
      return ConnectError::io_errno(error);
    }
    return candidate;
  }
}

Outcome<std::optional<std::filesystem::path>> save_config(const ConfigFile& config,
                                                          const std::tm& local_time,
                                                          const AfterWriteHook& after_write) {
  const std::filesystem::path& path = config.path;
  bool existed = config.content.has_value();
  std::optional<mode_t> old_mode;
  std::optional<std::filesystem::path> backup;
  if (existed) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ConnectError::io_errno(errno);
    old_mode = st.st_mode & 07777;
    Outcome<std::filesystem::path> written =
        write_backup(path, *config.content, *old_mode, local_time);
    if (!written) return written.error();
    backup = *written;
  }

  std::string text = config_text(config);
  std::filesystem::path temp = sibling_path(path, fmt::format(".garmin-tmp-{}", ::getpid()));
  ::unlink(temp.c_str());

  // From here on every failure removes the temporary file.
  auto fail = [&](ConnectError error) -> Outcome<std::optional<std::filesystem::path>> {
    ::unlink(temp.c_str());
    return error;
  };

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ConnectError::io_errno(errno);
  // A new file is 0600 whatever the process's file-creation mask.
  if (int error = fill_file(fd, text, old_mode.value_or(0600)); error != 0) {
    return fail(ConnectError::io_errno(error));
  }

  if (after_write) after_write();

  if (existed) {
    FileRead now = read_regular_file(path);
    switch (now.status) {
      case FileRead::Status::NotFound:
      case FileRead::Status::NotRegular: return fail(ConnectError::changed_during_write());
      case FileRead::Status::Failed: return fail(ConnectError::io_errno(now.error));
      case FileRead::Status::Bytes:
        if (now.bytes != *config.content) return fail(ConnectError::changed_during_write());
        break;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(ConnectError::io_errno(errno));
  } else {
    // The file did not exist: install without replacing, so a file that
    // another writer created meanwhile (whenever it came) is kept.
    if (int error = install_new(temp, path); error != 0) {
      return fail(error == EEXIST ? ConnectError::changed_during_write()
                                  : ConnectError::io_errno(error));
    }
  }
  // The file is replaced; a failed flush of the folder can no longer undo
  // that, so it is not reported.
  (void)sync_folder(path.parent_path());
  return backup;
}

}  // namespace korvane::connect
