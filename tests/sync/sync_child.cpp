// One sync run in a process of its own, for the crash-safety test: builds
// the sync engine against a fake Garmin server, runs a sync to its end and
// exits 0 when it succeeded. Arguments: base URL, CA file, database path,
// access token, refresh token, client id, access expiry (epoch seconds).
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json_text.h"
#include "sync_stack.h"

using namespace korvane;

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: sync_child URL CA DB ACCESS REFRESH CLIENT EXPIRES\n");
    return 2;
  }
  spdlog::set_level(spdlog::level::off);
  testing::FakeTime time;
  garmin::GarminSettings settings;
  settings.api_base_url = settings.di_base_url = argv[1];
  settings.ca_bundle_path = argv[2];
  settings = testing::quick_settings(settings, time);

  garmin::StoredTokens tokens;
  tokens.access_token = argv[4];
  tokens.refresh_token = argv[5];
  tokens.client_id = argv[6];
  tokens.expires_at = {std::strtoll(argv[7], nullptr, 10), 0};
  auto events = std::make_shared<testing::RecordingSink>();
  sync::SyncManager manager(testing::make_services(
      settings, std::make_shared<testing::FixedTokenStore>(tokens), events, argv[3]));

  auto started = manager.start();
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().display().c_str());
    return 1;
  }
  if (!events->wait_for(sync::kSyncFinishedEvent, 1, std::chrono::seconds(120))) return 3;
  manager.cancel_and_wait();  // the run has finished; wait for its thread's end
  auto payload = events->named(sync::kSyncFinishedEvent).front().payload;
  std::printf("%s\n", json_text(payload).c_str());
  return payload["ok"] == true ? 0 : 1;
}
