// SyncStack: the whole sync engine over real parts: a migrated garmin.db in a
// temporary folder, the libcurl client speaking HTTPS to the fake Garmin
// server, the real Session, GarminApi and DiAuthClient with zero request
// spacing and zero retry delays, a fixed clock (today 2026-03-01), tokens
// the fake issued, and a recording event sink.
#pragma once

#include <memory>

#include "fake_garmin/fake_clock.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/temp_dir.h"
#include "sync/sync_manager.h"
#include "sync_test_support.h"

namespace korvane::testing {

inline constexpr const char* kToday = "2026-03-01";

// The sync services over real parts for `settings` (whose spacing, retry
// delays, clock and sleeper are used as given), with garmin.db at `db_path`.
sync::SyncServices make_services(const garmin::GarminSettings& settings,
                                 std::shared_ptr<garmin::TokenStore> tokens,
                                 std::shared_ptr<sync::EventSink> events,
                                 const std::filesystem::path& db_path);

// `settings` with zero spacing and retry delays and `time`'s clock and
// sleeper (today kToday).
garmin::GarminSettings quick_settings(garmin::GarminSettings settings, const FakeTime& time);

struct SyncStack {
  SyncStack();
  ~SyncStack();

  // Fixture data for the whole window ending at kToday, with `activities`
  // activities (one a day, newest on kToday).
  void fill(int activities);

  // Starts a run and waits until it has finished; the finished payload.
  nlohmann::ordered_json run_to_end();
  // Waits (bounded) until the latest run has ended.
  void wait_idle();

  // Opens garmin.db for checks (a separate connection).
  db::Connection open();

  FakeGarmin fake;
  TempDir dir;
  FakeTime time;
  std::shared_ptr<FixedTokenStore> tokens;
  std::shared_ptr<RecordingSink> events;
  sync::SyncServices services;
  std::unique_ptr<sync::SyncManager> manager;
};

// COUNT(*) of `sql` on `c`.
int64_t scalar(db::Connection& c, const std::string& sql);

}  // namespace korvane::testing
