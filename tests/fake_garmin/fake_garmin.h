// FakeGarmin: an HTTPS fake of Garmin's DI token service and Connect API on
// 127.0.0.1 (a random port), with a test CA and server certificate made when
// it starts. It serves, from fixture data that tests set:
//
//   POST /di-oauth2-service/oauth/token             ticket exchange and refresh
//   GET  /userprofile-service/socialProfile
//   GET  /userstats-service/wellness/daily/{dn}     ?fromDate&untilDate&metricId=60
//   GET  /usersummary-service/usersummary/daily/{dn}?calendarDate
//   GET  /wellness-service/wellness/dailySleepData/{dn}?date&nonSleepBufferMinutes=60
//   GET  /hrv-service/hrv/{day}
//   GET  /activitylist-service/activities/search/activities?start&limit
//   GET  /activity-service/activity/{id}/splits
//
// and the sign-in pages (text/html):
//
//   GET  /portal/sso/en-US/sign-in                  the sign-in form
//   POST /portal/sso/en-US/sign-in                  sets the session cookie,
//                                                   redirects with a ticket
//   GET  /app, /app/...                             the Connect web app
//
// API requests need "authorization: Bearer <token>" with a token the fake
// issued (else 401), and {dn} must be the profile's display name (else 403).
// A day without fixture data answers 204. Tests can script replies (statuses,
// bodies) per path, hold a request until released, and read the log of every
// request with its start time.
//
// Thread-safe: the server answers on its own threads while tests configure
// it from theirs. The destructor releases held requests and stops the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "garmin/settings.h"
#include "garmin/stored_tokens.h"

namespace korvane::testing {

using Json = nlohmann::ordered_json;

// A scripted answer.
struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers

  static FakeReply json(int status, const Json& body);
  static FakeReply text(int status, std::string body);
  static FakeReply html(int status, std::string body);
  static FakeReply empty(int status) { return text(status, ""); }
};

// One request as the fake received it.
struct RecordedRequest {
  uint64_t seq = 0;  // 0, 1, 2, ... in arrival order
  std::string method;
  std::string path;                            // as sent (percent-encoded)
  std::string query;                           // raw query text, without "?"
  std::map<std::string, std::string> params;   // decoded query pairs
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::chrono::steady_clock::time_point started;  // from the time source
  int status = 0;  // the answer's status (0 while still being handled)

  // The header's value, empty when absent.
  std::string header(std::string_view name) const;
  // The decoded pairs of an x-www-form-urlencoded body.
  std::map<std::string, std::string> form() const;
};

// A request held by `FakeGarmin::hold_next`.
class HeldRequest {
 public:
  // Waits until a matching request arrived and is being held.
  bool wait_until_held(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Lets it go on (idempotent); also done when the fake stops.
  void release();

 private:
  friend class FakeGarmin;
  struct State;
  std::shared_ptr<State> state_;
};

// Where the sign-in form's POST sends the browser. The ticket is fresh for
// each POST and accepted by the token service when it begins "ST-".
enum class SignInRedirect {
  Ticket,            // 302 to https://<web host>:<port>/app?ticket=ST-...
  BelowApp,          // 302 to .../app/modern/?ticket=ST-...
  TwoByteTicket,     // 302 to .../app?ticket=ST
  NotServiceTicket,  // 302 to .../app?ticket=TGT-...
  OtherHost,         // 302 to https://localhost:<port>/app?ticket=ST-...
  PlainHttp,         // 302 to http://<web host>:<port>/app?ticket=ST-...
  Twice,             // 200 page whose script navigates to two ticket URLs
  SeeOther,          // 303 to https://<web host>:<port>/app?ticket=ST-...
  ScriptAssign,      // 200 page whose script calls location.assign(ticket URL)
  ScriptReplace,     // 200 page whose script calls location.replace(ticket URL)
};

class FakeGarmin {
 public:
  FakeGarmin();
  ~FakeGarmin();
  FakeGarmin(const FakeGarmin&) = delete;
  FakeGarmin& operator=(const FakeGarmin&) = delete;

  // "https://127.0.0.1:<port>"; both services live here.
  std::string base_url() const;
  int port() const;
  // PEM file of the test CA that signed the server certificate.
  std::string ca_file() const;
  // The server certificate (PEM), for trusting this one host.
  std::string server_cert_pem() const;
  // Default settings pointed at this fake (base URLs, CA bundle).
  garmin::GarminSettings settings() const;
  // The same with the sign-in host "127.0.0.1:<port>" and the Connect web
  // host "127.0.0.1", so the sign-in pages and their redirects are this fake.
  garmin::GarminSettings sign_in_settings() const;

  // ---- Accounts and tokens ----
  // The profile served (default {"displayName":"runner","profileId":82345001,
  // "fullName":"Test Runner"}). Its displayName is the {dn} checked in paths.
  void set_profile(Json profile);
  // A fresh valid access/refresh token pair for `client_id`, ready to save.
  garmin::StoredTokens issue_tokens(
      garmin::UtcInstant expires_at,
      std::string client_id = "OZYNPQ_KRYENNW_ADWPPA_ULVMTSW_CG_5856C0");
  // A ticket the token service accepts once.
  void accept_service_ticket(std::string ticket);
  // Client ids the token service accepts (default: every one); others get
  // 401 {"error":"unauthorized_client"}.
  void set_accepted_client_ids(std::optional<std::vector<std::string>> ids);
  // The token service answers `client_id` with 401 {"error": error}
  // ("invalid_client", "unauthorized_client", ...).
  void reject_client_id(std::string client_id, std::string error);
  // Lifetimes put in token replies (null leaves the member out).
  void set_token_lifetimes(std::optional<int64_t> expires_in,
                           std::optional<int64_t> refresh_token_expires_in);
  // Whether a refresh issues a new refresh token and refuses the old one
  // (default true); false omits "refresh_token" from refresh replies.
  void set_rotate_refresh_tokens(bool rotate);
  // Every access token issued so far answers 401 from now on.
  void revoke_access_tokens();
  // Every refresh token issued so far is refused (401 invalid_grant).
  void revoke_refresh_tokens();
  // Whether API requests need a valid bearer token (default true).
  void set_check_authorization(bool check);

  // ---- Sign-in pages ----
  // The form (id "login-form", fields "username" and "password") shows
  // "session: present" when the request carries a session cookie that an
  // earlier POST set (persistent, a day), else "session: none". The page
  // loads no script; only the redirect pages of Twice, ScriptAssign and
  // ScriptReplace have one.
  void set_sign_in_redirect(SignInRedirect redirect);
  // The tickets the POSTs handed out, in order.
  std::vector<std::string> issued_tickets() const;

  // Also answers on a second port of 127.0.0.1, another origin of the same
  // site, with the same certificate and the same handling (scripts and the
  // log included; a request's "host" header tells the port). Started on the
  // first call; returns its port.
  int second_port();

  // ---- Fixture data (days are "YYYY-MM-DD") ----
  void set_daily_summary(const std::string& day, Json summary);
  void set_sleep(const std::string& day, Json sleep);
  void set_hrv(const std::string& day, Json hrv);
  // One element of WELLNESS_RESTING_HEART_RATE: {"value": v, "calendarDate": day}.
  void set_resting_hr(const std::string& day, std::optional<double> value);
  // The whole activity list, newest first, paged by start/limit.
  void set_activities(std::vector<Json> newest_first);
  // The splits reply of an activity (default for a listed activity:
  // {"activityId": id, "lapDTOs": []}; unknown ids answer 404).
  void set_splits(const std::string& activity_id, Json splits);
  // Sample data for every day in [from, to] and `activities` activities,
  // one a day from `to` backwards; returns the activities' ids.
  std::vector<std::string> fill_sample_data(const std::string& from, const std::string& to,
                                            int activities);

  // ---- Scripting ----
  // The next requests to `path` (no query; a trailing "*" matches a prefix)
  // get these replies in order, one each, before normal handling resumes.
  void script(std::string path, std::vector<FakeReply> replies);
  // Every request to `path` gets `reply` until clear_scripts.
  void script_always(std::string path, FakeReply reply);
  void clear_scripts();
  // The next request to `path` is logged, then held until released.
  HeldRequest hold_next(std::string path);

  // ---- Log ----
  std::vector<RecordedRequest> requests() const;
  // Requests whose path matches `path` (same rule as `script`).
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  size_t count(std::string_view path) const;
  // Waits until at least `n` requests matched `path`.
  bool wait_for_requests(std::string_view path, size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear_log();
  // Where request start times come from (default steady_clock::now); tests
  // with a fake clock pass its monotonic_now. The time is taken when the
  // request arrives, so with a fake clock it is exact only while requests
  // come one at a time (concurrent callers' sleeps move the clock meanwhile).
  void set_time_source(std::function<std::chrono::steady_clock::time_point()> now);

  // Paths of the served endpoints.
  static constexpr std::string_view kTokenPath = "/di-oauth2-service/oauth/token";
  static constexpr std::string_view kProfilePath = "/userprofile-service/socialProfile";
  static constexpr std::string_view kSignInPath = "/portal/sso/en-US/sign-in";
  static constexpr std::string_view kSessionCookie = "fake_sso_session";

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sample Garmin replies for one day or activity, in Garmin's shapes.
Json sample_daily_summary(const std::string& day, int seed = 0);
Json sample_sleep(const std::string& day, int seed = 0);
Json sample_hrv(const std::string& day, int seed = 0);
// An activity list entry starting at `start_local` ("YYYY-MM-DD HH:MM:SS",
// local time, one hour ahead of GMT).
Json sample_activity(int64_t activity_id, const std::string& start_local, int seed = 0);
Json sample_splits(int64_t activity_id, int laps, const std::string& start_gmt);

}  // namespace korvane::testing
