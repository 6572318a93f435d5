// GarminApi: the client of the Garmin Connect JSON API. Builds request URLs
// from path segments and query pairs, performs authorised GETs whose attempt
// starts are at least the request spacing apart (300 ms) with retries after
// 429 and 5xx answers (2, 8 and 30 s), maps statuses to errors, and caches
// the user's social profile under a generation counter that sign-out, sign-in
// and session expiry raise. It knows nothing about tokens: every request of
// the application goes through Session::get, which picks the token.
//
// Threads: any thread may call; `get` and `social_profile` block (spacing
// waits, retry waits and the request; all end early with `Cancelled` when
// their stop token is triggered). The spacing mutex and the profile mutex are
// held only for short in-memory work, never across a request or a wait; a
// profile cache hit also loads the tokens under the profile mutex. Lock
// order: profile mutex, then the token store's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/result.h"
#include "garmin/http_client.h"
#include "garmin/session.h"
#include "garmin/settings.h"
#include "garmin/url.h"

namespace korvane::garmin {

class DiAuthClient;
class TokenStore;

// The user's Garmin social profile.
struct SocialProfile {
  std::string display_name;              // "displayName"
  std::optional<int64_t> profile_id;     // "profileId"
  std::optional<std::string> full_name;  // "fullName"

  bool operator==(const SocialProfile&) const = default;
};

// One completed GET.
struct ApiResponse {
  uint16_t status = 0;
  std::string body;  // invalid UTF-8 replaced by U+FFFD
};

class GarminApi {
 public:
  // Uses the settings' API base URL, request spacing, retry delays, clock
  // and sleeper; `http` is its own client.
  GarminApi(const GarminSettings& settings, std::shared_ptr<HttpClient> http);
  GarminApi(const GarminApi&) = delete;
  GarminApi& operator=(const GarminApi&) = delete;

  // `base_url` plus one encoded path segment per entry of `segments` and,
  // when `query` is not empty, "?" and the form-encoded pairs. An empty, "."
  // or ".." segment, a base that cannot take segments, or a result outside
  // the base (scheme, host, port; no user, password or fragment) gives `Http`
  // "invalid API path".
  static Result<std::string> build_url(std::string_view base_url,
                                       const std::vector<std::string>& segments,
                                       const Pairs& query = {});
  // The same on this client's base URL.
  Result<std::string> url(const std::vector<std::string>& segments, const Pairs& query = {}) const;

  // GET `url` with "authorization: Bearer <access_token>" and
  // "accept: application/json"; up to four attempts (429 and 5xx are
  // retried after the retry delays; the last answer is returned whatever
  // its status). Failures before a response (including a token that is not
  // a valid header value) are `Network` and not retried.
  Result<ApiResponse> get(const std::string& url, std::string_view access_token,
                          std::stop_token stop = {}) LOCKS_EXCLUDED(spacing_mu_);

  // 429: `RateLimited`; 2xx: none for 204 or a blank body, else the parsed
  // JSON (`Http` "response was malformed", also for a reply nested deeper
  // than kMaxJsonDepth levels); any other status: `Garmin` with
  // the status and its reason phrase ("request failed" without one).
  static Result<std::optional<nlohmann::ordered_json>> map_response(const ApiResponse& response);

  // The user's profile, from the cache (after checking that tokens still
  // exist: `NotSignedIn` otherwise) or from "/userprofile-service/socialProfile"
  // through `session`. `Cancelled` when forget_profile ran meanwhile.
  Result<SocialProfile> social_profile(Session& session, TokenStore& store, DiAuthClient& auth,
                                       const ExpiryCallback& on_expired, std::stop_token stop = {})
      LOCKS_EXCLUDED(profile_mu_);

  // The display name of `social_profile`.
  Result<std::string> profile_identity(Session& session, TokenStore& store, DiAuthClient& auth,
                                       const ExpiryCallback& on_expired, std::stop_token stop = {})
      LOCKS_EXCLUDED(profile_mu_);

  // Drops the cached profile and raises the generation.
  void forget_profile() LOCKS_EXCLUDED(profile_mu_);

  const std::string& base_url() const { return base_url_; }

 private:
  // Waits for this attempt's turn and records its start; false when stopped.
  bool wait_turn(std::stop_token stop) LOCKS_EXCLUDED(spacing_mu_);

  const std::string base_url_;
  const std::shared_ptr<HttpClient> http_;
  const std::shared_ptr<Clock> clock_;
  const std::shared_ptr<Sleeper> sleeper_;
  const std::chrono::milliseconds spacing_;
  const std::vector<std::chrono::milliseconds> retry_delays_;

  Mutex spacing_mu_;
  std::optional<std::chrono::steady_clock::time_point> last_start_ GUARDED_BY(spacing_mu_);

  Mutex profile_mu_;
  std::optional<SocialProfile> cached_profile_ GUARDED_BY(profile_mu_);
  uint64_t generation_ GUARDED_BY(profile_mu_) = 0;
};

// Reads a social-profile reply, or `Http` "profile response was malformed".
Result<SocialProfile> parse_social_profile(const nlohmann::ordered_json& value);

// The standard reason phrase of `status` ("Not Found"), empty when none.
std::string_view reason_phrase(uint16_t status);

}  // namespace korvane::garmin
