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
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/open.h"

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
  // missing, or there at schema version 0 while no writer is open, the writer
  // is opened first so that the schema exists (a reader never sees a file
  // whose creation and migration are still in progress). A deletion between
  // that check and the reader lock sends the read back to the check, so it
  // never opens a missing or half-created file.
  template <class Query>
  std::invoke_result_t<Query, Connection&> with_reader(Query&& query)
      LOCKS_EXCLUDED(writer_mu_, reader_mu_) {
    for (;;) {
      if (Status s = ensure_file(); !s) return std::move(s).take_error();
      if (before_reader_lock_) before_reader_lock_();
      MutexLock lock(reader_mu_);
      if (!reader_) {
        // Deletion clears the flag under both locks, so with the reader
        // lock held it says whether the file is still the ready one.
        if (!file_ready_.load()) continue;
        if (Status s = ensure_reader(); !s) return std::move(s).take_error();
      }
      return std::forward<Query>(query)(*reader_);
    }
  }

  // Closes both connections and removes garmin.db-wal, garmin.db-shm and
  // garmin.db; when garmin.db is a link to a regular file, first that file
  // and its -wal and -shm (a link to a folder or to nothing loses only the
  // names at the path). Missing files are skipped; the first other error
  // stops.
  Status delete_database_files() LOCKS_EXCLUDED(writer_mu_, reader_mu_);

  // Whether each slot currently holds a connection (for tests and status).
  bool writer_open() LOCKS_EXCLUDED(writer_mu_);
  bool reader_open() LOCKS_EXCLUDED(reader_mu_);

  // Test seam: runs in with_reader between the file check and the reader
  // lock, holding no lock. Set it before the Db is shared.
  void set_before_reader_lock_for_test(std::function<void()> hook) {
    before_reader_lock_ = std::move(hook);
  }

 private:
  Status ensure_writer() EXCLUSIVE_LOCKS_REQUIRED(writer_mu_);
  Status ensure_reader() EXCLUSIVE_LOCKS_REQUIRED(reader_mu_);
  Status ensure_file() LOCKS_EXCLUDED(writer_mu_);

  const std::filesystem::path path_;
  // True once the file was seen under the writer lock (so no creation was
  // in progress); cleared, under both locks, when the files are deleted.
  std::atomic<bool> file_ready_{false};
  std::function<void()> before_reader_lock_;
  Mutex writer_mu_ ACQUIRED_BEFORE(reader_mu_);
  std::optional<Connection> writer_ GUARDED_BY(writer_mu_);
  Mutex reader_mu_;
  std::optional<Connection> reader_ GUARDED_BY(reader_mu_);
};

}  // namespace korvane::db
