#include "sync/garmin_calls.h"

namespace korvane::sync {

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
  return services_.api->social_profile(*services_.session, *services_.tokens, *services_.auth,
                                       on_expired_, stop_);
}

Result<std::string> GarminCalls::profile_identity() {
  return services_.api->profile_identity(*services_.session, *services_.tokens, *services_.auth,
                                         on_expired_, stop_);
}

Result<std::optional<Json>> GarminCalls::get(const std::vector<std::string>& segments,
                                             const garmin::Pairs& query) {
  auto url = services_.api->url(segments, query);
  if (!url) return url.error();
  return services_.session->get(*services_.api, *services_.tokens, *services_.auth, *url,
                                on_expired_, stop_);
}

}  // namespace korvane::sync
