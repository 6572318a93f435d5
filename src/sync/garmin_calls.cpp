/*
 * Makes the API calls of one run with a shared stop token and expiry callback, and guards against
 * a change of account. Once a profile id is pinned, social_profile compares each profile with it,
 * and get repeats that check after its request before handing over the reply.
 */
#include "sync/garmin_calls.h"

namespace korvane::sync {

// The callback holds its own copy of the events pointer, and no exception from emit leaves it.
GarminCalls::GarminCalls(const SyncServices& services, std::stop_token stop)
    : services_(services),
      stop_(std::move(stop)),
      on_expired_(garmin::session_expired_callback(*services.api, [events = services.events] {
        try {
          events->emit(kAuthExpiredEvent, nullptr);
        } catch (...) {
          // An emit failure is ignored, as for the sync events.
        }
      })) {}

Result<garmin::SocialProfile> GarminCalls::social_profile() {
  auto profile = services_.api->social_profile(*services_.session, *services_.tokens,
                                               *services_.auth, on_expired_, stop_);
  // A profile without an id also differs from the pinned one and counts as a mismatch.
  if (profile && pinned_id_ && profile->profile_id != pinned_id_) {
    return AppError::account_mismatch();
  }
  return profile;
}

Result<std::string> GarminCalls::profile_identity() {
  auto profile = social_profile();
  if (!profile) return profile.error();
  return std::move(profile->display_name);
}

Result<std::optional<Json>> GarminCalls::get(const std::vector<std::string>& segments,
                                             const garmin::Pairs& query) {
  auto url = services_.api->url(segments, query);
  if (!url) return url.error();
  auto reply = services_.session->get(*services_.api, *services_.tokens, *services_.auth, *url,
                                      on_expired_, stop_);
  // Failed replies, and replies before pinning, are returned without the extra profile check.
  if (!reply || !pinned_id_) return reply;
  // The tokens may have changed hands while the request ran.
  if (auto profile = social_profile(); !profile) return profile.error();
  return reply;
}

}  // namespace korvane::sync
