/*
 * Turns path segments into checked URLs, sends paced GETs with a bearer token, and maps the
 * answers to JSON or errors. A profile lookup builds its URL, hands this client to the session for
 * the request, and parses the value before caching it. The start time of the latest attempt has
 * one mutex, the cached profile and its generation another, and neither is held during a request,
 * so forget_profile need not wait for the network. A generation that changed during the request
 * makes the fetched profile unusable.
 */
#include "garmin/garmin_api.h"

#include <limits>

#include "base/json_depth.h"
#include "garmin/diauth.h"
#include "garmin/log.h"
#include "garmin/text.h"
#include "garmin/token_store.h"

namespace korvane::garmin {

namespace {

using Json = nlohmann::ordered_json;

const char kInvalidPath[] = "invalid API path";

// Empty or only JSON white space (space, tab, CR, LF).
bool blank(std::string_view body) {
  // An empty body never enters the loop and so counts as blank.
  for (char c : body)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// The first segment of a URL's path, for the log line.
std::string first_segment(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || parsed->path.empty() || parsed->path[0] != '/') return "";
  std::string_view path(parsed->path);
  path.remove_prefix(1);
  return std::string(path.substr(0, path.find('/')));
}

}  // namespace

GarminApi::GarminApi(const GarminSettings& settings, std::shared_ptr<HttpClient> http)
    : base_url_(settings.api_base_url),
      http_(std::move(http)),
      clock_(settings.clock),
      sleeper_(settings.sleeper),
      spacing_(settings.request_spacing),
      retry_delays_(settings.retry_delays) {}

Result<std::string> GarminApi::build_url(std::string_view base_url,
                                         const std::vector<std::string>& segments,
                                         const Pairs& query) {
  auto base = parse_url(base_url);
  // A query or fragment in the base would end up in front of the appended segments, so such a base
  // is refused.
  if (!base || base->path.empty() || base->path[0] != '/' || base->query || base->fragment)
    return AppError::http(kInvalidPath);
  std::string path = base->path;
  if (path.back() == '/') path.pop_back();
  for (const std::string& segment : segments) {
    // URL parsers resolve dot segments, so ".." could climb out of the base path, and an empty
    // segment would leave a double slash.
    if (segment.empty() || segment == "." || segment == "..") return AppError::http(kInvalidPath);
    path += '/';
    path += encode_path_segment(segment);
  }
  // A base path of "/" without segments was emptied above and gets its slash back.
  if (path.empty()) path = "/";
  std::string url = base->scheme + "://";
  if (base->userinfo) url += *base->userinfo + "@";
  url += base->host;
  if (base->port) url += ":" + std::to_string(*base->port);
  url += path;
  if (!query.empty()) url += "?" + encode_pairs(query);

  // The assembled text is parsed again to prove that it still names the base's scheme, host and
  // port. A base with user information is copied faithfully above and then refused here.
  auto result = parse_url(url);
  if (!result || result->scheme != base->scheme || result->host != base->host ||
      result->effective_port() != base->effective_port() || result->userinfo || result->fragment)
    return AppError::http(kInvalidPath);
  return url;
}

Result<std::string> GarminApi::url(const std::vector<std::string>& segments,
                                   const Pairs& query) const {
  return build_url(base_url_, segments, query);
}

bool GarminApi::wait_turn(std::stop_token stop) {
  while (true) {
    // The lock covers only the decision; the sleep happens outside it. With a spacing of 300 ms, a
    // last start at 1000 and now at 1100, the wait is 200 ms.
    std::chrono::steady_clock::duration wait;
    {
      MutexLock lk(spacing_mu_);
      auto now = clock_->monotonic_now();
      if (!last_start_ || now >= *last_start_ + spacing_) {
        // Testing and recording under one lock lets a single thread take the slot. A thread
        // stopped while waiting records nothing and so uses up no slot.
        last_start_ = now;
        return true;
      }
      wait = *last_start_ + spacing_ - now;
    }
    // After the sleep the loop tests again, because another waiter may have taken the slot
    // meanwhile; the loser then waits out a new spacing. Waiters are not served in order of
    // arrival.
    if (!sleeper_->sleep_for(wait, stop)) return false;
  }
}

Result<ApiResponse> GarminApi::get(const std::string& url, std::string_view access_token,
                                   std::stop_token stop) {
  // The token goes into the header unescaped, so a line break in it would otherwise split the
  // header. The check comes first and spends no turn.
  if (!valid_header_value(access_token))
    return AppError::network("the access token is not a valid header value");
  for (size_t attempt = 0;; ++attempt) {
    // Retries queue for a turn like first attempts, so the spacing also holds between them and
    // other threads' requests.
    if (!wait_turn(stop)) return AppError::cancelled();
    HttpRequest request;
    request.url = url;
    request.headers.push_back({"authorization", "Bearer " + std::string(access_token)});
    with_accept_json(request);
    // Logged when the status arrives, before the body is read; after the
    // send for a client that does not report the status early.
    bool logged = false;
    auto log_status = [&](uint16_t status) {
      logged = true;
      module_logger(kLogGarminApi)->debug("garmin GET {} -> {}", first_segment(url), status);
    };
    request.on_status = log_status;
    auto sent = http_->send(request, stop);
    // A failure without a response, cancellation included, ends the call here; only statuses lead
    // to a retry.
    if (!sent) return std::move(sent).take_error();
    if (!logged) log_status(sent->status);
    const uint16_t status = sent->status;
    const bool retryable = status == 429 || (status >= 500 && status <= 599);
    // With delays of 2, 8 and 30 s, attempts 0, 1 and 2 may sleep and attempt 3 returns its answer
    // even if it is a 503. An empty delay list means a single attempt.
    if (retryable && attempt < retry_delays_.size()) {
      if (!sleeper_->sleep_for(retry_delays_[attempt], stop)) return AppError::cancelled();
      continue;
    }
    return ApiResponse{status, lossy_utf8(sent->body)};
  }
}

Result<std::optional<Json>> GarminApi::map_response(const ApiResponse& response) {
  const uint16_t status = response.status;
  if (status == 429) return AppError::rate_limited();
  if (status >= 200 && status <= 299) {
    // Blank bodies must be caught before parsing, since they are not valid JSON. The empty
    // optional differs from the JSON text "null", which yields an optional holding a null value.
    if (status == 204 || blank(response.body)) return std::optional<Json>();
    // The depth is checked on the raw text, before a value tree is built from it.
    if (!json_depth_within(response.body)) return AppError::http("response was malformed");
    // The false argument turns parse exceptions off; bad text comes back as a discarded value
    // instead.
    Json value = Json::parse(response.body, nullptr, false);
    if (value.is_discarded()) return AppError::http("response was malformed");
    return std::optional<Json>(std::move(value));
  }
  // Everything outside 2xx and 429 lands here, redirects such as 302 included.
  std::string_view reason = reason_phrase(status);
  return AppError::garmin(status, reason.empty() ? "request failed" : std::string(reason));
}

Result<SocialProfile> GarminApi::social_profile(Session& session, TokenStore& store,
                                                DiAuthClient& auth,
                                                const ExpiryCallback& on_expired,
                                                std::stop_token stop) {
  uint64_t generation;
  {
    MutexLock lk(profile_mu_);
    if (cached_profile_) {
      SocialProfile copy = *cached_profile_;
      // A cached profile alone does not prove that the user is signed in, so a hit still needs
      // stored tokens. A load failure is returned as it is.
      auto tokens = store.load();
      if (!tokens) return std::move(tokens).take_error();
      if (!*tokens) return AppError::not_signed_in();
      return copy;
    }
    // Read under the same lock as the cache miss, so a forget_profile after this point shows as a
    // different number. The lock then ends, and two threads that both miss may both send a
    // request.
    generation = generation_;
  }
  // The qualifier is needed because the local variable hides the method of the same name.
  auto url = this->url({"userprofile-service", "socialProfile"});
  if (!url) return std::move(url).take_error();
  auto value = session.get(*this, store, auth, *url, on_expired, stop);
  if (!value) return std::move(value).take_error();
  if (!*value) return AppError::http("response was empty");
  auto profile = parse_social_profile(**value);
  if (!profile) return std::move(profile).take_error();

  MutexLock lk(profile_mu_);
  // If the generation was 4 before the request and is 5 now, the profile may belong to an earlier
  // sign-in; it is neither cached nor returned.
  if (generation_ != generation) return AppError::cancelled();
  // The cache takes its copy before the next line moves the profile out.
  cached_profile_ = *profile;
  return std::move(*profile);
}

Result<std::string> GarminApi::profile_identity(Session& session, TokenStore& store,
                                                DiAuthClient& auth,
                                                const ExpiryCallback& on_expired,
                                                std::stop_token stop) {
  auto profile = social_profile(session, store, auth, on_expired, stop);
  if (!profile) return std::move(profile).take_error();
  return std::move(profile->display_name);
}

void GarminApi::forget_profile() {
  MutexLock lk(profile_mu_);
  // Raised even when nothing is cached, because a request may be under way whose result must be
  // dropped.
  ++generation_;
  cached_profile_.reset();
}

Result<SocialProfile> parse_social_profile(const Json& value) {
  const AppError malformed = AppError::http("profile response was malformed");
  if (!value.is_object()) return malformed;
  SocialProfile p;
  auto name = value.find("displayName");
  if (name == value.end() || !name->is_string()) return malformed;
  p.display_name = name->get<std::string>();
  if (auto id = value.find("profileId"); id != value.end() && !id->is_null()) {
    // The unsigned test comes first because the library also reports unsigned values as integers.
    // A value of 9223372036854775808 does not fit int64_t and is refused rather than wrapped to a
    // negative number.
    if (id->is_number_unsigned()) {
      auto v = id->get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return malformed;
      p.profile_id = static_cast<int64_t>(v);
    } else if (id->is_number_integer()) {
      p.profile_id = id->get<int64_t>();
    } else {
      return malformed;
    }
  }
  // A missing or null name leaves the field unset; a value of another type rejects the whole
  // profile.
  if (auto full = value.find("fullName"); full != value.end() && !full->is_null()) {
    if (!full->is_string()) return malformed;
    p.full_name = full->get<std::string>();
  }
  return p;
}

// The views point at string literals and stay valid for the whole run. An unlisted status such as
// 599 gives an empty view, which map_response replaces with its own text.
std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace korvane::garmin
