// Db: the desktop's handle to garmin.db. Holds the path and at most two
// lazily opened connections, the writer (read-write, migrated) and the
// reader (query_only), each behind its own blocking mutex.
//
// Any thread may call; every call may block on file and SQLite I/O. A lock is
// held only for the duration of one step or query. Lock order where both are
// held (only delete_database_files): writer, then reader. with_reader may
// take the writer lock briefly before the reader lock, so a step or query
// never calls back into this Db.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/mutex.h"
#include "db/open.h"
#include "base/thread_annotations.h"

namespace korvane::db {

class Db {
 public:
  explicit Db(std::filesystem::path path) : path_(std::move(path)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Runs `step(Connection&) -> Result<T>` on the writer, opening it first if
  // need be. The step owns any transaction it begins.
  template <class Step>
  std::invoke_result_t<Step, Connection&> with_writer(Step&& step) LOCKS_EXCLUDED(writer_mu_) {
    MutexLock lock(writer_mu_);
    if (Status s = ensure_writer(); !s) return std::move(s).take_error();
    return std::forward<Step>(step)(*writer_);
  }

  // Runs `query(Connection&) -> Result<T>` on the reader. When the file is
  // missing, the writer is opened first so that the schema exists (a reader
  // never sees a file whose creation and migration are still in progress).
  template <class Query>
  std::invoke_result_t<Query, Connection&> with_reader(Query&& query)
      LOCKS_EXCLUDED(writer_mu_, reader_mu_) {
    if (Status s = ensure_file(); !s) return std::move(s).take_error();
    MutexLock lock(reader_mu_);
    if (Status s = ensure_reader(); !s) return std::move(s).take_error();
    return std::forward<Query>(query)(*reader_);
  }

  // Closes both connections and removes garmin.db-wal, garmin.db-shm and
  // garmin.db. Missing files are skipped; the first other error stops.
  Status delete_database_files() LOCKS_EXCLUDED(writer_mu_, reader_mu_);

  // Whether each slot currently holds a connection (for tests and status).
  bool writer_open() LOCKS_EXCLUDED(writer_mu_);
  bool reader_open() LOCKS_EXCLUDED(reader_mu_);

 private:
  Status ensure_writer() EXCLUSIVE_LOCKS_REQUIRED(writer_mu_);
  Status ensure_reader() EXCLUSIVE_LOCKS_REQUIRED(reader_mu_);
  Status ensure_file() LOCKS_EXCLUDED(writer_mu_);

  const std::filesystem::path path_;
  // True once a reader has waited out any creation of the file by the
  // writer; cleared when the files are deleted.
  std::atomic<bool> file_ready_{false};
  Mutex writer_mu_ ACQUIRED_BEFORE(reader_mu_);
  std::optional<Connection> writer_ GUARDED_BY(writer_mu_);
  Mutex reader_mu_;
  std::optional<Connection> reader_ GUARDED_BY(reader_mu_);
};

}  // namespace korvane::db
