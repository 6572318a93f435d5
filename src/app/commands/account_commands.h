// The account commands that read or renew the session: auth_status (the
// stored token summary), refresh_token (a forced refresh) and get_profile
// (the signed-in user's names). Each blocks (secret store, token service,
// Garmin Connect with its retry pauses), so the dispatch runs them off the
// main thread; any thread but the main one.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "db/result.h"
#include "garmin/garmin_api.h"

namespace korvane::app {

// {"signed_in", "expires_at", "client_id"}; expired tokens still count as
// signed in. `Keychain` from the token store.
Result<nlohmann::ordered_json> auth_status(AppContext& ctx);

// Refreshes the tokens whatever their expiry and answers the summary of the
// new set (not read back from the store). A refresh token that Garmin
// refuses ends the session (forget the profile, "auth://expired").
Result<nlohmann::ordered_json> refresh_token(AppContext& ctx);

struct ProfileSummary {
  std::string display_name;
  std::optional<std::string> full_name;
};

// {"display_name", "full_name"}; the profile id is not sent.
nlohmann::ordered_json to_json(const ProfileSummary& summary);

// The cached social profile while tokens exist, else one request for it.
Result<nlohmann::ordered_json> get_profile(AppContext& ctx);

}  // namespace korvane::app
