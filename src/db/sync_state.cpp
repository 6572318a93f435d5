/*
 * Each function here runs one statement on the caller's connection: it prepares the SQL, binds the
 * values, steps once and returns the first failure met. Values travel as bound parameters, while
 * upsert_sql writes the table and column names into the text itself. One step is enough, because
 * the writes return no rows and the reads use only the first.
 */
#include "db/sync_state.h"

#include <fmt/format.h>

namespace korvane::db {

Result<std::optional<std::string>> get_state(Connection& c, std::string_view key) {
  auto stmt = c.prepare("SELECT value FROM sync_state WHERE key = ?1");
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind(1, std::string(key)); !s) return s.error();
  auto row = stmt->step();
  if (!row) return row.error();
  // A missing key and a stored NULL both come back as none, so the caller cannot tell them apart.
  if (!*row) return std::optional<std::string>();
  return stmt->optional_text(0);
}

Status set_state(Connection& c, std::string_view key, std::string_view value,
                 std::string_view updated_at) {
  auto stmt = c.prepare(
      "INSERT INTO sync_state (key, value, updated_at) VALUES (?1, ?2, ?3)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = "
      "excluded.updated_at");
  if (!stmt) return stmt.error();
  Status s = stmt->bind_all({std::string(key), std::string(value), std::string(updated_at)});
  if (!s) return s;
  if (auto row = stmt->step(); !row) return row.error();
  return {};
}

Status delete_state(Connection& c, std::string_view key) {
  auto stmt = c.prepare("DELETE FROM sync_state WHERE key = ?1");
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind(1, std::string(key)); !s) return s;
  if (auto row = stmt->step(); !row) return row.error();
  return {};
}

// For columns id, a, b this gives VALUES (?, ?, ?) ON CONFLICT("id") DO UPDATE SET "a" =
// excluded."a", "b" = excluded."b". At least two columns are needed, and the first must carry a
// unique or primary key constraint.
std::string upsert_sql(const TableColumns& table) {
  std::string columns, placeholders, updates;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    std::string_view name = table.columns[i];
    if (i > 0) {
      columns += ", ";
      placeholders += ", ";
    }
    columns += fmt::format("\"{}\"", name);
    placeholders += "?";
    if (i > 0) {
      if (i > 1) updates += ", ";
      updates += fmt::format("\"{0}\" = excluded.\"{0}\"", name);
    }
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT(\"{}\") DO UPDATE SET {}",
                     table.table, columns, placeholders, table.columns.front(), updates);
}

Status upsert(Connection& c, const TableColumns& table, const std::vector<SqlValue>& values) {
  auto stmt = c.prepare(upsert_sql(table));
  if (!stmt) return stmt.error();
  // A wrong number of values fails here, before the step, so nothing is written.
  if (Status s = stmt->bind_all(values); !s) return s;
  if (auto row = stmt->step(); !row) return row.error();
  return {};
}

Result<int64_t> count(Connection& c, CountQuery query) {
  auto stmt = c.prepare(count_query_text(query));
  if (!stmt) return stmt.error();
  if (Status s = stmt->bind_all({}); !s) return s.error();
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return AppError::database("Query returned no rows");
  auto n = stmt->optional_int(0);
  if (!n) return n.error();
  // A NULL result counts as 0.
  return n->value_or(0);
}

}  // namespace korvane::db
