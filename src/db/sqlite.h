// A thin RAII layer over the SQLite C API: a connection, a prepared statement
// and typed column access. Every failure is an AppError::Database carrying
// SQLite's text or this layer's own description.
//
// Connections are opened without SQLite's per-connection mutex: one
// Connection is used by one thread at a time (the owner's lock guarantees it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvane::db {

using Blob = std::vector<uint8_t>;
// A bound value: NULL, integer, real, text or bytes.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;

class Statement;

class Connection {
 public:
  // Opens `filename` with the given sqlite3_open_v2 flags and sets the busy
  // timeout. The name is never taken as a URI.
  static Result<Connection> open(const std::string& filename, int flags, int busy_timeout_ms);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements, discarding any rows.
  Status exec(const std::string& sql);
  Result<Statement> prepare(std::string_view sql);
  // True when a transaction is open.
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;
  // Binds `value` to the 1-based parameter `index`.
  Status bind(int index, const SqlValue& value);
  // Binds all values in order; fails when their number differs from the
  // statement's parameter count.
  Status bind_all(const std::vector<SqlValue>& values);
  // Steps once: true when a row is ready, false when done.
  Result<bool> step();
  // Steps through the remaining rows, calling `on_row(const Statement&) ->
  // Status` for each; stops at the first failure.
  template <class OnRow>
  Status for_each_row(OnRow&& on_row) {
    for (;;) {
      auto more = step();
      if (!more) return more.error();
      if (!*more) return {};
      if (Status s = on_row(static_cast<const Statement&>(*this)); !s) return s;
    }
  }
  // True when the statement does not write the database.
  bool readonly() const;

  int column_count() const;
  std::string column_name(int index) const;
  // The index of the result column named `name`.
  Result<int> column_index(std::string_view name) const;

  // Typed reads of the current row. NULL gives none; another storage class
  // than the asked one fails (a real also accepts an integer).
  Result<std::optional<int64_t>> optional_int(int index) const;
  Result<std::optional<double>> optional_real(int index) const;
  Result<std::optional<std::string>> optional_text(int index) const;
  Result<std::string> text(int index) const;
  // The same, by result column name.
  Result<std::optional<int64_t>> optional_int(std::string_view name) const;
  Result<std::optional<double>> optional_real(std::string_view name) const;
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<std::string> text(std::string_view name) const;

  // The raw value of a column as SQLite stores it.
  SqlValue value(int index) const;

  // Unchecked reads of the current row for writers that test the storage
  // class themselves: the class (SQLITE_NULL, SQLITE_INTEGER, ...), the
  // value as each class, a text view valid until the next step, and the
  // error that the typed reads give for an unexpected class.
  int storage_class(int index) const;
  int64_t int_at(int index) const;
  double real_at(int index) const;
  std::string_view text_at(int index) const;
  AppError storage_class_error(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  AppError type_error(int index, int storage_class) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Where column_index looks first: the column after its last match.
  mutable int next_column_ = 0;
};

// SQLite's text for the connection's latest failure, as AppError::Database.
AppError map_sqlite_error(sqlite3* db);

}  // namespace korvane::db
