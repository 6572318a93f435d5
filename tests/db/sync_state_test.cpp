/*
 * Runs the key-value state calls, the upsert and the row counts against a real SQLite file. Each
 * test gets its own database in its own temporary directory, so no rows carry over. Writes go
 * through the functions under test, and most results are read back with plain SQL through `rows`,
 * so a wrong write can't be hidden by a matching wrong read.
 */
#include "db/sync_state.h"

#include <gtest/gtest.h>

#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"

namespace korvane::db {
namespace {

class SyncStateTest : public ::testing::Test {
 protected:
  // Declared before `c_`, whose file lives in it. Members are destroyed in reverse order, so the
  // connection closes first.
  testing::TempDir dir_;
  Connection c_ = testing::create_db(dir_ / "garmin.db");

  // NULL comes back as monostate. The callers here expect a single row; a query giving more needs
  // ORDER BY for a stable comparison.
  std::vector<std::vector<SqlValue>> rows(const std::string& sql) {
    auto s = c_.prepare(sql);
    EXPECT_TRUE(s);
    std::vector<std::vector<SqlValue>> out;
    while (*s->step()) {
      std::vector<SqlValue> row;
      for (int i = 0; i < s->column_count(); ++i) row.push_back(s->value(i));
      out.push_back(row);
    }
    return out;
  }
};

TEST_F(SyncStateTest, GetSetDelete) {
  // Two layers: the outer result says the query worked, the inner optional is empty because the
  // key has no row.
  auto missing = get_state(c_, kLastError);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(set_state(c_, kLastSuccessAt, "2024-01-01T00:00:00Z", "t1"));
  ASSERT_TRUE(set_state(c_, kLastSuccessAt, "2024-01-02T00:00:00Z", "t2"));
  EXPECT_EQ(rows("SELECT key, value, updated_at FROM sync_state"),
            (std::vector<std::vector<SqlValue>>{{std::string("last_success_at"),
                                                 std::string("2024-01-02T00:00:00Z"),
                                                 std::string("t2")}}));

  ASSERT_TRUE(delete_state(c_, kLastSuccessAt));
  ASSERT_TRUE(delete_state(c_, kLastSuccessAt)) << "deleting an absent key is no error";
  EXPECT_FALSE(get_state(c_, kLastSuccessAt)->has_value());
}

TEST_F(SyncStateTest, UpsertStatementText) {
  // The first column is the key: `day` becomes the conflict target and stays out of the SET list,
  // so three columns give three placeholders but two assignments.
  std::array<std::string_view, 3> cols = {"day", "status", "raw_json"};
  EXPECT_EQ(upsert_sql(TableColumns{"hrv", cols}),
            "INSERT INTO hrv (\"day\", \"status\", \"raw_json\") VALUES (?, ?, ?) ON "
            "CONFLICT(\"day\") DO UPDATE SET \"status\" = excluded.\"status\", \"raw_json\" = "
            "excluded.\"raw_json\"");
}

TEST_F(SyncStateTest, UpsertReplacesEveryNonKeyColumnAndKeepsTheRowid) {
  std::vector<SqlValue> first(kSleepTable.columns.size());
  first[0] = std::string("2024-03-07");
  first[2] = std::string("06:30");  // "end", an SQL keyword
  first[11] = int64_t{80};
  first.back() = std::string("{\"a\":1}");
  ASSERT_TRUE(upsert(c_, kSleepTable, first));
  // An update in place keeps the rowid, while deleting and inserting again could assign another.
  auto before = rows("SELECT rowid FROM sleep");

  // `end` and `score` were set by the first upsert and are left unset here. They must read back as
  // NULL: an upsert writes the whole row and doesn't merge.
  std::vector<SqlValue> second(kSleepTable.columns.size());
  second[0] = std::string("2024-03-07");
  second[1] = std::string("22:00");
  second.back() = std::string("{\"b\":2}");
  ASSERT_TRUE(upsert(c_, kSleepTable, second));
  EXPECT_EQ(rows("SELECT rowid FROM sleep"), before);
  EXPECT_EQ(rows("SELECT day, start, \"end\", score, raw_json FROM sleep"),
            (std::vector<std::vector<SqlValue>>{{std::string("2024-03-07"), std::string("22:00"),
                                                 std::monostate{}, std::monostate{},
                                                 std::string("{\"b\":2}")}}));
}

TEST_F(SyncStateTest, UpsertBindsEveryKindAndChecksTheCount) {
  std::vector<SqlValue> values = {std::string("2024-03-07"), int64_t{5}, 2.5, Blob{1, 2}};
  // The resize fills the slots after the blob with NULL, which is what `stress_avg` reads back.
  values.resize(kDailySummaryTable.columns.size());
  values.back() = std::string("{}");
  ASSERT_TRUE(upsert(c_, kDailySummaryTable, values));
  EXPECT_EQ(rows("SELECT typeof(hr_min), typeof(hr_max), typeof(rhr), typeof(stress_avg) FROM "
                 "daily_summary"),
            (std::vector<std::vector<SqlValue>>{{std::string("integer"), std::string("real"),
                                                 std::string("blob"), std::string("null")}}));

  values.pop_back();
  Status s = upsert(c_, kDailySummaryTable, values);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(),
            "Database error: Wrong number of parameters passed to query. Got 28, needed 29");
}

TEST_F(SyncStateTest, Counts) {
  EXPECT_EQ(*count(c_, CountQuery::Sleep), 0);
  testing::fill_sample_data(c_);
  struct Case {
    CountQuery query;
    int64_t n;
  };
  for (Case k :
       {Case{CountQuery::ProvisionalDays, 1}, Case{CountQuery::DailySummary, 3},
        Case{CountQuery::Sleep, 3}, Case{CountQuery::RestingHr, 3}, Case{CountQuery::Hrv, 3},
        Case{CountQuery::Activities, 3}, Case{CountQuery::ActivityLaps, 3}}) {
    EXPECT_EQ(*count(c_, k.query), k.n) << count_query_text(k.query);
  }
}

}  // namespace
}  // namespace korvane::db
