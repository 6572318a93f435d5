// Session: decides which access token each Garmin Connect request uses. It
// loads the tokens, refreshes them when fewer than 300 seconds remain (or
// when asked), saves refreshed tokens, retries a request once after an HTTP
// 401, and ends the session when Garmin refuses the refresh token: it then
// remembers the refused token, clears the store and calls the expiry
// callback (which forgets the cached profile and tells the UI).
//
// Threads: any thread may call; calls block. The session lock serialises
// load-refresh-save, sign-in completion and sign-out (those take it through
// `lock`); it is held across the token request and the token-store calls but
// never across a Garmin Connect API request, so API requests of several
// threads run in parallel. Lock order: session lock, then the refused-token
// mutex; the expiry callback runs under the session lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/result.h"
#include "garmin/clock.h"
#include "garmin/stoppable_mutex.h"
#include "garmin/stored_tokens.h"
#include "garmin/token_store.h"

namespace korvane::garmin {

class DiAuthClient;
class GarminApi;

// Called when the session ends (refresh token refused). Every caller passes
// the one made by `session_expired_callback`.
using ExpiryCallback = std::function<void()>;

// Refresh the access token when fewer than this remains.
inline constexpr std::chrono::seconds kRefreshMargin{300};

// How `Session::fresh_tokens` decides to refresh.
struct RefreshMode {
  enum class Kind {
    IfExpiring,      // fewer than 300 s left (an expired token counts)
    Always,          // always
    IfStillCurrent,  // the stored access token is still `used`'s
  };
  Kind kind = Kind::IfExpiring;
  std::optional<StoredTokens> used;  // IfStillCurrent only

  static RefreshMode if_expiring() { return {Kind::IfExpiring, std::nullopt}; }
  static RefreshMode always() { return {Kind::Always, std::nullopt}; }
  static RefreshMode if_still_current(StoredTokens used) {
    return {Kind::IfStillCurrent, std::move(used)};
  }
};

class Session {
 public:
  using Lock = std::unique_lock<StoppableMutex>;

  // `clock` gives `now` for `get`.
  explicit Session(std::shared_ptr<Clock> clock = system_clock());
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Takes the session lock; `Cancelled` if `stop` is requested while waiting.
  // Sign-in completion holds it around the ticket exchange and the save,
  // sign-out around clearing the tokens.
  Result<Lock> lock(std::stop_token stop = {});

  // Usable tokens: loads them (none: `NotSignedIn`; a refused refresh token:
  // `NotSignedIn` without contacting Garmin), refreshes as `mode` says and
  // saves the new ones. A refresh refused with 400 or 401 ends the session
  // and returns that `Garmin` error; other failures keep the stored tokens.
  Result<StoredTokens> fresh_tokens(TokenStore& store, DiAuthClient& auth, const RefreshMode& mode,
                                    UtcInstant now, const ExpiryCallback& on_expired,
                                    std::stop_token stop = {});

  // One authorised GET of `url` (built with GarminApi::url): the reply's
  // JSON, none for 204 or a blank body, or an error. After a 401 it
  // refreshes (unless another thread already did) and retries once; a
  // second 401 ends the session and gives `NotSignedIn`.
  Result<std::optional<nlohmann::ordered_json>> get(GarminApi& api, TokenStore& store,
                                                    DiAuthClient& auth, const std::string& url,
                                                    const ExpiryCallback& on_expired,
                                                    std::stop_token stop = {});

  // Ends the session: remembers `refused_refresh_token`, clears the store
  // (a failure is logged, not returned) and calls `on_expired`. The caller
  // holds the session lock (`held`).
  void end(const Lock& held, TokenStore& store, const std::string& refused_refresh_token,
           const ExpiryCallback& on_expired);

 private:
  bool refused(const std::string& refresh_token) LOCKS_EXCLUDED(refused_mu_);

  const std::shared_ptr<Clock> clock_;
  StoppableMutex lock_;
  Mutex refused_mu_;
  std::optional<std::string> refused_refresh_token_ GUARDED_BY(refused_mu_);
};

// The expiry callback every caller supplies: `api.forget_profile()`, then
// `emit_expired()` (which emits "auth://expired" with a null payload to all
// windows; its failures are its own business). `api` must outlive it.
ExpiryCallback session_expired_callback(GarminApi& api, std::function<void()> emit_expired);

}  // namespace korvane::garmin
