// GarminCalls: the run's way to Garmin. Every request goes through
// Session::get on a URL built by GarminApi::url, with the expiry callback
// that forgets the cached profile and emits "auth://expired". Owned by one
// run and used only on the run's thread; calls block for the request, its
// spacing and its retries, and end early with `Cancelled` once `stop` is
// requested (the application is stopping). The run's cancel flag does not
// reach here: a request in flight completes and the run checks the flag
// before its next day, page or activity.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "db/result.h"
#include "garmin/url.h"
#include "sync/convert.h"
#include "sync/services.h"

namespace korvane::sync {

class GarminCalls {
 public:
  GarminCalls(const SyncServices& services, std::stop_token stop);

  Result<garmin::SocialProfile> social_profile();
  // The display name, from the profile cache.
  Result<std::string> profile_identity();
  // GET of the API path made of `segments` with `query`; none for an empty
  // reply.
  Result<std::optional<Json>> get(const std::vector<std::string>& segments,
                                  const garmin::Pairs& query = {});

 private:
  const SyncServices& services_;
  std::stop_token stop_;
  garmin::ExpiryCallback on_expired_;
};

}  // namespace korvane::sync
