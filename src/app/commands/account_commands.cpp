/*
 * Turns the session's state into JSON replies by handing the context's token store, DI client and
 * session to the garmin layer. Errors pass through unchanged. The two commands that may contact
 * Garmin also hand over the session-expired callback, so a session that ends during the call is
 * announced from there.
 */
#include "app/commands/account_commands.h"

#include "app/shell_events.h"
#include "garmin/token_store.h"

namespace korvane::app {

Result<nlohmann::ordered_json> auth_status(AppContext& ctx) {
  Result<garmin::AuthStatus> status = garmin::tokens::load_auth_status(*ctx.tokens);
  if (!status) return std::move(status).take_error();
  return status->to_json();
}

Result<nlohmann::ordered_json> refresh_token(AppContext& ctx) {
  garmin::UtcInstant now = ctx.garmin.clock->utc_now();
  garmin::ExpiryCallback on_expired = on_session_expired(ctx);
  Result<garmin::StoredTokens> fresh = ctx.session->fresh_tokens(
      *ctx.tokens, *ctx.auth, garmin::RefreshMode::always(), now, on_expired);
  if (!fresh) return std::move(fresh).take_error();
  // Signed in is simply true: this point is reached only with a new token set in hand.
  garmin::AuthStatus status{true, fresh->expires_at, fresh->client_id};
  return status.to_json();
}

nlohmann::ordered_json to_json(const ProfileSummary& summary) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["display_name"] = summary.display_name;
  // The key is always present, with null for a missing name.
  j["full_name"] = summary.full_name ? nlohmann::ordered_json(*summary.full_name) : nullptr;
  return j;
}

Result<nlohmann::ordered_json> get_profile(AppContext& ctx) {
  garmin::ExpiryCallback on_expired = on_session_expired(ctx);
  Result<garmin::SocialProfile> profile =
      ctx.api->social_profile(*ctx.session, *ctx.tokens, *ctx.auth, on_expired);
  if (!profile) return std::move(profile).take_error();
  return to_json(ProfileSummary{profile->display_name, profile->full_name});
}

}  // namespace korvane::app
