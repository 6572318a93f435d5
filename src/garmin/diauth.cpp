/*
 * Sends one token request to the DI OAuth2 service and turns the reply into StoredTokens or a
 * TokenRequestError. `request_token` posts a form, such as `service_ticket_form` or `refresh_form`
 * builds, and then splits on the status. A 2xx body goes through `parse_token_response` and then
 * `tokens_from_response`, which turns lifetimes into instants. For other statuses
 * `client_not_recognised` judges the whole body and `redact_error_body` makes the error text from
 * it. The current time is passed in as `now`, and no token or reply is kept between calls.
 */
#include "garmin/diauth.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json_depth.h"
#include "garmin/log.h"
#include "garmin/text.h"

namespace korvane::garmin {

namespace {

using Json = nlohmann::json;

const char kMalformed[] = "token response was malformed";
const char kNoExpiry[] = "token response had no usable expiry";
const char kBadLifetime[] = "token response had an invalid lifetime";
constexpr size_t kErrorScalars = 500;
// 9,223,372,036,854,775: the largest whole number of seconds whose count in milliseconds still
// fits int64_t.
constexpr int64_t kMaxLifetime = std::numeric_limits<int64_t>::max() / 1000;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr size_t kNoMatch = std::string::npos;

// Whether two bytes are equal ignoring ASCII letter case (a server may echo
// a secret lower-cased).
bool same_byte(int a, int b) {
  // Works on ints and changes only A to Z, so bytes from 0x80 up compare exactly and the locale
  // plays no part.
  auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return lower(a) == lower(b);
}

// Where a percent-encoding of secret[s..] that starts at text[t] ends, or
// kNoMatch. Each byte may be raw or "%XX" (hex in either case), a space also
// "+", so any encoder's output matches (one that leaves "/" raw as well as one
// that encodes every byte); letters match in either case.
size_t encoded_end(const std::string& text, size_t t, std::string_view secret, size_t s) {
  for (; s < secret.size(); ++s) {
    const auto b = static_cast<unsigned char>(secret[s]);
    const bool raw = t < text.size() && same_byte(static_cast<unsigned char>(text[t]), b);
    // The length test comes first, so text[t + 1] and text[t + 2] are read only when they exist.
    const bool escaped = t + 3 <= text.size() && text[t] == '%' && hex_value(text[t + 1]) >= 0 &&
                         hex_value(text[t + 2]) >= 0 &&
                         same_byte(hex_value(text[t + 1]) * 16 + hex_value(text[t + 2]), b);
    // Both hold only where the secret has "%" and the text "%25". With secret "%25" and text
    // "%25", the escaped reading uses up all three characters and then finds no "2", while the raw
    // reading matches to the end. The escaped reading goes first, so the longer match wins when
    // both succeed.
    if (raw && escaped) {  // a "%" written "%25": try both readings
      size_t end = encoded_end(text, t + 3, secret, s + 1);
      return end != kNoMatch ? end : encoded_end(text, t + 1, secret, s + 1);
    }
    if (escaped)
      t += 3;
    else if (raw || (b == ' ' && t < text.size() && text[t] == '+'))
      t += 1;
    else
      return kNoMatch;
  }
  return t;
}

// Replaces every percent-encoding of the non-empty `secret` in `text`, in any
// letter case, by "***".
std::string replace_encoded(const std::string& text, std::string_view secret) {
  // An empty secret would match at every position with end == i, and the loop below would never
  // advance.
  if (secret.empty()) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = encoded_end(text, i, secret, 0);
    if (end != kNoMatch) {
      out += "***";
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Replaces every occurrence of `pattern` in `text`, in any letter case, by
// "***".
std::string replace_all(const std::string& text, const std::string& pattern) {
  // std::search finds an empty pattern at once, so without this test `pos` would stand still and
  // the loop would not end.
  if (pattern.empty()) return text;
  auto same = [](char a, char b) {
    return same_byte(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
  };
  std::string out;
  auto pos = text.begin();
  while (true) {
    auto hit = std::search(pos, text.end(), pattern.begin(), pattern.end(), same);
    if (hit == text.end()) break;
    out.append(pos, hit);
    out += "***";
    // The search goes on behind the match in the input, not in `out`, so an inserted "***" is not
    // searched again, even if the pattern itself holds "*".
    pos = hit + static_cast<std::ptrdiff_t>(pattern.size());
  }
  out.append(pos, text.end());
  return out;
}

// The JSON string body (without quotes) of `text`, optionally ASCII-only.
std::string json_escaped(std::string_view text, bool ascii) {
  // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw on such a
  // secret.
  std::string quoted = Json(std::string(text)).dump(-1, ' ', ascii, Json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

// An optional signed 64-bit lifetime member; false when malformed.
bool read_lifetime(const Json& object, const char* name, std::optional<int64_t>* out) {
  auto it = object.find(name);
  // Missing and null both leave `out` untouched, so the lifetime stays unknown and the reply is
  // still valid.
  if (it == object.end() || it->is_null()) return true;
  // Unsigned is tested first because is_number_integer() is true for unsigned values too, and one
  // above the int64_t maximum would wrap to a negative number there. 3600.0 and "3600" are
  // refused; a negative integer passes here and is refused when the lifetime is applied.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    *out = static_cast<int64_t>(v);
    return true;
  }
  if (it->is_number_integer()) {
    *out = it->get<int64_t>();
    return true;
  }
  return false;
}

// The JWT "exp" of an access token as whole seconds.
std::optional<int64_t> jwt_expiry(std::string_view token) {
  size_t dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(dot + 1);
  // Without a second dot, find gives npos and the whole rest is taken as the payload.
  payload = payload.substr(0, payload.find('.'));
  auto bytes = base64url_decode(payload);
  if (!bytes) return std::nullopt;
  Json claims = Json::parse(*bytes, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  auto it = claims.find("exp");
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    // Clamped rather than wrapped; the caller's range check then refuses it as no usable expiry.
    return v > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  // Rounds down, so the expiry is never later than the claim: 1700000000.9 becomes 1700000000.
  double v = std::floor(it->get<double>());
  // The bound is 2^63, which a double holds exactly, unlike the int64_t maximum. Casting a double
  // outside the int64_t range is undefined, so both ends are clamped first.
  if (v >= 9223372036854775808.0) return kMax;
  if (v < -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(v);
}

}  // namespace

// The URL is not checked here; a bad one shows as an error from each `request_token` call.
DiAuthClient::DiAuthClient(std::string base_url, std::shared_ptr<HttpClient> http)
    : base_url_(std::move(base_url)), http_(std::move(http)) {}

TokenRequestResult DiAuthClient::request_token(
    std::string_view client_id, const Pairs& form, std::string_view secret,
    const std::optional<std::string>& fallback_refresh_token, UtcInstant now,
    std::stop_token stop) const {
  auto base = parse_url(base_url_);
  if (!base) return TokenRequestError{AppError::http("invalid DI base URL"), false};
  // Only scheme, user info, host and port are carried over: a path or query in the base URL is
  // dropped and the token path takes its place.
  std::string url = base->scheme + "://";
  if (base->userinfo) url += *base->userinfo + "@";
  url += base->host;
  if (base->port) url += fmt::format(":{}", *base->port);
  url += diauth::kTokenPath;

  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.push_back({"authorization", diauth::basic_authorization(client_id)});
  with_accept_json(request);
  request.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
  request.body = encode_pairs(form);

  auto sent = http_->send(request, stop);
  if (!sent) {
    const AppError& e = sent.error();
    // Cancelled keeps its kind, so a caller can tell a stop from a failure; other send errors
    // become `Http` with the same message.
    if (e.kind() == AppError::Kind::Cancelled) return TokenRequestError{e, false};
    return TokenRequestError{AppError::http(e.message()), false};
  }
  const uint16_t status = sent->status;
  module_logger(kLogDiauth)->debug("diauth: client id {} -> HTTP {}", client_id, status);
  // Converted once, up front, so that parsing, the client check and the redaction all see the same
  // text.
  const std::string body = lossy_utf8(sent->body);

  if (status >= 200 && status <= 299) {
    auto response = diauth::parse_token_response(body, fallback_refresh_token);
    // A 2xx reply that cannot be used leaves `not_recognised` false: the client identifier was
    // accepted, so another one is not called for.
    if (!response) return TokenRequestError{std::move(response).take_error(), false};
    auto tokens = diauth::tokens_from_response(*response, now, client_id);
    if (!tokens) return TokenRequestError{std::move(tokens).take_error(), false};
    return std::move(*tokens);
  }
  // Judged on the full body, because the redacted text may be cut in the middle of the JSON and no
  // longer parse.
  bool not_recognised = diauth::client_not_recognised(status, body);
  return TokenRequestError{AppError::garmin(status, diauth::redact_error_body(body, secret)),
                           not_recognised};
}

namespace diauth {

Pairs service_ticket_form(const GarminSettings& settings, std::string_view client_id,
                          std::string_view ticket) {
  auto api = parse_url(settings.api_base_url);
  // The host alone, without the port. The grant type is a URI used as a name: it is sent as a form
  // value, not requested.
  std::string api_host = api ? api->host : std::string();
  return Pairs{
      {"client_id", std::string(client_id)},
      {"service_ticket", std::string(ticket)},
      {"grant_type", "https://" + api_host + "/di-oauth2-service/oauth/grant/service_ticket"},
      {"service_url", "https://" + settings.connect_web_host + "/app"},
  };
}

Pairs refresh_form(std::string_view client_id, std::string_view refresh_token) {
  return Pairs{
      {"grant_type", "refresh_token"},
      {"client_id", std::string(client_id)},
      {"refresh_token", std::string(refresh_token)},
  };
}

std::string basic_authorization(std::string_view client_id) {
  // Basic credentials are "user:password"; the password is empty but the colon must stay. "abc"
  // gives "Basic YWJjOg==".
  return "Basic " + base64_encode(std::string(client_id) + ":");
}

bool client_not_recognised(uint16_t status, std::string_view body) {
  if (status != 400 && status != 401) return false;
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  auto it = j.find("error");
  if (it == j.end() || !it->is_string()) return false;
  const auto& error = it->get_ref<const std::string&>();
  // Exact, case-sensitive match. Other errors, such as "invalid_grant", concern the ticket or
  // token and not the client identifier, so they give false.
  return error == "invalid_client" || error == "unauthorized_client";
}

std::string redact_error_body(std::string_view body, std::string_view secret) {
  std::string text(body);
  if (!secret.empty()) {
    const std::string raw(secret);
    text = replace_all(text, raw);
    for (bool ascii : {false, true}) {
      std::string escaped = json_escaped(secret, ascii);
      text = replace_all(text, escaped);
      std::string slashes;  // some encoders also escape "/" as "\/"
      // "a/b" is searched as "a\/b" too.
      for (char c : escaped) slashes += c == '/' ? std::string("\\/") : std::string(1, c);
      text = replace_all(text, slashes);
    }
    // The form encoding, and any other percent-encoding.
    text = replace_encoded(text, secret);
  }
  // The cut must come last: done earlier, it could split a secret at the limit, and the remaining
  // part would no longer match.
  return first_scalars(text, kErrorScalars);
}

Result<TokenResponse> parse_token_response(
    std::string_view body, const std::optional<std::string>& fallback_refresh_token) {
  // Checked on the text, so a reply nested too deep is refused before a JSON tree is built from
  // it.
  if (!json_depth_within(body)) return AppError::http(kMalformed);
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return AppError::http(kMalformed);
  // Only a missing key is filled. A refresh token in the reply wins over the fallback, and a null
  // one is not replaced but refused below. This has to run before the find calls, or `refresh`
  // would miss the added member.
  if (fallback_refresh_token && !j.contains("refresh_token"))
    j["refresh_token"] = *fallback_refresh_token;
  auto access = j.find("access_token");
  auto refresh = j.find("refresh_token");
  if (access == j.end() || !access->is_string() || refresh == j.end() || !refresh->is_string())
    return AppError::http(kMalformed);
  TokenResponse r;
  r.access_token = access->get<std::string>();
  r.refresh_token = refresh->get<std::string>();
  if (!read_lifetime(j, "expires_in", &r.expires_in) ||
      !read_lifetime(j, "refresh_token_expires_in", &r.refresh_token_expires_in))
    return AppError::http(kMalformed);
  return r;
}

Result<StoredTokens> tokens_from_response(const TokenResponse& response, UtcInstant now,
                                          std::string_view client_id) {
  UtcInstant expires_at;
  // "expires_in" wins; the token's own "exp" is read only without it.
  if (response.expires_in) {
    auto t = add_lifetime(now, *response.expires_in);
    if (!t) return std::move(t).take_error();
    expires_at = *t;
  } else {
    auto exp = jwt_expiry(response.access_token);
    // The claim is an absolute time that does not pass through `add_lifetime`, so its range is
    // checked here.
    if (!exp || *exp < kMinInstantSeconds || *exp > kMaxInstantSeconds)
      return AppError::http(kNoExpiry);
    expires_at = UtcInstant{*exp, 0};
  }
  // Nothing reads the refresh expiry, so one that cannot be represented
  // (past the year 9999) is stored as unknown rather than refusing the
  // sign-in; a negative lifetime is still an invalid reply.
  std::optional<UtcInstant> refresh_expires_at;
  if (response.refresh_token_expires_in) {
    const int64_t lifetime = *response.refresh_token_expires_in;
    // `add_lifetime` gives the same error for negative and for too large lifetimes, so the
    // negative one has to be sorted out before its failure is taken as unknown.
    if (lifetime < 0) return AppError::http(kBadLifetime);
    if (auto t = add_lifetime(now, lifetime)) refresh_expires_at = *t;
  }
  return StoredTokens{response.access_token, response.refresh_token, std::string(client_id),
                      expires_at, refresh_expires_at};
}

Result<UtcInstant> add_lifetime(UtcInstant now, int64_t seconds) {
  // Bounding `seconds` first keeps the sum with any in-range `now` far below the int64_t maximum.
  // The year 9999 is the tighter limit in practice, and `add_seconds` checks it.
  if (seconds < 0 || seconds > kMaxLifetime) return AppError::http(kBadLifetime);
  auto t = add_seconds(now, seconds);
  if (!t) return AppError::http(kBadLifetime);
  return *t;
}

}  // namespace diauth

}  // namespace korvane::garmin
