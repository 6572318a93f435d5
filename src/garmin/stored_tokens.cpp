/*
 * Turns the sign-in summary into a JSON object that keeps its three keys, with null for an absent
 * expiry or client.
 */
#include "garmin/stored_tokens.h"

namespace korvane::garmin {

nlohmann::ordered_json AuthStatus::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["signed_in"] = signed_in;
  j["expires_at"] = expires_at ? nlohmann::ordered_json(format_instant(*expires_at)) : nullptr;
  j["client_id"] = client_id ? nlohmann::ordered_json(*client_id) : nullptr;
  return j;
}

}  // namespace korvane::garmin
