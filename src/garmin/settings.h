// GarminSettings: every fixed value of the Garmin client that a test must be
// able to change: hosts and base URLs, the DI client identifiers, the CA
// bundle, the HTTP timeout, request spacing, retry delays, and the clock and
// sleeper. The defaults are the production values. Plain value; copied into
// the objects built from it, so changing it later has no effect on them.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "garmin/clock.h"

namespace korvane::garmin {

// The DI client identifiers, in the order the sign-in tries them (public
// identifiers, no secret).
inline constexpr std::array<std::string_view, 4> kClientIds = {
    "OZYNPQ_KRYENNW_ADWPPA_ULVMTSW_CG_5856C0",
    "NJKTJD_KQZLMKK_KTLROV_OPLEBZC_SH_0631A8",
    "RTPIOI_XXBACGL_VGDTKB_PQPUVPM_YD",
    "TWKSRX_USATXTU_XRJLSY_UPT_ID",
};

struct GarminSettings {
  // https base URL of the DI OAuth2 token service (empty path).
  std::string di_base_url = "https://diauth.garmin.com";
  // https base URL of the Garmin Connect API (empty path).
  std::string api_base_url = "https://connectapi.garmin.com";
  // Host of the Garmin Connect web app (the sign-in's service URL).
  std::string connect_web_host = "connect.garmin.com";
  // Host of Garmin's sign-in page.
  std::string sign_in_host = "sso.garmin.com";
  // The identifiers tried by the sign-in, in order.
  std::vector<std::string> client_ids{kClientIds.begin(), kClientIds.end()};
  // PEM file of the CAs to trust; empty means the system trust store.
  std::string ca_bundle_path;
  // Whole-request timeout of each HTTP client.
  std::chrono::milliseconds http_timeout{20000};
  // Minimum time between the starts of two API request attempts.
  std::chrono::milliseconds request_spacing{300};
  // Waits before the retries of a 429 or 5xx answer (one retry per entry).
  std::vector<std::chrono::milliseconds> retry_delays{
      std::chrono::seconds(2), std::chrono::seconds(8), std::chrono::seconds(30)};
  std::shared_ptr<Clock> clock = system_clock();
  std::shared_ptr<Sleeper> sleeper = system_sleeper();
};

}  // namespace korvane::garmin
