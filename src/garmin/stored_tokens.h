// StoredTokens, the token set kept by the token store, and AuthStatus, the
// summary of it that leaves the Garmin client (no token text). Plain values;
// copied freely between threads. Never log or display a StoredTokens.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "garmin/instant.h"

namespace korvane::garmin {

struct StoredTokens {
  std::string access_token;                      // bearer credential for the Connect API
  std::string refresh_token;                     // OAuth2 refresh token
  std::string client_id;                         // DI client identifier both were issued under
  UtcInstant expires_at;                         // when the access token expires
  std::optional<UtcInstant> refresh_expires_at;  // when the refresh token does, if known

  bool operator==(const StoredTokens&) const = default;
};

struct AuthStatus {
  bool signed_in = false;
  std::optional<UtcInstant> expires_at;
  std::optional<std::string> client_id;

  bool operator==(const AuthStatus&) const = default;

  // {"signed_in", "expires_at" (instant text or null), "client_id" (or null)}.
  nlohmann::ordered_json to_json() const;
};

}  // namespace korvane::garmin
