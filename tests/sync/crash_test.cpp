// Crash safety: a sync in a child process killed with SIGKILL at several
// points leaves an intact database in which every marked day has its rows,
// no rows lack their mark, every stored activity has its laps, and the next
// run completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "db/open.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/temp_dir.h"
#include "sync_stack.h"

// Runs syncs in child processes against a fake server that lives in this process, kills them at
// chosen requests and inspects the database file they leave. The fake's request log decides when
// to kill, so it is cleared before each child starts. The children share one database: a run
// continues from what the killed ones committed, and the last one is left to exit by itself.
extern char** environ;

namespace korvane::sync {
namespace {

using testing::scalar;

// Owns one child process. pid_ is set by the spawn and returns to 0 once waitpid has reaped the
// child, so the destructor does not signal a pid the system may have given to another process.
class Child {
 public:
  Child(testing::FakeGarmin& fake, const garmin::StoredTokens& t, const std::filesystem::path& db) {
    std::vector<std::string> args = {
        SYNC_CHILD_PATH, fake.base_url(), fake.ca_file(), db.string(),
        t.access_token,  t.refresh_token, t.client_id,    std::to_string(t.expires_at.seconds)};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard output to /dev/null, while its standard error still reaches the
    // test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) ADD_FAILURE() << "spawn failed: " << rc;
  }
  ~Child() {
    if (pid_ > 0) kill_now();
  }

  // Needs pid_ above 0, because kill() with pid 0 signals the caller's whole process group.
  // Waiting afterwards makes sure the child has let go of the database before it is opened here.
  void kill_now() {
    ::kill(pid_, SIGKILL);
    wait();
  }
  // The exit status, waiting at most `timeout`; -1 if it did not exit.
  int wait(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = 0;
        // A signal is reported as 128 plus its number, so a child ended by SIGKILL gives 137 and
        // cannot be mistaken for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      // Past the deadline the child is killed and polling goes on until it is reaped.
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
};

void expect_consistent(const std::filesystem::path& path, const std::string& where) {
  SCOPED_TRACE(where);
  auto opened = db::open_read_write(path);
  ASSERT_TRUE(opened) << opened.error().display();
  db::Connection& c = *opened;
  auto check = c.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->step().value());
  EXPECT_EQ(check->text(0).value(), "ok");
  for (std::string table : {"daily_summary", "sleep", "resting_hr", "hrv"}) {
    // The two queries check both directions. Together they show that a day's rows and its mark are
    // committed in one transaction; they rely on sample data for every day in the four tables.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM sync_days s WHERE NOT EXISTS (SELECT 1 FROM " +
                            table + " t WHERE t.day = s.day)"),
              0)
        << "a marked day without its " << table << " row";
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM " + table +
                            " t WHERE NOT EXISTS (SELECT 1 FROM sync_days s WHERE s.day = t.day)"),
              0)
        << table << " rows without their mark";
  }
  // Sample activities have three laps, so a smaller number would mean the activity was committed
  // apart from them.
  EXPECT_EQ(scalar(c,
                   "SELECT count(*) FROM activities a WHERE (SELECT count(*) FROM "
                   "activity_laps l WHERE l.activity_id = a.activity_id) != 3"),
            0)
      << "an activity without its laps";
}

TEST(CrashSafety, KilledRunsLeaveConsistentDataAndTheNextRunCompletes) {
  testing::FakeGarmin fake;
  fake.fill_sample_data("2025-03-02", testing::kToday, 60);
  testing::TempDir dir;
  const auto db_path = dir / "garmin.db";
  testing::FakeTime time;
  const auto tokens = fake.issue_tokens(garmin::add_seconds(time.clock->utc_now(), 86400).value());

  // Each kill lands when the fake has seen the n-th request to the path of
  // this child, plus a little more time to reach the transaction.
  struct Point {
    const char* path;
    size_t n;
    std::chrono::microseconds after;
  } points[] = {
      {"/hrv-service/hrv/*", 1, std::chrono::microseconds(0)},
      {"/hrv-service/hrv/*", 90, std::chrono::microseconds(300)},
      {"/hrv-service/hrv/*", 90, std::chrono::microseconds(700)},
      {"/hrv-service/hrv/*", 90, std::chrono::microseconds(1500)},
      {"/activity-service/activity/*", 10, std::chrono::microseconds(200)},
      {"/activity-service/activity/*", 20, std::chrono::microseconds(900)},
  };
  // The counts leave work for later children: about 1 + 3 x 90 = 271 of the 365 days are requested
  // before the activity points, which then take 10 and 20 of the 60 activities.
  for (const Point& p : points) {
    std::string where = std::string(p.path) + " #" + std::to_string(p.n);
    fake.clear_log();
    Child child(fake, tokens, db_path);
    EXPECT_TRUE(fake.wait_for_requests(p.path, p.n, std::chrono::seconds(30))) << where;
    std::this_thread::sleep_for(p.after);
    child.kill_now();
    expect_consistent(db_path, where);
  }

  fake.clear_log();
  Child last(fake, tokens, db_path);
  ASSERT_EQ(last.wait(), 0);
  expect_consistent(db_path, "after the last run");
  auto c = db::open_read_write(db_path);
  ASSERT_TRUE(c);
  // Exact totals also show that resuming duplicated nothing: 60 activities with three laps make
  // 180.
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM sync_days"), 365);
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM daily_summary"), 365);
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM activities"), 60);
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM activity_laps"), 180);
}

}  // namespace
}  // namespace korvane::sync
