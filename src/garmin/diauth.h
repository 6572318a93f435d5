// DiAuthClient: the client of Garmin's DI OAuth2 token service. One call, a
// token request, in two forms: a service ticket exchanged for a first token
// set (sign-in) and a refresh token exchanged for new tokens (session). A
// reply becomes a complete StoredTokens; a failure an error whose text never
// holds the ticket or refresh token that was sent. No retries, no spacing,
// no token store.
//
// Immutable after construction; any thread may call `request_token`, which
// blocks for up to the HTTP client's timeout. Callers hold the session lock
// around it, so at most one token request is in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "db/app_error.h"
#include "db/result.h"
#include "garmin/http_client.h"
#include "garmin/instant.h"
#include "garmin/settings.h"
#include "garmin/stored_tokens.h"
#include "garmin/url.h"

namespace korvane::garmin {

// The successful reply of the token service.
struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::optional<int64_t> expires_in;                // seconds
  std::optional<int64_t> refresh_token_expires_in;  // seconds
};

// A failed token request. `not_recognised` is true only when Garmin rejected
// the client identifier itself (the sign-in then tries the next one).
struct TokenRequestError {
  AppError error;
  bool not_recognised = false;
};

// StoredTokens or TokenRequestError.
using TokenRequestResult = Result<StoredTokens, TokenRequestError>;

class DiAuthClient {
 public:
  // `base_url`: the https URL of the token host; `http` its own client.
  DiAuthClient(std::string base_url, std::shared_ptr<HttpClient> http);

  // POSTs `form` to "/di-oauth2-service/oauth/token" with Basic
  // authorisation for `client_id`. `secret` (the ticket or refresh token) is
  // replaced by "***" in error texts; `fallback_refresh_token` fills a reply
  // without "refresh_token" (refresh form only). The tokens' expiry is
  // computed from `now`. A triggered `stop` gives `Cancelled`.
  TokenRequestResult request_token(std::string_view client_id, const Pairs& form,
                                   std::string_view secret,
                                   const std::optional<std::string>& fallback_refresh_token,
                                   UtcInstant now, std::stop_token stop = {}) const;

  const std::string& base_url() const { return base_url_; }

 private:
  const std::string base_url_;
  const std::shared_ptr<HttpClient> http_;
};

namespace diauth {

inline constexpr std::string_view kTokenPath = "/di-oauth2-service/oauth/token";

// The service-ticket form: client_id, service_ticket, grant_type
// ("https://" + API host + "/di-oauth2-service/oauth/grant/service_ticket"),
// service_url ("https://" + Connect web host + "/app").
Pairs service_ticket_form(const GarminSettings& settings, std::string_view client_id,
                          std::string_view ticket);

// The refresh form: grant_type "refresh_token", client_id, refresh_token.
Pairs refresh_form(std::string_view client_id, std::string_view refresh_token);

// "Basic " + Base64(client_id + ":").
std::string basic_authorization(std::string_view client_id);

// Whether a reply rejects the client identifier: status 400 or 401 and a
// JSON object whose "error" is "invalid_client" or "unauthorized_client".
bool client_not_recognised(uint16_t status, std::string_view body);

// `body` with every occurrence of `secret`, of its JSON-escaped form and of
// any percent-encoding of it (each byte raw or "%XX" in either hex letter
// case, a space also "+"), in any ASCII letter case, replaced by "***", then
// cut to 500 Unicode scalar values. An empty secret replaces nothing.
std::string redact_error_body(std::string_view body, std::string_view secret);

// Reads a 2xx reply body (with the fallback refresh token applied), or
// `Http` "token response was malformed".
Result<TokenResponse> parse_token_response(
    std::string_view body, const std::optional<std::string>& fallback_refresh_token);

// The StoredTokens of a reply: expiry from "expires_in" or else the access
// token's JWT "exp"; refresh expiry from "refresh_token_expires_in" (none
// when that instant would lie past the year 9999).
Result<StoredTokens> tokens_from_response(const TokenResponse& response, UtcInstant now,
                                          std::string_view client_id);

// `now` plus 0 to 9,223,372,036,854,775 seconds, keeping `now`'s fraction,
// or `Http` "token response had an invalid lifetime" (also when the result
// leaves the years 0000 to 9999).
Result<UtcInstant> add_lifetime(UtcInstant now, int64_t seconds);

}  // namespace diauth

}  // namespace korvane::garmin
