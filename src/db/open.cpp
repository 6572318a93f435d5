#include "db/open.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/private_folder.h"
#include "db/paths.h"
#include "db/schema.h"

namespace korvane::db {

namespace {

constexpr int kBusyTimeoutMs = 5000;

Status create_parent(const std::filesystem::path& path) {
  if (!path.has_parent_path()) return {};
  if (std::error_code ec = create_private_folders(path.parent_path()); ec) {
    return AppError::database(os_error_text(ec.value()));
  }
  return {};
}

const char kNotRegular[] = "the database path is not a regular file";

// Refuses a path that exists and is not a regular file (a FIFO would block
// every open, a device or folder is no database); a missing path passes.
Status check_regular(const std::filesystem::path& path) {
  struct stat st {};
  // A failing stat passes whatever its cause; the open that follows reports the real error.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return AppError::database(kNotRegular);
  }
  return {};
}

// Non-blocking, so a FIFO put there meanwhile cannot hang the open; the
// type is checked on the open file.
Status touch_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A FIFO without a reader fails with ENXIO; one that has a reader opens and is caught by the
    // fstat below.
    return AppError::database(errno == ENXIO ? kNotRegular : os_error_text(errno));
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return AppError::database(kNotRegular);
  return {};
}

Result<int64_t> user_version(Connection& connection) {
  auto stmt = connection.prepare("PRAGMA user_version");
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return AppError::database("Query returned no rows");
  auto v = stmt->optional_int(0);
  if (!v) return v.error();
  return v->value_or(0);
}

}  // namespace

Status migrate(Connection& connection) {
  auto version = user_version(connection);
  if (!version) return version.error();
  int64_t v = *version;
  if (v > kSchemaVersion) {
    return AppError::database(fmt::format(
        "database schema version {} is newer than this app supports ({})", v, kSchemaVersion));
  }
  if (v < 0) {
    return AppError::database(
        fmt::format("database schema version {} is not a version this app knows", v));
  }
  if (v == kSchemaVersion) return {};

  // The schema and user_version commit together, so a failed step leaves the old version in place
  // and the next read-write open tries again. Each step runs only while s holds no error.
  Status s = connection.exec("BEGIN DEFERRED");
  if (s) s = connection.exec(std::string(kMigration0001));
  if (s) s = connection.exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion));
  if (s) s = connection.exec("COMMIT");
  // SQLite rolls back by itself on some errors, and a ROLLBACK outside a transaction fails. Its
  // result is dropped so that s keeps the first error.
  if (!s && connection.in_transaction()) (void)connection.exec("ROLLBACK");
  return s;
}

Result<Connection> open_read_write(const std::filesystem::path& path) {
  if (Status s = create_parent(path); !s) return s.error();
  if (Status s = check_regular(path); !s) return s.error();
  // Must come before the SQLite open, which would create a missing file with its own wider default
  // mode instead of 0600.
  if (Status s = touch_file(path); !s) return s.error();
  auto connection = Connection::open(
      path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
      kBusyTimeoutMs);
  if (!connection) return connection;
  // These run before migrate because SQLite ignores or refuses changes to foreign_keys and
  // journal_mode inside a transaction.
  for (const char* pragma :
       {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
    if (Status s = connection->exec(pragma); !s) return s.error();
  }
  if (Status s = migrate(*connection); !s) return s.error();
  return connection;
}

Result<Connection> open_read_only(const std::filesystem::path& path) {
  if (Status s = check_regular(path); !s) return s.error();
  auto connection =
      Connection::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyTimeoutMs);
  if (!connection) return connection;
  if (Status s = connection->exec("PRAGMA query_only = ON"); !s) return s.error();
  return connection;
}

bool at_schema_version_zero(const std::filesystem::path& path) {
  auto connection = open_read_only(path);
  if (!connection) return false;
  auto version = user_version(*connection);
  return version && *version == 0;
}

PresentOpen open_read_only_if_present(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Absent{};
  auto connection = open_read_only(path);
  // A folder at this path ends here, not as Absent, since its stat succeeds.
  if (!connection) return OpenFailed{connection.error().display()};
  return std::move(connection).value();
}

}  // namespace korvane::db
