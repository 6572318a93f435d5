/*
 * Chooses the access token for each authorised request, renews it when needed and ends the session
 * once it is refused. A request enters through get, which takes tokens from fresh_tokens, sends
 * the request without the session lock, and goes round once more after a 401. Both fresh_tokens
 * and the last step of get read the store again under the session lock, so they act on what
 * another thread may have saved meanwhile. The refused refresh token has its own mutex, taken
 * inside the session lock.
 */
#include "garmin/session.h"

#include "garmin/diauth.h"
#include "garmin/garmin_api.h"
#include "garmin/log.h"

namespace korvane::garmin {

namespace {

// Whether fewer than the refresh margin remains of `tokens` at `now`.
bool expiring(const StoredTokens& tokens, UtcInstant now) {
  // A threshold that cannot be computed counts as expiring. With the 300-second margin, a token
  // that expires at 12:05:00 is kept at 12:00:00, because equal is not less, and refreshed at
  // 12:00:01.
  auto threshold = add_seconds(now, kRefreshMargin.count());
  return !threshold || tokens.expires_at < *threshold;
}

}  // namespace

Session::Session(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

Result<Session::Lock> Session::lock(std::stop_token stop) {
  if (!lock_.lock(stop)) return AppError::cancelled();
  // The mutex is already taken above, so the wrapper only adopts it and releases it later; locking
  // again here would wait on itself.
  return Result<Lock>(Lock(lock_, std::adopt_lock));
}

bool Session::refused(const std::string& refresh_token) {
  MutexLock lk(refused_mu_);
  return refused_refresh_token_ && *refused_refresh_token_ == refresh_token;
}

Result<StoredTokens> Session::fresh_tokens(TokenStore& store, DiAuthClient& auth,
                                           const RefreshMode& mode, UtcInstant now,
                                           const ExpiryCallback& on_expired, std::stop_token stop) {
  auto held = lock(stop);
  if (!held) return std::move(held).take_error();
  auto loaded = store.load();
  if (!loaded) return std::move(loaded).take_error();
  if (!*loaded) return AppError::not_signed_in();
  StoredTokens tokens = std::move(**loaded);
  // The store can still hold a refused token when clearing it failed, so the check follows the
  // load. A new sign-in with another refresh token passes.
  if (refused(tokens.refresh_token)) return AppError::not_signed_in();

  bool refresh = false;
  switch (mode.kind) {
    case RefreshMode::Kind::IfExpiring: refresh = expiring(tokens, now); break;
    case RefreshMode::Kind::Always: refresh = true; break;
    case RefreshMode::Kind::IfStillCurrent:
      // If another thread refreshed while this one waited for the lock, the stored access token
      // differs and is returned without a second token request.
      refresh = mode.used && mode.used->access_token == tokens.access_token;
      break;
  }
  if (!refresh) return tokens;

  auto result = auth.request_token(tokens.client_id,
                                   diauth::refresh_form(tokens.client_id, tokens.refresh_token),
                                   tokens.refresh_token, tokens.refresh_token, now, stop);
  if (result) {
    if (Status s = store.save(result.value()); !s) return std::move(s).take_error();
    return std::move(result.value());
  }
  const AppError& error = result.error().error;
  if (error.kind() == AppError::Kind::Garmin && (error.status() == 400 || error.status() == 401))
    end(*held, store, tokens.refresh_token, on_expired);
  return error;
}

Result<std::optional<nlohmann::ordered_json>> Session::get(GarminApi& api, TokenStore& store,
                                                           DiAuthClient& auth,
                                                           const std::string& url,
                                                           const ExpiryCallback& on_expired,
                                                           std::stop_token stop) {
  auto first =
      fresh_tokens(store, auth, RefreshMode::if_expiring(), clock_->utc_now(), on_expired, stop);
  if (!first) return std::move(first).take_error();
  auto response = api.get(url, first->access_token, stop);
  if (!response) return std::move(response).take_error();
  if (response->status != 401) return GarminApi::map_response(*response);

  auto second = fresh_tokens(store, auth, RefreshMode::if_still_current(*first), clock_->utc_now(),
                             on_expired, stop);
  if (!second) return std::move(second).take_error();
  response = api.get(url, second->access_token, stop);
  if (!response) return std::move(response).take_error();
  if (response->status != 401) return GarminApi::map_response(*response);

  // Refused twice: end the session unless another thread already ended or
  // refreshed it.
  auto held = lock(stop);
  if (!held) return std::move(held).take_error();
  auto loaded = store.load();
  if (!loaded) {
    module_logger(kLogSession)
        ->warn("session: could not read tokens to end the session: {}",
               loaded.error().kind_string());
  } else if (*loaded) {
    // Refers into the local `loaded`, so it stays valid while end clears the store.
    const std::string& refresh = (*loaded)->refresh_token;
    // An already refused token means the callback has run for it, and a different one belongs to a
    // newer token set that must survive.
    if (!refused(refresh) && refresh == second->refresh_token)
      end(*held, store, refresh, on_expired);
  }
  return AppError::not_signed_in();
}

void Session::end(const Lock& held, TokenStore& store, const std::string& refused_refresh_token,
                  const ExpiryCallback& on_expired) {
  (void)held;
  {
    // Recorded before the store is cleared, so fresh_tokens refuses the token even if clearing
    // fails. The callback below must not take the session lock, since the caller still holds it.
    MutexLock lk(refused_mu_);
    refused_refresh_token_ = refused_refresh_token;
  }
  if (Status s = store.clear(); !s)
    module_logger(kLogSession)
        ->warn("session: could not clear expired tokens: {}", s.error().kind_string());
  if (on_expired) on_expired();
}

ExpiryCallback session_expired_callback(GarminApi& api, std::function<void()> emit_expired) {
  return [&api, emit = std::move(emit_expired)] {
    api.forget_profile();
    if (emit) emit();
  };
}

}  // namespace korvane::garmin
