/*
 * Wraps POSIX calls so that each failure comes back as a status or an errno value. The read checks
 * the file type by name before opening and by descriptor after it. The other descriptor helpers
 * leave the descriptor open; close_fd ends its use.
 */
#include "app/connect/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvane::connect {

FileRead read_regular_file(const std::filesystem::path& path) {
  FileRead out;
  struct stat st {};
  // lstat describes a symbolic link itself, so a link fails the regular-file test below.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      out.status = FileRead::Status::NotFound;
    } else {
      out.error = errno;
    }
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = FileRead::Status::NotRegular;
    return out;
  }
  // The type is checked again on the open file: the name may have been
  // replaced in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      out.status = FileRead::Status::NotFound;
    } else if (errno == ELOOP) {
      // O_NOFOLLOW reports a symbolic link as ELOOP; here the link appeared after the lstat.
      out.status = FileRead::Status::NotRegular;
    } else {
      out.error = errno;
    }
    return out;
  }
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    out.error = errno;
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.status = FileRead::Status::NotRegular;
    return out;
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      ::close(fd);
      // Drops a partly read file, so bytes holds content only with status Bytes.
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  out.status = FileRead::Status::Bytes;
  return out;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // After a short write only the rest is sent: if 4 of 10 bytes were taken, the next round
    // offers 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int chmod_fd(int fd, mode_t mode) {
  while (::fchmod(fd, mode) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// An interrupted close counts as success; a retry could close a descriptor that another thread has
// just been given under the same number.
int close_fd(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

int sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which here means the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = sync_fd(fd);
  ::close(fd);
  return error;
}

}  // namespace korvane::connect
