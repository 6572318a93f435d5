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

// Lists tables and indexes in creation order, because SQLite adds a catalogue row for each CREATE
// and the query sorts by rowid. The name filter drops SQLite's own entries, such as the automatic
// indexes behind TEXT primary keys, which would otherwise show up in the expected lists.
std::vector<std::string> schema_objects(Connection& c) {
  auto s = c.prepare(
      "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"
      " ORDER BY rowid");
  std::vector<std::string> out;
  while (*s->step()) out.push_back(*s->text(0));
  return out;
}

// Returns the CREATE text as SQLite keeps it, including SQL comments inside the parentheses, which
// is what lets a test look for those comments.
std::string stored_sql(Connection& c, const std::string& name) {
  auto s = c.prepare("SELECT sql FROM sqlite_master WHERE name = ?1");
  EXPECT_TRUE(s->bind(1, name));
  EXPECT_TRUE(*s->step());
  return *s->text(0);
}

TEST(Migration, NewFileGetsTheWholeSchemaOnce) {
  TempDir dir;
  // Neither "sub" nor "dir" exists yet, so the open has to create the parent directories as well
  // as the file.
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
    // These three searches pass only if the schema text reaches SQLite with its inner comments
    // intact. Rewording one of those comments in the schema means changing it here too.
    EXPECT_NE(stored_sql(*c, "resting_hr")
                  .find("-- that day's metricsMap entry, not the whole range response"),
              std::string::npos);
    EXPECT_NE(stored_sql(*c, "activity_laps").find("-- 0-based, like the PoC"), std::string::npos);
    EXPECT_NE(stored_sql(*c, "sync_days").find("-- UTC RFC 3339"), std::string::npos);
    auto mode = c->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(*mode->step());
    EXPECT_EQ(*mode->text(0), "wal");
  }
  // The block above has closed the first connection, so the mode is read from a file at rest.
  // Masking with 0777 drops the file type bits and leaves the permissions: 0600 is read and write
  // for the owner alone.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second open changes nothing.
  auto again = open_read_write(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(user_version(*again), 1);
  // Nine is the eight tables plus one index listed above. Running the migration again would fail
  // on tables that already exist, so a successful open also shows that version 1 skips it.
  EXPECT_EQ(schema_objects(*again).size(), 9u);
}

// Each column as "name TYPE", with " NOT NULL", " DEFAULT" and " PKn" when
// they apply, from SQLite's own account of the table.
std::vector<std::string> columns_of(Connection& c, const std::string& table) {
  // "notnull" is quoted because SQLite also has it as a keyword. It reports a declared NOT NULL
  // clause, which a TEXT primary key does not imply, hence expectations such as "day TEXT PK1".
  // The pk value is 0 outside the key and otherwise the 1-based place within it, so activity_laps
  // yields PK1 and PK2.
  auto s = c.prepare(
      "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk FROM "
      "pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(s->bind(1, table));
  std::vector<std::string> out;
  while (*s->step()) {
    std::string column = *s->text(0) + " " + *s->text(1);
    // The first star unwraps the result of the read, the second the optional value inside it.
    if (**s->optional_int(2)) column += " NOT NULL";
    if (**s->optional_int(3)) column += " DEFAULT";
    if (int64_t pk = **s->optional_int(4)) column += " PK" + std::to_string(pk);
    out.push_back(column);
  }
  return out;
}

// Cuts at each ", " and steps over both characters. For "day TEXT PK1, value TEXT" the comma is at
// 12, so the first piece is characters 0 to 11 and the next search starts at 14. The last piece
// has no separator after it and is added after the loop; empty text gives one empty piece.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma; (comma = text.find(", ", start)) != std::string::npos; start = comma + 2) {
    out.push_back(text.substr(start, comma - start));
  }
  out.push_back(text.substr(start));
  return out;
}

TEST(Migration, ColumnsTypesAndKeysAreTheSchemas) {
  TempDir dir;
  Connection c = testing::create_db(dir / "garmin.db");
  // Column order matters here, since the lists are compared element by element. No entry carries
  // DEFAULT, so adding a default to a column makes this test fail.
  const std::pair<const char*, const char*> tables[] = {
      {"daily_summary",
       "day TEXT PK1, hr_min INTEGER, hr_max INTEGER, rhr INTEGER, stress_avg INTEGER, "
       "step_goal INTEGER, steps INTEGER, moderate_activity_time TEXT, "
       "vigorous_activity_time TEXT, intensity_time_goal TEXT, floors_up REAL, "
       "floors_down REAL, floors_goal REAL, distance REAL, calories_goal INTEGER, "
       "calories_total INTEGER, calories_bmr INTEGER, calories_active INTEGER, "
       "calories_consumed INTEGER, spo2_avg REAL, spo2_min REAL, rr_waking_avg REAL, "
       "rr_max REAL, rr_min REAL, bb_charged INTEGER, bb_max INTEGER, bb_min INTEGER, "
       "description TEXT, raw_json TEXT NOT NULL"},
      {"sleep",
       "day TEXT PK1, start TEXT, end TEXT, total_sleep TEXT, deep_sleep TEXT, "
       "light_sleep TEXT, rem_sleep TEXT, awake TEXT, avg_spo2 REAL, avg_rr REAL, "
       "avg_stress REAL, score INTEGER, qualifier TEXT, raw_json TEXT NOT NULL"},
      {"resting_hr", "day TEXT PK1, resting_heart_rate REAL, raw_json TEXT NOT NULL"},
      {"hrv",
       "day TEXT PK1, weekly_avg INTEGER, last_night_avg INTEGER, "
       "last_night_5min_high INTEGER, baseline_low INTEGER, baseline_upper INTEGER, "
       "status TEXT, raw_json TEXT NOT NULL"},
      {"activities",
       "activity_id TEXT PK1, name TEXT, description TEXT, type TEXT, laps INTEGER, "
       "sport TEXT, sub_sport TEXT, training_load REAL, training_effect REAL, "
       "anaerobic_training_effect REAL, start_time TEXT, stop_time TEXT, elapsed_time TEXT, "
       "moving_time TEXT, distance REAL, calories INTEGER, avg_hr INTEGER, max_hr INTEGER, "
       "avg_rr REAL, max_rr REAL, avg_cadence INTEGER, max_cadence INTEGER, avg_speed REAL, "
       "max_speed REAL, ascent REAL, descent REAL, max_temperature REAL, "
       "min_temperature REAL, start_lat REAL, start_long REAL, stop_lat REAL, "
       "stop_long REAL, hrz_1_time TEXT, hrz_2_time TEXT, hrz_3_time TEXT, hrz_4_time TEXT, "
       "hrz_5_time TEXT, raw_json TEXT NOT NULL"},
      {"activity_laps",
       "activity_id TEXT NOT NULL PK1, lap INTEGER NOT NULL PK2, start_time TEXT, "
       "stop_time TEXT, elapsed_time TEXT, moving_time TEXT, distance REAL, "
       "calories INTEGER, avg_hr INTEGER, max_hr INTEGER, avg_cadence INTEGER, "
       "max_cadence INTEGER, avg_speed REAL, max_speed REAL, ascent REAL, descent REAL, "
       "raw_json TEXT NOT NULL"},
      {"sync_days", "day TEXT PK1, status TEXT NOT NULL, fetched_at TEXT NOT NULL"},
      {"sync_state", "key TEXT PK1, value TEXT NOT NULL, updated_at TEXT NOT NULL"},
  };
  for (const auto& [table, columns] : tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(columns_of(c, table), split(columns));
  }

  // The writers' column constants name the same columns in the same order.
  for (const TableColumns* written :
       {&kDailySummaryTable, &kSleepTable, &kRestingHrTable, &kHrvTable, &kActivitiesTable}) {
    SCOPED_TRACE(written->table);
    std::vector<std::string> names;
    for (const std::string& column : columns_of(c, std::string(written->table))) {
      // Keeps the part before the first space, so "hr_min INTEGER" becomes "hr_min".
      names.push_back(column.substr(0, column.find(' ')));
    }
    EXPECT_EQ(names, std::vector<std::string>(written->columns.begin(), written->columns.end()));
  }

  // Ordinary rowid tables, no AUTOINCREMENT; the one foreign key and index.
  auto kinds = c.prepare(
      "SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND "
      "name NOT LIKE 'sqlite_%' AND wr = 0 AND strict = 0");
  ASSERT_TRUE(*kinds->step());
  // Tables made WITHOUT ROWID or STRICT fall out of the count, so 8 means that none of the eight
  // is either.
  EXPECT_EQ(**kinds->optional_int(0), 8);
  // SQLite creates sqlite_sequence along with the first AUTOINCREMENT table, so its absence proves
  // that no table uses the keyword.
  auto sequence = c.prepare("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'");
  ASSERT_TRUE(*sequence->step());
  EXPECT_EQ(**sequence->optional_int(0), 0);
  auto fk = c.prepare(
      "SELECT \"table\" || '(' || \"to\" || ') ' || \"from\" || ' ' || on_delete FROM "
      "pragma_foreign_key_list('activity_laps')");
  ASSERT_TRUE(*fk->step());
  EXPECT_EQ(*fk->text(0), "activities(activity_id) activity_id CASCADE");
  // A second row would mean another foreign key, or a second column in this one.
  EXPECT_FALSE(*fk->step());
  auto index =
      c.prepare("SELECT name FROM pragma_index_info('activities_start_time') ORDER BY seqno");
  ASSERT_TRUE(*index->step());
  EXPECT_EQ(*index->text(0), "start_time");
  EXPECT_FALSE(*index->step());
}

TEST(Migration, ExistingFileKeepsItsMode) {
  TempDir dir;
  auto path = dir / "garmin.db";
  { auto c = open_read_write(path); }
  // 0640 differs from the 0600 given to new files, so a reopen that reset the mode would be
  // noticed.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(open_read_write(path));
  struct stat st {};
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Opens files that carry a foreign table and a preset version. Version 1 is accepted on its number
// alone: the file holds just "other", and none of the expected tables are added or demanded. A
// higher or negative version is refused for writing but can still be read.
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
    // Holds for the refused versions too, so a failed open must leave the file as it was.
    EXPECT_EQ(schema_objects(*ro), std::vector<std::string>{"table other"});
  }
}

TEST(Migration, FailedMigrationRollsBackToVersionZero) {
  TempDir dir;
  auto path = dir / "garmin.db";
  {
    // A table that the migration also creates makes it fail half-way.
    auto raw = Connection::open(path.string(), 0x6, 1000);
    // The raw file stays at version 0, so the next open does try to migrate it. hrv is fourth in
    // creation order, after daily_summary, sleep and resting_hr.
    ASSERT_TRUE(raw->exec("CREATE TABLE hrv (x)"));
  }
  auto opened = open_read_write(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "Database error: table hrv already exists");
  auto ro = open_read_only(path);
  EXPECT_EQ(user_version(*ro), 0);
  // The three tables created before the failure are gone again, which takes one transaction around
  // the whole migration. With the version still 0, a later open would start from the beginning.
  EXPECT_EQ(schema_objects(*ro), std::vector<std::string>{"table hrv"});
}

TEST(Schema, ConstraintsHold) {
  TempDir dir;
  Connection c = testing::create_db(dir / "garmin.db");
  struct Case {
    const char* sql;
    bool ok;
  };
  // Day checks look at the form and not the calendar: 2024-02-31 passes, while a one-digit month
  // fails. The full-width digits make a text of ten characters, so a test of length alone would
  // let it through. The sync_days rows use different days, so a refusal there cannot come from a
  // duplicate key. The lap is refused for lack of a parent activity, which needs foreign key
  // enforcement switched on for the connection.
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
  // The remaining lap belongs to another activity and shows that the cascade stops at the deleted
  // one.
  EXPECT_EQ(*rest->optional_int(0), 1);
}

}  // namespace
}  // namespace korvane::db
