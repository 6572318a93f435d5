/*
 * Wraps a SQLite connection and its prepared statements in movable owners and turns result codes
 * into Result or Status values. A Connection opens the file, runs scripts with exec and hands out
 * Statements through prepare; a Statement is bound, stepped until step gives false, and read
 * column by column in between. The typed reads check the storage class first and fail rather than
 * let SQLite convert. A Statement also keeps the connection's bare handle for error texts, so it
 * has to be destroyed before its Connection.
 */
#include "db/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>

namespace korvane::db {

// Reads the message of the latest failure on the handle, so call it before another call replaces
// that. The handle is null when sqlite3_open_v2 could not allocate one.
AppError map_sqlite_error(sqlite3* db) {
  return AppError::database(db ? sqlite3_errmsg(db) : "out of memory");
}

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// SQLite takes a name beginning "file:" as a URI when URI handling is
// compiled in globally; a relative name gets "./" so it stays a plain path.
std::string plain_filename(const std::string& name) {
  // With start 0, rfind tests the beginning alone: file:a.db becomes ./file:a.db, while
  // dir/file:a.db stays as it is.
  if (name.rfind("file:", 0) == 0) return "./" + name;
  return name;
}

}  // namespace

// Only a handle that opened and took its timeout is wrapped; on either failure it is closed here.
// The timeout is how long a call waits on a lock before it reports busy, and zero or less means no
// waiting.
Result<Connection> Connection::open(const std::string& filename, int flags, int busy_timeout_ms) {
  sqlite3* db = nullptr;
  // Drops a URI flag the caller may have set, so that the flags cannot undo what plain_filename
  // does.
  flags &= ~SQLITE_OPEN_URI;
  int rc = sqlite3_open_v2(plain_filename(filename).c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle and has to be taken before the close. A failed open
    // usually still leaves a handle to close, and sqlite3_close accepts null where it does not.
    AppError error = map_sqlite_error(db);
    sqlite3_close(db);
    return error;
  }
  if (sqlite3_busy_timeout(db, busy_timeout_ms) != SQLITE_OK) {
    AppError error = map_sqlite_error(db);
    sqlite3_close(db);
    return error;
  }
  return Connection(db);
}

// The source is emptied so that one object alone closes the handle; closing null does nothing.
Connection::Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test a self-move would close the handle and leave the object empty.
  if (this != &other) {
    sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

// sqlite3_close refuses while statements are not finalized, hence the order of destruction.
Connection::~Connection() { sqlite3_close(db_); }

// Runs the statements in turn, discards any rows and stops at the first failure. What ran before
// is undone only if an enclosing transaction is rolled back.
Status Connection::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // Copied before sqlite3_free releases SQLite's buffer; if no message was set, the general text
  // for the code stands in.
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return AppError::database(std::move(text));
}

// Compiles the first statement of the text only. The length is passed along, so the view needs no
// terminating zero.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return map_sqlite_error(db_);
  }
  // Text of only spaces or comments compiles without error but yields no statement; failing here
  // means a returned Statement has a handle.
  if (stmt == nullptr) return AppError::database("no statement in query text");
  return Statement(db_, stmt);
}

// Asks SQLite instead of keeping a flag, since some errors make it roll back by itself.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), next_column_(other.next_column_) {
  // Only stmt_ is owned and must be cleared; db_ is borrowed.
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    next_column_ = other.next_column_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

// Parameters count from 1. The cases and the std::get numbers follow the order of the alternatives
// in SqlValue and have to change with it.
Status Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  switch (value.index()) {
    case 0: rc = sqlite3_bind_null(stmt_, index); break;
    case 1: rc = sqlite3_bind_int64(stmt_, index, std::get<1>(value)); break;
    case 2: rc = sqlite3_bind_double(stmt_, index, std::get<2>(value)); break;
    case 3: {
      const std::string& text = std::get<3>(value);
      // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the value may be gone before the
      // step.
      rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
      break;
    }
    case 4: {
      // A null pointer would bind NULL: an empty value is a zero-length blob.
      const Blob& blob = std::get<4>(value);
      rc = blob.empty()
               ? sqlite3_bind_zeroblob64(stmt_, index, 0)
               : sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) return map_sqlite_error(db_);
  return {};
}

Status Statement::bind_all(const std::vector<SqlValue>& values) {
  int needed = parameter_count();
  // SQLite treats an unbound parameter as NULL, so a short list would run and give wrong results.
  // Two values for three parameters fail before anything is bound.
  if (static_cast<int>(values.size()) != needed) {
    return AppError::database(fmt::format(
        "Wrong number of parameters passed to query. Got {}, needed {}", values.size(), needed));
  }
  for (int i = 0; i < needed; ++i) {
    if (Status s = bind(i + 1, values[i]); !s) return s;
  }
  return {};
}

// True means a row is current and its columns may be read; false means the rows are used up.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return map_sqlite_error(db_);
}

bool Statement::readonly() const { return sqlite3_stmt_readonly(stmt_) != 0; }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

// With day found at 0, reads of hr_min and hr_max in column order take one comparison each. After
// the last column the hint equals n, so the next row starts with the scan. The hint changes
// although the method is const, so two threads must not read one statement at once.
Result<int> Statement::column_index(std::string_view name) const {
  // Rows are mostly read in column order: try the column after the last hit
  // first, then every column.
  int n = column_count();
  auto matches = [&](int i) {
    const char* c = sqlite3_column_name(stmt_, i);
    // The lengths have to agree first, because sqlite3_strnicmp compares only that many
    // characters: start would otherwise match start_time. ASCII case is ignored.
    return c && name.size() == std::strlen(c) &&
           sqlite3_strnicmp(c, name.data(), static_cast<int>(name.size())) == 0;
  };
  if (next_column_ < n && matches(next_column_)) return next_column_++;
  for (int i = 0; i < n; ++i) {
    if (matches(i)) {
      next_column_ = i + 1;
      return i;
    }
  }
  return AppError::database(fmt::format("Invalid column name: {}", name));
}

AppError Statement::type_error(int index, int storage_class) const {
  return AppError::database(fmt::format("Invalid column type {} at index: {}, name: {}",
                                        storage_class_name(storage_class), index,
                                        column_name(index)));
}

// The class is checked before the value, as sqlite3_column_int64 would convert silently. Even a
// real 72.0 fails.
Result<std::optional<int64_t>> Statement::optional_int(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::optional<int64_t>();
  if (type != SQLITE_INTEGER) return type_error(index, type);
  return std::optional<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<double>> Statement::optional_real(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::optional<double>();
  // An integer is widened, 5 to 5.0; beyond 2^53 it may be rounded.
  if (type == SQLITE_INTEGER) {
    return std::optional<double>(static_cast<double>(sqlite3_column_int64(stmt_, index)));
  }
  if (type != SQLITE_FLOAT) return type_error(index, type);
  return std::optional<double>(sqlite3_column_double(stmt_, index));
}

Result<std::optional<std::string>> Statement::optional_text(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return type_error(index, type);
  // The text call comes before the byte count, so that the size is that of the UTF-8 form. The
  // result is a copy.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  return std::optional<std::string>(std::string(data ? data : "", size));
}

Result<std::string> Statement::text(int index) const {
  auto v = optional_text(index);
  if (!v) return v.error();
  if (!v->has_value()) return type_error(index, SQLITE_NULL);
  return std::move(**v);
}

// The by-name reads find the index and pass it on; an unknown name is an error, not a null.
Result<std::optional<int64_t>> Statement::optional_int(std::string_view name) const {
  auto i = column_index(name);
  if (!i) return i.error();
  return optional_int(*i);
}

Result<std::optional<double>> Statement::optional_real(std::string_view name) const {
  auto i = column_index(name);
  if (!i) return i.error();
  return optional_real(*i);
}

Result<std::optional<std::string>> Statement::optional_text(std::string_view name) const {
  auto i = column_index(name);
  if (!i) return i.error();
  return optional_text(*i);
}

Result<std::string> Statement::text(std::string_view name) const {
  auto i = column_index(name);
  if (!i) return i.error();
  return text(*i);
}

// Takes the column in whatever class it has, so there is no type error; text and blobs are copied.
SqlValue Statement::value(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt_, index);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, index);
    case SQLITE_TEXT: {
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      return std::string(data ? data : "", sqlite3_column_bytes(stmt_, index));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
      return Blob(data, data + sqlite3_column_bytes(stmt_, index));
    }
    default: return std::monostate{};
  }
}

int Statement::storage_class(int index) const { return sqlite3_column_type(stmt_, index); }

// This and the two reads below do not check the class and let SQLite convert: text abc reads as 0.
// Look at storage_class first.
int64_t Statement::int_at(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::real_at(int index) const { return sqlite3_column_double(stmt_, index); }

// The view points into SQLite's memory and ends with the next step or the statement; copy it to
// keep it.
std::string_view Statement::text_at(int index) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  return data ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
}

// Gives callers that check storage_class themselves the same error as the typed reads. Call it
// while the row is current.
AppError Statement::storage_class_error(int index) const {
  return type_error(index, sqlite3_column_type(stmt_, index));
}

}  // namespace korvane::db
