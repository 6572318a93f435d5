/*
 * Runs a query in two phases: first the text must pass a row of checks, then it is stepped to the
 * end and its rows are gathered. A prefix test comes before SQLite sees the text; the compiled
 * statement is then checked for further statements, for writes and for parameters. The first check
 * that fails decides the error, and nothing is executed until all have passed. An error while
 * stepping drops the rows gathered so far.
 */
#include "mcp/read_only_select.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <memory>

#include "mcp/text.h"

namespace korvane::mcp {

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalize>;

// Compares without regard to case, after white space and leading parentheses. Text that opens with
// WITH is refused, even when it only reads. No word boundary is tested, so "selected" passes here
// and is left for SQLite's parser.
bool starts_with_select(std::string_view sql) {
  std::string_view rest = trim(sql);
  while (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
  rest = trim_start(rest);
  constexpr std::string_view kSelect = "select";
  if (rest.size() < kSelect.size()) return false;
  for (size_t i = 0; i < kSelect.size(); ++i) {
    char c = rest[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSelect[i]) return false;
  }
  return true;
}

bool sql_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// True when `tail` holds only white space and comments.
bool empty_tail(std::string_view tail) {
  size_t i = 0;
  while (i < tail.size()) {
    if (sql_space(tail[i])) {
      ++i;
    } else if (tail.substr(i, 2) == "--") {
      size_t end = tail.find('\n', i);
      i = end == std::string_view::npos ? tail.size() : end + 1;
    } else if (tail.substr(i, 2) == "/*") {
      size_t end = tail.find("*/", i + 2);
      i = end == std::string_view::npos ? tail.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

QueryError library_error(sqlite3* db) { return QueryError::sqlite(db::map_sqlite_error(db)); }

}  // namespace

RowsOrError run_read_only_select(db::Connection& connection, std::string_view sql) {
  if (!starts_with_select(sql)) {
    return QueryError::not_read_only_select("statement does not start with SELECT");
  }
  sqlite3* db = connection.handle();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  // Takes ownership before the result code is looked at, so every return below finalizes the
  // statement.
  StatementPtr stmt(raw);
  if (rc != SQLITE_OK) return library_error(db);
  if (!stmt) return QueryError::sqlite(AppError::database("no statement in query text"));
  // SQLite sets tail just past the first statement. For "SELECT 1; -- x" used is 9 and the rest is
  // only a comment, so the text is accepted.
  size_t used = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
  if (!empty_tail(sql.substr(used))) {
    return QueryError::not_read_only_select("more than one statement");
  }
  if (sqlite3_stmt_readonly(stmt.get()) == 0) {
    return QueryError::not_read_only_select("statement is not read-only");
  }
  int columns = sqlite3_column_count(stmt.get());
  std::vector<std::string> names;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(stmt.get(), i);
    names.emplace_back(name ? name : "");
  }
  // SQLite would treat unbound parameters as NULL and run anyway, so the query is refused instead.
  if (int needed = sqlite3_bind_parameter_count(stmt.get()); needed != 0) {
    return QueryError::sqlite(AppError::database(
        fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", needed)));
  }

  std::vector<Json> rows;
  while (true) {
    rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return library_error(db);
    Json row = Json::object();
    for (int i = 0; i < columns; ++i) {
      Json& cell = row[names[i]];
      switch (sqlite3_column_type(stmt.get(), i)) {
        case SQLITE_INTEGER:
          cell = static_cast<int64_t>(sqlite3_column_int64(stmt.get(), i));
          break;
        case SQLITE_FLOAT: {
          double v = sqlite3_column_double(stmt.get(), i);
          cell = std::isfinite(v) ? Json(v) : Json(nullptr);
          break;
        }
        case SQLITE_TEXT: {
          // The text is fetched before its byte count so that the count is for the UTF-8 form.
          // Using the count keeps text that contains NUL bytes whole.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
          cell = std::string(text ? text : "", sqlite3_column_bytes(stmt.get(), i));
          break;
        }
        case SQLITE_BLOB: return QueryError::blob(names[i]);
        default: cell = nullptr; break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace korvane::mcp
