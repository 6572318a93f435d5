/*
 * Exercises the database object and the plain open functions against real files in temporary
 * folders. A Db keeps one writer and one reader connection, opened when first needed: a read opens
 * the writer only if the file has yet to be created, and deletion closes both before removing the
 * files. Because reads, the first open and deletion can overlap, two tests run them on several
 * threads, one of them holding a read at a chosen point. The rest cover refused writes, failed
 * opens and what each leaves on disk.
 */
#include "db/db.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "db/paths.h"
#include "db/queries.h"
#include "db/sync_state.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"

namespace korvane::db {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(DefaultDbPath, FollowsHome) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  auto path = default_db_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / ".local/share/app.korvane.desktop/garmin.db");
}

TEST(DefaultDbPath, EmptyOrMissingHomeFallsBackToThePasswordEntry) {
  passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // The null value stands for an unset variable. An empty HOME has to count as missing too, or the
  // result would be a path relative to the current folder.
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    ScopedEnv home("HOME", value);
    auto path = default_db_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path,
              std::filesystem::path(entry->pw_dir) / ".local/share/app.korvane.desktop/garmin.db");
  }
}

// A read cannot create the file itself, so it goes through the writer, which creates and migrates
// it. That is why both connections are open afterwards.
TEST(Db, FirstReadCreatesTheDatabase) {
  TempDir dir;
  Db db(testing::db_path_in_home(dir.path()));
  auto rows =
      db.with_reader([](Connection& c) { return query_sleep(c, DayRange{DayRange::All{}}); });
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_TRUE(rows->empty());
  EXPECT_TRUE(db.writer_open());
  EXPECT_TRUE(db.reader_open());
  struct stat st {};
  ASSERT_EQ(stat(db.path().c_str(), &st), 0);
  // Only the owner may read or write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto version = db.with_reader([](Connection& c) -> Result<int64_t> {
    auto s = c.prepare("PRAGMA user_version");
    if (!s) return s.error();
    (void)s->step();
    return s->optional_int(0)->value_or(0);
  });
  // Read through the reader, so the migrated version is already visible to it when the first read
  // returns.
  EXPECT_EQ(*version, 1);
}

TEST(Db, ReadOfAnExistingFileOpensNoWriter) {
  TempDir dir;
  Db db(testing::create_sample_home_db(dir.path()));
  auto rows =
      db.with_reader([](Connection& c) { return query_heart(c, DayRange{DayRange::All{}}); });
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_FALSE(db.writer_open());
}

// Reads racing the first open of a fresh database, before and after a
// deletion, all see the migrated schema, never a half-created file.
TEST(Db, ConcurrentFirstReadsSeeTheMigratedSchema) {
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    Db db(dir / "garmin.db");
    // The first pass starts with no file at all, the second after the deletion at the end of the
    // first.
    for (int pass = 0; pass < 2; ++pass) {
      std::atomic<int> failures{0};
      {
        // The threads join when this block ends, so the count is final when it is read below.
        std::vector<std::jthread> threads;
        threads.emplace_back([&] {
          failures += !db.with_writer([](Connection& c) { return get_state(c, "k"); }).ok();
        });
        // Six readers compete with one writer, so whichever comes first has to create the schema
        // while the others wait for it.
        for (int i = 0; i < 6; ++i) {
          threads.emplace_back([&] {
            auto v = db.with_reader([](Connection& c) { return get_state(c, "k"); });
            if (!v) ADD_FAILURE() << v.error().display();
            failures += !v.ok();
          });
        }
      }
      ASSERT_EQ(failures.load(), 0) << "round " << round << ", pass " << pass;
      ASSERT_TRUE(db.delete_database_files());
    }
  }
}

// A read that passed its file check and is about to take the reader lock
// (held there on a latch) while the files are deleted and another read
// recreates them: it must check again and see the migrated schema, never a
// missing file or one still being migrated.
TEST(Db, ReadRacingADeletionChecksTheFileAgain) {
  // Without a second read, the held read has to recreate the database itself. With one, it may
  // meet a file that the other read is just creating.
  for (bool second_read : {false, true}) {
    SCOPED_TRACE(second_read ? "deletion and a second read" : "deletion");
    TempDir dir;
    Db db(dir / "garmin.db");
    ASSERT_TRUE(db.with_writer([](Connection& c) { return set_state(c, "k", "v", "t"); }));
    std::promise<void> at_latch, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    db.set_before_reader_lock_for_test([&] {
      // Only the first read to get here is held. The second goes straight through, or it would
      // wait on the same latch.
      if (calls++ == 0) {
        at_latch.set_value();
        released.wait();
      }
    });
    auto first = std::async(std::launch::async, [&] {
      return db.with_reader([](Connection& c) { return get_state(c, "k"); });
    });
    // Once this is signalled, the first read has passed its file check and does not hold the
    // reader lock yet, so the deletion below falls exactly in between.
    ASSERT_EQ(at_latch.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(db.delete_database_files());
    std::future<Result<std::optional<std::string>>> second;
    if (second_read) {
      second = std::async(std::launch::async, [&] {
        return db.with_reader([](Connection& c) { return get_state(c, "k"); });
      });
    }
    // The second read has been started but need not have finished, so either of the two may get to
    // recreate the file.
    release.set_value();
    auto v = first.get();
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_FALSE(*v);  // the fresh, empty database
    if (second_read) {
      auto w = second.get();
      ASSERT_TRUE(w) << w.error().display();
      EXPECT_FALSE(*w);
    }
  }
}

TEST(Db, ReadOfAnUnopenableFileCreatesNothing) {
  TempDir dir;
  // Something is there (a folder), so the read must not create a database.
  std::filesystem::create_directories(dir / "garmin.db");
  Db db(dir / "garmin.db");
  auto rows =
      db.with_reader([](Connection& c) { return query_sleep(c, DayRange{DayRange::All{}}); });
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind(), AppError::Kind::Database);
  // A failed read must not fall back to the writer: that is meant for a missing file, and here
  // something occupies the path.
  EXPECT_FALSE(db.writer_open());
  EXPECT_FALSE(db.reader_open());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "garmin.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "garmin.db-wal"));
}

TEST(Db, ReaderRefusesWrites) {
  TempDir dir;
  Db db(testing::create_sample_home_db(dir.path()));
  // The same call succeeds through with_writer, so the refusal comes from the connection and not
  // from the statement.
  Status s = db.with_reader([](Connection& c) { return set_state(c, "k", "v", "t"); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), AppError::Kind::Database);
  EXPECT_NE(s.error().message().find("readonly"), std::string::npos) << s.error().message();
}

TEST(Db, WriterStepsAreVisibleToTheReader) {
  TempDir dir;
  Db db(dir / "garmin.db");
  ASSERT_TRUE(db.with_writer([](Connection& c) { return set_state(c, "k", "v1", "t1"); }));
  auto v = db.with_reader([](Connection& c) { return get_state(c, "k"); });
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "v1");
}

TEST(Db, OpenFailureLeavesTheSlotEmptyAndIsRetried) {
  TempDir dir;
  // A regular file where the data folder should be makes the open fail.
  std::ofstream(dir / "blocker") << "x";
  Db db(dir / "blocker" / "garmin.db");
  auto first = db.with_writer([](Connection&) -> Status { return {}; });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), AppError::Kind::Database);
  EXPECT_NE(first.error().message().find("os error"), std::string::npos);
  EXPECT_FALSE(db.writer_open());
  std::filesystem::remove(dir / "blocker");
  // The failure was not remembered: with the blocker gone, the same object creates the missing
  // folder and opens the file.
  EXPECT_TRUE(db.with_writer([](Connection&) -> Status { return {}; }));
}

TEST(Db, DeleteDatabaseFiles) {
  // The extra files are given as suffixes to the main path, so "" is garmin.db itself. They hold a
  // single letter and no database, so deletion must work without opening them.
  struct Case {
    const char* name;
    bool create_db, open_connections;
    std::vector<const char*> extra_files;
  };
  const Case cases[] = {
      {"no files at all", false, false, {}},
      {"only garmin.db", false, false, {""}},
      {"open connections with wal and shm", true, true, {}},
      {"stale wal and shm without the main file", false, false, {"-wal", "-shm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Db db(dir / "garmin.db");
    std::string base = db.path().string();
    for (const char* suffix : c.extra_files) std::ofstream(base + suffix) << "x";
    if (c.create_db) {
      ASSERT_TRUE(db.with_writer([](Connection& c) { return set_state(c, "k", "v", "t"); }));
      ASSERT_TRUE(db.with_reader([](Connection& c) { return get_state(c, "k"); }));
      // Makes sure the row tests what it says: without a WAL file on disk, its removal would prove
      // nothing.
      ASSERT_TRUE(std::filesystem::exists(base + "-wal"));
    }
    ASSERT_TRUE(db.delete_database_files());
    EXPECT_FALSE(db.writer_open());
    EXPECT_FALSE(db.reader_open());
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_FALSE(std::filesystem::exists(base + suffix));
    // The next read starts a fresh empty database.
    auto v = db.with_reader([](Connection& c) { return get_state(c, "k"); });
    // The key stored before the deletion is gone, and the object is usable again without being
    // rebuilt.
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->has_value());
  }
}

TEST(Db, DeletionErrorStopsAndReports) {
  TempDir dir;
  Db db(dir / "garmin.db");
  std::ofstream(dir / "garmin.db") << "x";
  // A folder where the WAL file should be cannot be unlinked, even by root.
  std::filesystem::create_directories(dir / "garmin.db-wal" / "x");
  Status s = db.delete_database_files();
  ASSERT_FALSE(s);
  // EISDIR is what Linux reports for unlinking a folder. It arrives as a Database error with the
  // system text.
  EXPECT_EQ(s.error().display(), "Database error: " + os_error_text(EISDIR));
  EXPECT_FALSE(db.writer_open());
  // Removal stopped at the first error: the main file is still there.
  EXPECT_TRUE(std::filesystem::exists(dir / "garmin.db"));
}

TEST(OpenReadOnlyIfPresent, MissingFileTouchesNothing) {
  TempDir dir;
  auto path = dir / "no" / "such" / "garmin.db";
  // Absent is an outcome of its own, so a caller can tell a missing database from a broken one.
  // The missing parent folders are not created either.
  EXPECT_TRUE(std::holds_alternative<Absent>(open_read_only_if_present(path)));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(OpenReadOnlyIfPresent, UnopenableFileIsAnOpenFailure) {
  TempDir dir;
  std::filesystem::create_directory(dir / "garmin.db");  // a folder, not a database
  auto outcome = open_read_only_if_present(dir / "garmin.db");
  ASSERT_TRUE(std::holds_alternative<OpenFailed>(outcome));
  EXPECT_EQ(std::get<OpenFailed>(outcome).display.rfind("Database error: ", 0), 0u);
}

TEST(OpenReadOnlyIfPresent, ExistingFileOpensQueryOnly) {
  TempDir dir;
  auto path = testing::create_sample_home_db(dir.path());
  auto outcome = open_read_only_if_present(path);
  ASSERT_TRUE(std::holds_alternative<Connection>(outcome));
  Connection& c = std::get<Connection>(outcome);
  // The refused delete is followed by a count, which shows that the three rows are still there.
  EXPECT_FALSE(c.exec("DELETE FROM sleep"));
  auto rows = query_sleep(c, DayRange{DayRange::All{}});
  EXPECT_EQ(rows->size(), 3u);
}

TEST(OpenReadWrite, PathIsNeverTakenAsUri) {
  TempDir dir;
  auto old_cwd = std::filesystem::current_path();
  // The odd name has to be relative for a URI reading to be possible at all, so the process moves
  // into the temporary folder and goes back before that folder is removed.
  std::filesystem::current_path(dir.path());
  // With URI names, this would open an in-memory database and create nothing.
  auto c = open_read_write("file:garmin.db?mode=memory");
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_TRUE(std::filesystem::exists(dir / "file:garmin.db?mode=memory"));
  std::filesystem::current_path(old_cwd);
}

}  // namespace
}  // namespace korvane::db
