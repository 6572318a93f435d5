#include "db/db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "db/paths.h"

namespace korvane::db {

Status Db::ensure_writer() {
  if (writer_) return {};
  auto connection = open_read_write(path_);
  if (!connection) return connection.error();
  writer_.emplace(std::move(connection).value());
  return {};
}

Status Db::ensure_reader() {
  if (reader_) return {};
  auto connection = open_read_only(path_);
  if (!connection) return connection.error();
  reader_.emplace(std::move(connection).value());
  return {};
}

Status Db::ensure_file() {
  struct stat st {};
  if (file_ready_.load() && ::stat(path_.c_str(), &st) == 0) return {};
  // The file may be missing, or one the writer is creating right now whose
  // migration has not committed yet: under the writer lock neither a
  // creation nor a deletion is in progress, so the file is checked there.
  // A file left at version 0 (empty after a crash before the first commit,
  // or never migrated) is migrated as a new one would be; an open writer has
  // migrated the file already.
  MutexLock lock(writer_mu_);
  if (::stat(path_.c_str(), &st) != 0 || (!writer_ && at_schema_version_zero(path_))) {
    if (Status s = ensure_writer(); !s) return s;
  }
  file_ready_.store(true);
  return {};
}

Status Db::delete_database_files() {
  MutexLock writer_lock(writer_mu_);
  MutexLock reader_lock(reader_mu_);
  reader_.reset();
  writer_.reset();
  file_ready_.store(false);
  // SQLite follows a link at the path and keeps its -wal and -shm beside the
  // file the link leads to, so that file and its companions go before the
  // names at the path (the link itself, or the file when there is none).
  // A link to anything but a regular file holds no database: what lies
  // beside its target is not SQLite's and stays.
  std::vector<std::string> bases;
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path_, ec);
  if (ec && ec.value() != ENOENT && ec.value() != ELOOP) {
    return AppError::database(os_error_text(ec.value()));
  }
  struct stat st {};
  if (!ec && target != path_ && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    bases.push_back(target.string());
  bases.push_back(path_.string());
  for (const std::string& base : bases) {
    // The WAL goes first: a stale WAL beside a fresh file could replay old
    // pages.
    for (const char* suffix : {"-wal", "-shm", ""}) {
      std::string name = base + suffix;
      if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        return AppError::database(os_error_text(errno));
      }
    }
  }
  return {};
}

bool Db::writer_open() {
  MutexLock lock(writer_mu_);
  return writer_.has_value();
}

bool Db::reader_open() {
  MutexLock lock(reader_mu_);
  return reader_.has_value();
}

}  // namespace korvane::db
