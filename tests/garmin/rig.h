// A Garmin client wired to the HTTPS fake Garmin server: real libcurl
// client, KeychainTokenStore over an in-memory backend, fake clock and
// sleeper (no real waiting), and a counter of session-expiry callbacks.
#pragma once

#include <atomic>
#include <memory>

#include "fake_garmin/fake_clock.h"
#include "fake_garmin/fake_garmin.h"
#include "fake_garmin/memory_secret_backend.h"
#include "garmin/diauth.h"
#include "garmin/garmin_api.h"
#include "garmin/session.h"
#include "garmin/token_store.h"
#include "platform/curl_http_client.h"

namespace korvane::testing {

struct Rig {
  FakeGarmin fake;
  FakeTime time;
  garmin::GarminSettings settings = make_settings();
  std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();
  garmin::KeychainTokenStore store{backend};
  garmin::DiAuthClient auth{settings.di_base_url, make_http()};
  garmin::GarminApi api{settings, make_http()};
  garmin::Session session{time.clock};
  std::atomic<int> expired{0};
  garmin::ExpiryCallback on_expired = garmin::session_expired_callback(api, [this] { ++expired; });

  Rig() {
    fake.set_time_source([c = time.clock] { return c->monotonic_now(); });
  }

  garmin::GarminSettings make_settings() {
    garmin::GarminSettings s = fake.settings();
    s.clock = time.clock;
    s.sleeper = time.sleeper;
    return s;
  }
  std::shared_ptr<garmin::HttpClient> make_http() {
    return std::make_shared<platform::CurlHttpClient>(garmin::http_client_options(settings));
  }

  // Saves fresh fake-issued tokens expiring `seconds` after the clock's now.
  garmin::StoredTokens sign_in(int64_t seconds = 3600) {
    auto t = fake.issue_tokens(*garmin::add_seconds(time.clock->utc_now(), seconds));
    EXPECT_TRUE(store.save(t));
    return t;
  }

  Result<std::optional<Json>> get(const std::string& url) {
    return session.get(api, store, auth, url, on_expired);
  }
  std::string profile_url() { return *api.url({"userprofile-service", "socialProfile"}); }
};

}  // namespace korvane::testing
