// Closing the window while a sync runs: the exit event stops the sync
// manager, the process ends without waiting for the run, and every day the
// run had committed is in garmin.db afterwards.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app_process.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/local_day.h"
#include "fixtures/temp_dir.h"
#include "garmin/instant.h"
#include "garmin/token_store.h"
#include "platform/libsecret_backend.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Signs in by saving tokens in the keyring, starts the app against a fake Garmin server with about
// a year of sample days, and reads the database file the app leaves in a temporary home. The
// tokens must be saved before the app starts, and the days are counted only once the process has
// exited. The count is -1 when the database cannot be opened or queried, which fails the lower
// bound at the end.
int64_t count_days(const std::filesystem::path& db) {
  sqlite3* c = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT count(*) FROM sync_days", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(c);
  return n;
}

TEST(DesktopExit, ClosingTheWindowStopsARunningSyncAndKeepsCommittedDays) {
  FakeGarmin fake;
  fake.fill_sample_data(local_day(370), local_day(0), 3);
  garmin::KeychainTokenStore store(std::make_shared<platform::LibsecretBackend>());
  auto saved =
      store.save(fake.issue_tokens(garmin::add_seconds(garmin::system_utc_now(), 86400).value()));
  ASSERT_TRUE(saved) << saved.error().display();

  TempDir home;
  AppProcess app(AppStart{.home = home.path(),
                          .args = {"--scripted", "--di", fake.base_url(), "--api", fake.base_url(),
                                   "--ca", fake.ca_file(), "--spacing-ms", "40"},
                          .uid_without_home = std::nullopt,
                          .program = {}});
  ASSERT_TRUE(app.wait_event("loaded", 30s)) << app.output();
  // Both listeners are in place before the sync starts, so no early progress event is missed. The
  // loop gives up after 2000 waits of 10 ms, about 20 s.
  auto done = app.js(
      "window.done = 0; window.finished = false;"
      "await window.__KORVANE__.listen('sync://progress', p => {"
      "  if (p.phase === 'days') window.done = p.done; });"
      "await window.__KORVANE__.listen('sync://finished', () => { window.finished = true; });"
      "await window.__KORVANE__.invoke('test_sync_start');"
      "for (let i = 0; i < 2000 && window.done < 5; ++i) await new Promise(r => setTimeout(r, 10));"
      "return [window.done, window.finished];");
  ASSERT_TRUE(done.is_array()) << done.dump() << app.output();
  ASSERT_GE(done[0].get<int>(), 5) << app.output();
  // The run must still be going here, or the close below would test nothing.
  ASSERT_EQ(done[1], false);

  const auto closed_at = std::chrono::steady_clock::now();
  app.request({{"close", true}}, 10s);
  // The wait is longer than the 8 s limit below, so a slow exit still gets measured.
  EXPECT_EQ(app.wait_exit(20s), 0) << app.output();
  // Far sooner than the rest of the run would take (hundreds of days at
  // 40 ms per request).
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 8s);

  const auto db = home / ".local/share/app.korvane.desktop/garmin.db";
  // More days may be committed between the page's last reading and the close, so this is a lower
  // bound. The next check shows the run was cut short.
  EXPECT_GE(count_days(db), done[0].get<int64_t>());
  EXPECT_LT(count_days(db), 360);
  EXPECT_NE(app.output().find("Korvane exits"), std::string::npos);
  ASSERT_TRUE(store.clear());
}

}  // namespace
}  // namespace korvane::testing
