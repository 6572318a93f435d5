/*
 * Builds a SyncManager on a real database and real HTTP clients, then runs it for tests against
 * the fake server. Settings pass through quick_settings before make_services, which copies their
 * clock and sleeper into the services. A test typically fills the fake server, calls run_to_end,
 * which waits on the recording sink and then for the manager to go idle, and checks the stored
 * rows through open and scalar.
 */
#include "sync_stack.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/open.h"
#include "platform/curl_http_client.h"

namespace korvane::testing {

sync::SyncServices make_services(const garmin::GarminSettings& settings,
                                 std::shared_ptr<garmin::TokenStore> tokens,
                                 std::shared_ptr<sync::EventSink> events,
                                 const std::filesystem::path& db_path) {
  auto options = garmin::http_client_options(settings);
  sync::SyncServices services;
  services.db = std::make_shared<db::Db>(db_path);
  services.tokens = std::move(tokens);
  services.auth = std::make_shared<garmin::DiAuthClient>(
      settings.di_base_url, std::make_shared<platform::CurlHttpClient>(options));
  services.api = std::make_shared<garmin::GarminApi>(
      settings, std::make_shared<platform::CurlHttpClient>(options));
  services.session = std::make_shared<garmin::Session>(settings.clock);
  services.events = std::move(events);
  services.clock = settings.clock;
  services.sleeper = settings.sleeper;
  return services;
}

garmin::GarminSettings quick_settings(garmin::GarminSettings settings, const FakeTime& time) {
  settings.request_spacing = std::chrono::milliseconds(0);
  // Three zero delays, not an empty list, keep the retry steps in place while removing the
  // waiting.
  settings.retry_delays.assign(3, std::chrono::milliseconds(0));
  settings.clock = time.clock;
  settings.sleeper = time.sleeper;
  // The clock is held by pointer, so this moves the caller's own FakeTime to kToday although it is
  // passed as const.
  time.clock->set_today(db::parse_day(kToday).value());
  return settings;
}

SyncStack::SyncStack() {
  garmin::GarminSettings settings = quick_settings(fake.settings(), time);
  // The tokens expire 86400 seconds, one day, after the fake clock's now, so quick_settings must
  // have set that clock first.
  tokens = std::make_shared<FixedTokenStore>(
      fake.issue_tokens(garmin::add_seconds(time.clock->utc_now(), 86400).value()));
  events = std::make_shared<RecordingSink>();
  services = make_services(settings, tokens, events, dir / "garmin.db");
  manager = std::make_unique<sync::SyncManager>(services);
}

// The manager goes first, while the fake server, the folder and the sink it works with still
// exist.
SyncStack::~SyncStack() { manager.reset(); }

void SyncStack::fill(int activities) { fake.fill_sample_data("2025-03-02", kToday, activities); }

nlohmann::ordered_json SyncStack::run_to_end() {
  // Counting earlier finishes lets one stack run several times: after one finished run, the next
  // waits for the second event instead of returning on the first.
  const size_t before = events->count(sync::kSyncFinishedEvent);
  auto started = manager->start();
  EXPECT_TRUE(started) << (started ? "" : started.error().display());
  EXPECT_TRUE(events->wait_for(sync::kSyncFinishedEvent, before + 1));
  // The finished event can arrive while the run's thread is still ending, so a caller that starts
  // again at once needs this wait too.
  wait_idle();
  auto finished = events->named(sync::kSyncFinishedEvent);
  return finished.empty() ? nlohmann::ordered_json() : finished.back().payload;
}

void SyncStack::wait_idle() {
  // The limit is 2000 polls of 5 ms, about 10 seconds, after which the check below fails instead
  // of hanging.
  for (int i = 0; i < 2000 && manager->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(manager->is_running());
}

db::Connection SyncStack::open() {
  auto c = db::open_read_write(dir / "garmin.db");
  if (!c) {
    ADD_FAILURE() << c.error().display();
    std::abort();
  }
  return std::move(c).value();
}

// Returns -1 when the statement cannot be prepared, the step fails or there is no row; a NULL in
// the first column reads as 0.
int64_t scalar(db::Connection& c, const std::string& sql) {
  auto stmt = c.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << stmt.error().display();
    return -1;
  }
  auto row = stmt->step();
  if (!row || !*row) return -1;
  return stmt->optional_int(0).value().value_or(0);
}

}  // namespace korvane::testing
