// GarminCalls: the run's way to Garmin. Every request goes through
// Session::get on a URL built by GarminApi::url, with the expiry callback
// that forgets the cached profile and emits "auth://expired". Owned by one
// run and used only on the run's thread; calls block for the request, its
// spacing and its retries, and end at once with `Cancelled` when `stop` is
// requested (the run was cancelled: a sign-out, or the application is
// stopping).
//
// Once the run has verified the account (pin_profile), every profile it
// sees and every reply it gets must belong to that account: after each
// reply the profile is checked again (from the cache, or fetched anew when a
// sign-out, an expiry or a sign-in dropped it), and a profile of another
// account is `AccountMismatch`, so the run never stores another account's
// data under the owner it verified.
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

  // `AccountMismatch` when pinned and the profile's id differs (or is
  // missing).
  Result<garmin::SocialProfile> social_profile();
  // The display name, from the profile cache; checked as social_profile.
  Result<std::string> profile_identity();
  // GET of the API path made of `segments` with `query`; none for an empty
  // reply. When pinned, the reply is returned only after the account check.
  Result<std::optional<Json>> get(const std::vector<std::string>& segments,
                                  const garmin::Pairs& query = {});

  // The profile id the run verified against the owner of the stored data.
  void pin_profile(int64_t profile_id) { pinned_id_ = profile_id; }

 private:
  const SyncServices& services_;
  std::stop_token stop_;
  garmin::ExpiryCallback on_expired_;
  std::optional<int64_t> pinned_id_;
};

}  // namespace korvane::sync
