// Opening the store: the read-write open that creates and migrates, the
// read-only open, and the MCP-side open that never creates anything.
// Blocking file and SQLite I/O; call from a thread that may block.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "db/sqlite.h"

namespace korvane::db {

// Creates the folder (0700, as are its missing ancestors) and the file (0600)
// if needed, opens with WAL, synchronous NORMAL and foreign keys on, and
// applies the migration. Every open refuses a path that exists and is not a
// regular file (a FIFO, a device, a folder) with `Database` "the database
// path is not a regular file", never blocking.
Result<Connection> open_read_write(const std::filesystem::path& path);

// Opens an existing database read-only with query_only on.
Result<Connection> open_read_only(const std::filesystem::path& path);

// Applies the schema migration on a read-write connection.
Status migrate(Connection& connection);

// True when the file opens read-only and is at schema version 0 (empty, or
// never migrated); false at any other version or when it does not open.
bool at_schema_version_zero(const std::filesystem::path& path);

struct Absent {};
struct OpenFailed {
  std::string display;  // the failed open's display text
};
using PresentOpen = std::variant<Connection, Absent, OpenFailed>;

// A read-only connection when the file exists; Absent when its status cannot
// be read (nothing is created); OpenFailed when the open fails.
PresentOpen open_read_only_if_present(const std::filesystem::path& path);

}  // namespace korvane::db
