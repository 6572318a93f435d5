#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/open.h"
#include "db/schema.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"

namespace korvane::db {
namespace {

using testing::TempDir;

int64_t user_version(Connection& c) {
  auto s = c.prepare("PRAGMA user_version");
  EXPECT_TRUE(s);
  EXPECT_TRUE(*s->step());
  return s->optional_int(0)->value_or(-999);
}

std::vector<std::string> schema_objects(Connection& c) {
  auto s = c.prepare(
      "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"
      " ORDER BY rowid");
  std::vector<std::string> out;
  while (*s->step()) out.push_back(*s->text(0));
  return out;
}

std::string stored_sql(Connection& c, const std::string& name) {
  auto s = c.prepare("SELECT sql FROM sqlite_master WHERE name = ?1");
  EXPECT_TRUE(s->bind(1, name));
  EXPECT_TRUE(*s->step());
  return *s->text(0);
}

TEST(Migration, NewFileGetsTheWholeSchemaOnce) {
  TempDir dir;
  auto path = dir / "sub" / "dir" / "garmin.db";
  {
    auto c = open_read_write(path);
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_EQ(user_version(*c), 1);
    EXPECT_EQ(
        schema_objects(*c),
        (std::vector<std::string>{"table daily_summary", "table sleep", "table resting_hr",
                                  "table hrv", "table activities", "index activities_start_time",
                                  "table activity_laps", "table sync_days", "table sync_state"}));
    EXPECT_NE(stored_sql(*c, "resting_hr")
                  .find("-- that day's metricsMap entry, not the whole range response"),
              std::string::npos);
    EXPECT_NE(stored_sql(*c, "activity_laps").find("-- 0-based, like the PoC"), std::string::npos);
    EXPECT_NE(stored_sql(*c, "sync_days").find("-- UTC RFC 3339"), std::string::npos);
    auto mode = c->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(*mode->step());
    EXPECT_EQ(*mode->text(0), "wal");
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second open changes nothing.
  auto again = open_read_write(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(user_version(*again), 1);
  EXPECT_EQ(schema_objects(*again).size(), 9u);
}

TEST(Migration, ExistingFileKeepsItsMode) {
  TempDir dir;
  auto path = dir / "garmin.db";
  { auto c = open_read_write(path); }
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(open_read_write(path));
  struct stat st {};
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Migration, VersionsOtherThanZeroAreNotMigrated) {
  struct Case {
    int version;
    const char* error;  // empty: opens fine and is left alone
  };
  const Case cases[] = {
      {1, ""},
      {2, "Database error: database schema version 2 is newer than this app supports (1)"},
      {-1, "Database error: database schema version -1 is not a version this app knows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    auto path = dir / "garmin.db";
    {
      auto raw = Connection::open(path.string(), 0x6 /* READWRITE|CREATE */, 1000);
      ASSERT_TRUE(raw);
      ASSERT_TRUE(
          raw->exec("CREATE TABLE other (x); PRAGMA user_version = " + std::to_string(c.version)));
    }
    auto opened = open_read_write(path);
    if (*c.error == '\0') {
      ASSERT_TRUE(opened) << opened.error().display();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().display(), c.error);
    }
    auto ro = open_read_only(path);
    ASSERT_TRUE(ro) << "reads still work";
    EXPECT_EQ(user_version(*ro), c.version);
    EXPECT_EQ(schema_objects(*ro), std::vector<std::string>{"table other"});
  }
}

TEST(Migration, FailedMigrationRollsBackToVersionZero) {
  TempDir dir;
  auto path = dir / "garmin.db";
  {
    // A table that the migration also creates makes it fail half-way.
    auto raw = Connection::open(path.string(), 0x6, 1000);
    ASSERT_TRUE(raw->exec("CREATE TABLE hrv (x)"));
  }
  auto opened = open_read_write(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "Database error: table hrv already exists");
  auto ro = open_read_only(path);
  EXPECT_EQ(user_version(*ro), 0);
  EXPECT_EQ(schema_objects(*ro), std::vector<std::string>{"table hrv"});
}

TEST(Schema, ConstraintsHold) {
  TempDir dir;
  Connection c = testing::create_db(dir / "garmin.db");
  struct Case {
    const char* sql;
    bool ok;
  };
  const Case cases[] = {
      {"INSERT INTO hrv (day, raw_json) VALUES ('2024-02-31', '{}')", true},
      {"INSERT INTO hrv (day, raw_json) VALUES ('2024-1-05', '{}')", false},
      {"INSERT INTO sleep (day, raw_json) VALUES ('yesterday', '{}')", false},
      {"INSERT INTO daily_summary (day, raw_json) VALUES ('2024-01-05', NULL)", false},
      {"INSERT INTO resting_hr (day, raw_json) VALUES ('２０２４-01-05', '{}')", false},
      {"INSERT INTO sync_days VALUES ('2024-01-05', 'final', '2024-01-06T00:00:00Z')", true},
      {"INSERT INTO sync_days VALUES ('2024-01-06', 'done', '2024-01-06T00:00:00Z')", false},
      {"INSERT INTO sync_days VALUES ('2024-01-07', 'final', NULL)", false},
      {"INSERT INTO activity_laps (activity_id, lap, raw_json) VALUES ('nope', 0, '{}')", false},
  };
  for (const Case& k : cases) EXPECT_EQ(c.exec(k.sql).ok(), k.ok) << k.sql;
}

TEST(Schema, DeletingAnActivityDeletesItsLaps) {
  TempDir dir;
  Connection c = testing::create_db(dir / "garmin.db");
  testing::fill_sample_data(c);
  ASSERT_TRUE(c.exec("DELETE FROM activities WHERE activity_id = '101'"));
  auto s = c.prepare("SELECT count(*) FROM activity_laps WHERE activity_id = '101'");
  ASSERT_TRUE(*s->step());
  EXPECT_EQ(*s->optional_int(0), 0);
  auto rest = c.prepare("SELECT count(*) FROM activity_laps");
  ASSERT_TRUE(*rest->step());
  EXPECT_EQ(*rest->optional_int(0), 1);
}

}  // namespace
}  // namespace korvane::db
