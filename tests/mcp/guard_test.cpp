// The read-only query guard on a real connection.
#include <gtest/gtest.h>

#include "base/json_text.h"
#include "db/open.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "mcp/read_only_select.h"

namespace korvane::mcp {
namespace {

// All cases share one read-only connection, so a failed statement must leave it usable for the
// next.
TEST(McpReadOnlySelect, Statements) {
  testing::TempDir dir;
  testing::create_db(dir / "garmin.db");
  db::Connection c = db::open_read_only(dir / "garmin.db").value();
  struct Case {
    std::string sql;
    std::string rows_or_error;  // the rows as JSON, or the error's display text
  };
  const std::string not_select =
      "Only a single read-only SELECT is allowed: statement does not start with SELECT";
  // "((select 1 AS a" gets past the check and fails in SQLite, while the space in "( (select 1)"
  // already stops it at the check. Where two columns share a name, the last value wins in the
  // first one's place: 1, 2, 3 for a, b, a gives a = 3, b = 2. 9e999 overflows to infinity, which
  // JSON can't express, so null is expected. The byte FF is not valid UTF-8 and becomes U+FFFD.
  const Case cases[] = {
      {"SELECT 1 AS a", R"([{"a":1}])"},
      {"  \n\tsElEcT 1 AS a;", R"([{"a":1}])"},
      // Past the check the text goes to SQLite unchanged.
      {"\u3000select 1", "Database error: near \"\u3000select\": syntax error"},
      {"SELECT 1 AS a; -- done\n/* and */ ", R"([{"a":1}])"},
      {"  ((select 1 AS a", "Database error: near \"(\": syntax error"},
      {"( (select 1)", not_select},
      {"WITH x AS (SELECT 1) SELECT * FROM x", not_select},
      {"DELETE FROM sync_state", not_select},
      {"", not_select},
      {"SELECT 1; SELECT 2", "Only a single read-only SELECT is allowed: more than one statement"},
      {"SELECT 1; DELETE FROM sync_state",
       "Only a single read-only SELECT is allowed: more than one statement"},
      {"SELECT ?1", "Database error: Wrong number of parameters passed to query. Got 0, needed 1"},
      {"SELECT x'00ff' AS bytes", "Column bytes holds a BLOB, which is not returned"},
      {"SELECT * FROM nowhere", "Database error: no such table: nowhere"},
      {"SELECT 1 AS a, 2 AS b, 3 AS a", R"([{"a":3,"b":2}])"},
      {"SELECT 9e999 AS r, NULL AS n, 'x' AS t, 1.5 AS f, 2.0 AS w",
       R"([{"r":null,"n":null,"t":"x","f":1.5,"w":2.0}])"},
      {"SELECT value FROM (SELECT 2 AS value UNION ALL SELECT 1) ORDER BY value",
       R"([{"value":1},{"value":2}])"},
      {"SELECT CAST(X'41FF' AS TEXT) AS t", "[{\"t\":\"A\xEF\xBF\xBD\"}]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    RowsOrError got = run_read_only_select(c, k.sql);
    // An unexpected error is compared with the expected rows and so fails with its text shown.
    if (auto* e = std::get_if<QueryError>(&got)) {
      EXPECT_EQ(e->display(), k.rows_or_error);
      continue;
    }
    // Gathering the rows into one array lets a single comparison cover their number, their order,
    // the column order and how values are written.
    Json rows = Json::array();
    for (const Json& row : std::get<std::vector<Json>>(got)) rows.push_back(row);
    EXPECT_EQ(json_text(rows), k.rows_or_error);
  }
}

}  // namespace
}  // namespace korvane::mcp
