// Small POSIX file helpers for the configuration edit: a read that never
// blocks on a FIFO or opens a device, full writes, and flushes to permanent
// storage. Blocking file I/O; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::connect {

struct FileRead {
  enum class Status { Bytes, NotFound, NotRegular, Failed };
  Status status = Status::Failed;
  std::string bytes;  // when Bytes
  int error = 0;      // errno when Failed
};

// Reads the whole regular file at `path`. The last component is not
// followed: a symbolic link there, like a FIFO, a device, a socket or a
// folder, is NotRegular and is not read.
FileRead read_regular_file(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, retrying short writes and EINTR. 0 or errno.
int write_all(int fd, std::string_view bytes);

// fsync and fchmod, each retried while interrupted. 0 or errno.
int sync_fd(int fd);
int chmod_fd(int fd, mode_t mode);
// close, never retried (the descriptor is gone either way). 0 or errno.
int close_fd(int fd);

// Flushes the folder's entries (after a rename in it). 0 or errno.
int sync_folder(const std::filesystem::path& folder);

}  // namespace korvane::connect
