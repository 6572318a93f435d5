/*
 * Runs an in-process HTTPS server on loopback that imitates the token, sign-in and data endpoints
 * a Garmin client talks to, and builds sample replies for it. A request goes through handle(),
 * which logs it and may block it on a hold, and then answer(), which prefers one-shot scripts,
 * then standing replies, then the built-in endpoints. Those endpoints share the token, ticket and
 * data state that the test changes through the setters, all under one mutex in Impl. That mutex is
 * not recursive, so the code releases it before calling a function that takes it. The destructor
 * must free blocked requests before it stops the servers.
 */
#include "fake_garmin/fake_garmin.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "db/dates.h"
#include "fake_garmin/test_ca.h"
#include "garmin/url.h"

namespace korvane::testing {

namespace {

using std::chrono::steady_clock;

// A trailing '*' makes the pattern a prefix: "/app*" matches "/app/modern" and also "/apple", and
// "*" alone matches every path. Without it the whole path must be equal.
bool path_matches(std::string_view pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return path.substr(0, pattern.size()) == pattern;
  }
  return pattern == path;
}

// Keeps empty pieces, so the result has at least one element: "a//b" gives "a", "", "b", and empty
// text gives one empty string. Callers drop the empties where they matter.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Decodes only complete two-digit hex escapes. A malformed or cut-off one such as "%4" or "%zz" is
// copied through unchanged, and '+' stays '+', since this is for path segments and not for forms.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The range test comes first so that both digits exist before they are read; in "%2F", i is 0
    // and 0 + 2 < 3 holds.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on '&' and '=' before decoding, so an escaped separator inside a value stays part of that
// value.
std::map<std::string, std::string> decode_pairs(std::string_view text) {
  std::map<std::string, std::string> out;
  for (const std::string& piece : split(text, '&')) {
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string name = garmin::form_decode(piece.substr(0, eq));
    // A piece without '=' becomes a name with an empty value, so it can't be told apart from
    // "name=".
    std::string value = eq == std::string::npos ? "" : garmin::form_decode(piece.substr(eq + 1));
    // emplace() does not overwrite, so the first of several pairs with the same name wins.
    out.emplace(std::move(name), std::move(value));
  }
  return out;
}

std::string base64(std::string_view data) {
  // Four characters per started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock also writes. Four bytes of input need 4 * ((4 + 2) / 3) = 8 characters, so the
  // buffer is 9 and the returned 8 trims it.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool is_day(const std::string& text) { return db::parse_day(text).ok(); }

// For days written in test code: a bad one ends the process with a message. Days that come from a
// request go through is_day() instead and lead to a 400.
db::Date day_of(const std::string& text) {
  auto d = db::parse_day(text);
  if (!d) {
    std::fprintf(stderr, "FakeGarmin: bad day %s\n", text.c_str());
    std::abort();
  }
  return *d;
}

std::chrono::sys_days sys_day_of(const std::string& text) { return day_of(text); }

std::string format_sys_seconds(std::chrono::sys_seconds t, char sep) {
  // floor() and not a truncating cast, so a time before 1970 still falls on its own day and the
  // rest stays between 0 and 24 hours.
  auto day = std::chrono::floor<std::chrono::days>(t);
  std::chrono::hh_mm_ss hms(t - day);
  return fmt::format("{}{}{:02}:{:02}:{:02}", db::format_day(db::Date(day)), sep,
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::optional<std::chrono::sys_seconds> parse_date_time(const std::string& text) {
  // "YYYY-MM-DD HH:MM:SS" or with "T".
  if (text.size() < 19) return std::nullopt;
  // Characters 0 to 9 are the day and the time starts at index 11. The separator at index 10 is
  // not looked at, and text after the seconds is ignored.
  auto day = db::parse_day(text.substr(0, 10));
  if (!day) return std::nullopt;
  int h = 0, m = 0, s = 0;
  if (std::sscanf(text.c_str() + 11, "%2d:%2d:%2d", &h, &m, &s) != 3) return std::nullopt;
  return std::chrono::sys_days(*day) + std::chrono::hours(h) + std::chrono::minutes(m) +
         std::chrono::seconds(s);
}

// Serves every GET and POST of `server` on a free loopback port with
// `handler`, `threads` at a time, from `thread`; the port. One request per
// connection: no idle keep-alive connection delays stop().
int serve_on(httplib::SSLServer& server, size_t threads, httplib::Server::Handler handler,
             std::thread& thread) {
  // A held request occupies its worker until it is released, so `threads` also limits how many
  // requests can be held while others are still answered.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_keep_alive_max_count(1);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.Get(".*", handler);
  server.Post(".*", handler);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "FakeGarmin: bind failed\n");
    std::abort();
  }
  // The thread keeps a reference to the server, so the server must outlive it: stop the server,
  // join the thread, and only then destroy the server.
  thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it.
  for (int i = 0; i < 10000 && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

}  // namespace

// ---- FakeReply, RecordedRequest ----

FakeReply FakeReply::json(int status, const Json& body) {
  return FakeReply{status, body.dump(), "application/json", {}};
}

FakeReply FakeReply::html(int status, std::string body) {
  return FakeReply{status, std::move(body), "text/html; charset=utf-8", {}};
}

// Sends the body exactly as given but labelled as JSON, so a test can serve text that does not
// parse as JSON.
FakeReply FakeReply::text(int status, std::string body) {
  return FakeReply{status, std::move(body), "application/json", {}};
}

// Names are stored in lower case by handle(), so `name` must be lower case too. A missing header
// and an empty one both give "".
std::string RecordedRequest::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

// Decodes the body whatever its content type; token_endpoint() checks the type itself.
std::map<std::string, std::string> RecordedRequest::form() const { return decode_pairs(body); }

// ---- HeldRequest ----

struct HeldRequest::State {
  // Guards `held` and `released`. `path` is set before the state is shared and is not changed
  // afterwards. The state is owned jointly by the test's handle, the server's lists and the worker
  // that is blocked on it.
  std::mutex mu;
  std::condition_variable cv;
  std::string path;
  bool held = false;
  bool released = false;
};

// Returns false on timeout. `held` is never reset, so once a request has been caught this returns
// true at once, even after release().
bool HeldRequest::wait_until_held(std::chrono::milliseconds timeout) {
  std::unique_lock lk(state_->mu);
  return state_->cv.wait_for(lk, timeout, [&] { return state_->held; });
}

// May be called before the request arrives: the hold still catches the request, but the wait in
// handle() finds `released` already set and goes straight on.
void HeldRequest::release() {
  {
    std::lock_guard lk(state_->mu);
    state_->released = true;
  }
  state_->cv.notify_all();
}

// ---- FakeGarmin ----

struct FakeGarmin::Impl {
  TestCa ca;
  std::string ca_path;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  // Guards the creation of the second server and its port. It is separate from `mu` because the
  // workers of the first server need `mu` while the second one starts.
  std::mutex second_mu;
  std::unique_ptr<httplib::SSLServer> second;  // second_port
  std::thread second_thread;
  int second_port = 0;

  // Guards the fields below. Where a hold's own mutex is needed as well, `mu` is taken first, as
  // in the destructor; handle() lets go of `mu` before it locks a hold.
  mutable std::mutex mu;
  mutable std::condition_variable log_cv;
  Json profile =
      Json{{"displayName", "runner"}, {"profileId", 82345001}, {"fullName", "Test Runner"}};
  std::set<std::string> access_tokens, refresh_tokens, tickets;
  // No value means that every client id is accepted, while an empty set refuses them all.
  std::optional<std::set<std::string>> accepted_clients;
  // Client id to the error word sent with the 401. It is consulted before accepted_clients.
  std::map<std::string, std::string> rejected_clients;
  SignInRedirect sign_in_redirect = SignInRedirect::Ticket;
  std::vector<std::string> issued_tickets;
  std::set<std::string> sessions;
  // When a lifetime has no value, its field is left out of the token reply. The lifetimes are only
  // reported: access tokens stay usable until they are revoked.
  std::optional<int64_t> expires_in = 3600;
  std::optional<int64_t> refresh_expires_in = 7775999;
  bool rotate = true;
  bool check_auth = true;
  // One counter numbers tokens, tickets and sessions alike, so the numbers within one kind may
  // have gaps.
  uint64_t next_token = 1;
  std::map<std::string, Json> summaries, sleeps, hrvs, resting;
  std::vector<Json> activities;
  std::map<std::string, Json> splits;
  std::list<std::pair<std::string, std::vector<FakeReply>>> scripts;  // consumed in order
  std::list<std::pair<std::string, FakeReply>> always;
  // A hold leaves this list when it catches a request, but stays in all_holds so that the
  // destructor can still release it.
  std::list<std::shared_ptr<HeldRequest::State>> pending_holds;
  std::vector<std::shared_ptr<HeldRequest::State>> all_holds;
  std::vector<RecordedRequest> log;
  // Called with `mu` held, so a replacement must not call back into the FakeGarmin methods that
  // lock it.
  std::function<steady_clock::time_point()> now = [] { return steady_clock::now(); };

  void handle(const httplib::Request& req, httplib::Response& res);
  void answer(RecordedRequest& r, httplib::Response& res);
  FakeReply token_endpoint(const RecordedRequest& r);
  FakeReply sign_in_page(const RecordedRequest& r);
  FakeReply sign_in_post();
  FakeReply api(const RecordedRequest& r, const std::vector<std::string>& segs);
  Json new_token_reply(bool with_refresh);
};

FakeGarmin::FakeGarmin() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart and the counter keeps several instances
  // within one process apart, so none overwrites or deletes another's CA file.
  s.ca_path = (std::filesystem::temp_directory_path() /
               fmt::format("korvane-fake-garmin-ca-{}-{}.pem", ::getpid(), counter++))
                  .string();
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // client can be given its path.
  std::ofstream(s.ca_path) << s.ca.ca_pem();
  s.server = std::make_unique<httplib::SSLServer>(s.ca.server_cert(), s.ca.server_key());
  if (!s.server->is_valid()) {
    std::fprintf(stderr, "FakeGarmin: TLS server setup failed\n");
    std::abort();
  }
  s.port = serve_on(
      *s.server, 24,
      [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); },
      s.thread);
}

FakeGarmin::~FakeGarmin() {
  {
    std::lock_guard lk(impl_->mu);
    // Must come before stop() and join(): a worker blocked in a hold would never finish, and the
    // join would wait forever. Holds that have not caught a request are released too, so one that
    // arrives late passes through.
    for (auto& h : impl_->all_holds) {
      std::lock_guard hl(h->mu);
      h->released = true;
      h->cv.notify_all();
    }
  }
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->second) impl_->second->stop();
  if (impl_->second_thread.joinable()) impl_->second_thread.join();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(impl_->ca_path, ec);
}

// Starts a second server on first use and returns the same port afterwards. Both servers run the
// same handler on the same Impl, so tokens, scripts, holds and the log are shared and only the
// port differs.
int FakeGarmin::second_port() {
  Impl& s = *impl_;
  // Held until the server is up, so two threads calling at once get one server and one port.
  std::lock_guard lk(s.second_mu);
  if (s.second) return s.second_port;
  s.second = std::make_unique<httplib::SSLServer>(s.ca.server_cert(), s.ca.server_key());
  s.second_port = serve_on(
      *s.second, 8,
      [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); },
      s.second_thread);
  return s.second_port;
}

std::string FakeGarmin::base_url() const {
  return fmt::format("https://127.0.0.1:{}", impl_->port);
}
int FakeGarmin::port() const { return impl_->port; }
std::string FakeGarmin::ca_file() const { return impl_->ca_path; }
std::string FakeGarmin::server_cert_pem() const { return impl_->ca.server_pem(); }

// Token and data requests both go to this one server, and the CA file lets the client verify its
// certificate.
garmin::GarminSettings FakeGarmin::settings() const {
  garmin::GarminSettings s;
  s.di_base_url = base_url();
  s.api_base_url = base_url();
  s.ca_bundle_path = ca_file();
  return s;
}

// sign_in_host carries the port but connect_web_host is the bare address.
// SignInRedirect::OtherHost sends the browser to "localhost" instead, which differs from that
// host.
garmin::GarminSettings FakeGarmin::sign_in_settings() const {
  garmin::GarminSettings s = settings();
  s.sign_in_host = fmt::format("127.0.0.1:{}", impl_->port);
  s.connect_web_host = "127.0.0.1";
  return s;
}

void FakeGarmin::set_profile(Json profile) {
  std::lock_guard lk(impl_->mu);
  impl_->profile = std::move(profile);
}

// Registers both tokens so that the server accepts them. expires_at and client_id are only put
// into the returned value: the server does not remember them, so an access token that is past
// expires_at still works here until it is revoked.
garmin::StoredTokens FakeGarmin::issue_tokens(garmin::UtcInstant expires_at,
                                              std::string client_id) {
  std::lock_guard lk(impl_->mu);
  uint64_t n = impl_->next_token++;
  garmin::StoredTokens t;
  t.access_token = fmt::format("fake-access-{}", n);
  t.refresh_token = fmt::format("fake-refresh-{}", n);
  t.client_id = std::move(client_id);
  t.expires_at = expires_at;
  impl_->access_tokens.insert(t.access_token);
  impl_->refresh_tokens.insert(t.refresh_token);
  return t;
}

// A ticket works for one exchange, since token_endpoint() removes it when it hands out tokens.
void FakeGarmin::accept_service_ticket(std::string ticket) {
  std::lock_guard lk(impl_->mu);
  impl_->tickets.insert(std::move(ticket));
}

void FakeGarmin::set_accepted_client_ids(std::optional<std::vector<std::string>> ids) {
  std::lock_guard lk(impl_->mu);
  if (ids)
    impl_->accepted_clients = std::set<std::string>(ids->begin(), ids->end());
  else
    impl_->accepted_clients.reset();
}

void FakeGarmin::reject_client_id(std::string client_id, std::string error) {
  std::lock_guard lk(impl_->mu);
  impl_->rejected_clients[std::move(client_id)] = std::move(error);
}

void FakeGarmin::set_sign_in_redirect(SignInRedirect redirect) {
  std::lock_guard lk(impl_->mu);
  impl_->sign_in_redirect = redirect;
}

std::vector<std::string> FakeGarmin::issued_tickets() const {
  std::lock_guard lk(impl_->mu);
  return impl_->issued_tickets;
}

void FakeGarmin::set_token_lifetimes(std::optional<int64_t> expires_in,
                                     std::optional<int64_t> refresh_token_expires_in) {
  std::lock_guard lk(impl_->mu);
  impl_->expires_in = expires_in;
  impl_->refresh_expires_in = refresh_token_expires_in;
}

void FakeGarmin::set_rotate_refresh_tokens(bool rotate) {
  std::lock_guard lk(impl_->mu);
  impl_->rotate = rotate;
}

// Makes data requests with the earlier tokens fail with 401. Refresh tokens are kept, so a client
// can still recover by refreshing.
void FakeGarmin::revoke_access_tokens() {
  std::lock_guard lk(impl_->mu);
  impl_->access_tokens.clear();
}

void FakeGarmin::revoke_refresh_tokens() {
  std::lock_guard lk(impl_->mu);
  impl_->refresh_tokens.clear();
}

void FakeGarmin::set_check_authorization(bool check) {
  std::lock_guard lk(impl_->mu);
  impl_->check_auth = check;
}

void FakeGarmin::set_daily_summary(const std::string& day, Json summary) {
  std::lock_guard lk(impl_->mu);
  impl_->summaries[day] = std::move(summary);
}

void FakeGarmin::set_sleep(const std::string& day, Json sleep) {
  std::lock_guard lk(impl_->mu);
  impl_->sleeps[day] = std::move(sleep);
}

void FakeGarmin::set_hrv(const std::string& day, Json hrv) {
  std::lock_guard lk(impl_->mu);
  impl_->hrvs[day] = std::move(hrv);
}

// Without a value the day is still listed, with a null value. That differs from a day never set,
// which is missing from the list altogether.
void FakeGarmin::set_resting_hr(const std::string& day, std::optional<double> value) {
  Json element = Json::object();
  element["value"] = value ? Json(*value) : Json(nullptr);
  element["calendarDate"] = day;
  std::lock_guard lk(impl_->mu);
  impl_->resting[day] = std::move(element);
}

// Stored in the given order and not sorted; the search endpoint pages through it by index, so the
// caller must pass the newest first.
void FakeGarmin::set_activities(std::vector<Json> newest_first) {
  std::lock_guard lk(impl_->mu);
  impl_->activities = std::move(newest_first);
}

void FakeGarmin::set_splits(const std::string& activity_id, Json splits) {
  std::lock_guard lk(impl_->mu);
  impl_->splits[activity_id] = std::move(splits);
}

// Goes through the public setters, which each lock `mu`, so it must not be called with `mu` held,
// and a request served meanwhile may see only part of the data. If `from` is after `to`, no daily
// data is stored, but the activities still are.
std::vector<std::string> FakeGarmin::fill_sample_data(const std::string& from,
                                                      const std::string& to, int activities) {
  std::chrono::sys_days first = sys_day_of(from), last = sys_day_of(to);
  int seed = 0;
  for (auto d = first; d <= last; d += std::chrono::days(1), ++seed) {
    std::string day = db::format_day(db::Date(d));
    set_daily_summary(day, sample_daily_summary(day, seed));
    set_sleep(day, sample_sleep(day, seed));
    set_hrv(day, sample_hrv(day, seed));
    // The same formula as restingHeartRate in sample_daily_summary(), so both endpoints report the
    // same value for a day: seed 8 gives 51 in both.
    set_resting_hr(day, 50 + seed % 7);
  }
  std::vector<Json> list;
  std::vector<std::string> ids;
  for (int i = 0; i < activities; ++i) {
    // Counts back from the last day, one activity a day, so more activities than days reach back
    // before `from`.
    std::string day = db::format_day(db::Date(last - std::chrono::days(i)));
    // Ids fall as the activities get older: with three activities the last day gets 21000000003
    // and the day two before it 21000000001.
    int64_t id = 21000000000 + (activities - i);
    list.push_back(sample_activity(id, day + " 07:30:00", i));
    // The splits take a GMT start, so 07:30 local becomes 06:30, the one-hour offset that
    // sample_activity() uses.
    set_splits(std::to_string(id), sample_splits(id, 3, day + "T06:30:00"));
    ids.push_back(std::to_string(id));
  }
  set_activities(std::move(list));
  return ids;
}

// Each reply is used once, in order. Scripts that match the same path are used up in the order
// they were added, and after that the standing or built-in reply applies again.
void FakeGarmin::script(std::string path, std::vector<FakeReply> replies) {
  std::lock_guard lk(impl_->mu);
  impl_->scripts.emplace_back(std::move(path), std::move(replies));
}

// The first match wins, so a second standing reply for the same path has no effect until
// clear_scripts().
void FakeGarmin::script_always(std::string path, FakeReply reply) {
  std::lock_guard lk(impl_->mu);
  impl_->always.emplace_back(std::move(path), std::move(reply));
}

void FakeGarmin::clear_scripts() {
  std::lock_guard lk(impl_->mu);
  impl_->scripts.clear();
  impl_->always.clear();
}

// Catches one request. Two holds on the same path catch two successive requests, in the order the
// holds were made.
HeldRequest FakeGarmin::hold_next(std::string path) {
  HeldRequest h;
  h.state_ = std::make_shared<HeldRequest::State>();
  h.state_->path = std::move(path);
  std::lock_guard lk(impl_->mu);
  impl_->pending_holds.push_back(h.state_);
  impl_->all_holds.push_back(h.state_);
  return h;
}

std::vector<RecordedRequest> FakeGarmin::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->log;
}

std::vector<RecordedRequest> FakeGarmin::requests_to(std::string_view path) const {
  std::lock_guard lk(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (path_matches(path, r.path)) out.push_back(r);
  return out;
}

// Takes the lock through requests_to(), which is why the wait in wait_for_requests() counts by
// itself: its predicate already runs with `mu` held.
size_t FakeGarmin::count(std::string_view path) const { return requests_to(path).size(); }

// Counts requests from the moment they arrive, held ones included, so it can return before a reply
// has been chosen and the status recorded. Returns false on timeout.
bool FakeGarmin::wait_for_requests(std::string_view path, size_t n,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lk(impl_->mu);
  return impl_->log_cv.wait_for(lk, timeout, [&] {
    size_t c = 0;
    for (const auto& r : impl_->log)
      if (path_matches(path, r.path)) ++c;
    return c >= n;
  });
}

void FakeGarmin::clear_log() {
  std::lock_guard lk(impl_->mu);
  impl_->log.clear();
}

// Affects only the `started` time in the log; token lifetimes don't depend on it.
void FakeGarmin::set_time_source(std::function<steady_clock::time_point()> now) {
  std::lock_guard lk(impl_->mu);
  impl_->now = std::move(now);
}

// ---- Request handling ----

void FakeGarmin::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest r;
  // The raw target is used, so the logged path and the patterns matched against it keep their
  // percent escapes.
  size_t q = req.target.find('?');
  r.path = req.target.substr(0, q);
  r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  r.params = decode_pairs(r.query);
  r.method = req.method;
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // When a header is repeated, the value seen last is kept.
    r.headers[lower] = value;
  }
  r.body = req.body;
  size_t index;
  std::shared_ptr<HeldRequest::State> hold;
  {
    std::lock_guard lk(mu);
    // Time and sequence number are taken under the same lock as the append, so the log order is
    // the order of both.
    r.started = now();
    r.seq = log.size();
    index = log.size();
    log.push_back(r);
    for (auto it = pending_holds.begin(); it != pending_holds.end(); ++it) {
      if (path_matches((*it)->path, r.path)) {
        // The shared pointer is copied before erase() destroys the list's own, and the loop must
        // stop there because erase() invalidates the iterator.
        hold = *it;
        pending_holds.erase(it);
        break;
      }
    }
  }
  log_cv.notify_all();
  // Waits without `mu`, so other requests and the test's setters carry on meanwhile.
  if (hold) {
    std::unique_lock hl(hold->mu);
    hold->held = true;
    hold->cv.notify_all();
    hold->cv.wait(hl, [&] { return hold->released; });
  }
  // The reply is chosen after the hold ends, so whatever the test changed during the hold, such as
  // revoked tokens or a new script, decides the answer.
  answer(r, res);
  {
    std::lock_guard lk(mu);
    if (index < log.size() && log[index].seq == r.seq) log[index].status = res.status;
  }
  log_cv.notify_all();
}

void FakeGarmin::Impl::answer(RecordedRequest& r, httplib::Response& res) {
  std::optional<FakeReply> reply;
  {
    std::lock_guard lk(mu);
    // A scripted reply goes out before the method or the authorization is looked at and changes no
    // token or ticket state, so a scripted token reply registers no tokens.
    for (auto it = scripts.begin(); it != scripts.end() && !reply; ++it) {
      if (!path_matches(it->first, r.path) || it->second.empty()) continue;
      reply = it->second.front();
      it->second.erase(it->second.begin());
      // A used-up script is removed; the break right after it keeps the loop from touching the
      // invalid iterator.
      if (it->second.empty()) scripts.erase(it);
      break;
    }
    if (!reply) {
      for (const auto& [path, rep] : always)
        if (path_matches(path, r.path)) {
          reply = rep;
          break;
        }
    }
  }
  if (!reply) {
    std::vector<std::string> segs;
    // Split first and decode afterwards, so an escaped "%2F" stays inside its segment. Empty
    // segments are dropped, so "/a//b/" gives "a" and "b".
    for (const std::string& s : split(r.path, '/'))
      if (!s.empty()) segs.push_back(percent_decode(s));
    if (r.method == "POST" && r.path == kTokenPath)
      reply = token_endpoint(r);
    else if (r.path == kSignInPath && r.method == "POST")
      reply = sign_in_post();
    else if (r.path == kSignInPath && r.method == "GET")
      reply = sign_in_page(r);
    else if (r.method == "GET" && (r.path == "/app" || r.path.rfind("/app/", 0) == 0))
      reply = FakeReply::html(200, "<!doctype html><title>Garmin Connect</title><p>Connect</p>");
    else if (r.method == "GET")
      reply = api(r, segs);
    else
      reply = FakeReply::empty(405);
  }
  res.status = reply->status;
  for (const auto& [name, value] : reply->headers) res.set_header(name, value);
  // These two statuses carry no body in HTTP, so neither content nor a content type is set for
  // them.
  if (reply->status != 204 && reply->status != 304)
    res.set_content(reply->body, reply->content_type.c_str());
}

// The caller must hold `mu`. Without with_refresh the refresh token is left out, but
// refresh_token_expires_in is still sent if it is set.
Json FakeGarmin::Impl::new_token_reply(bool with_refresh) {
  uint64_t n = next_token++;
  std::string access = fmt::format("fake-access-{}", n);
  access_tokens.insert(access);
  Json j = Json::object();
  j["scope"] = "CONNECT_READ CONNECT_WRITE";
  j["jti"] = fmt::format("jti-{}", n);
  j["token_type"] = "Bearer";
  j["access_token"] = access;
  if (with_refresh) {
    std::string refresh = fmt::format("fake-refresh-{}", n);
    refresh_tokens.insert(refresh);
    j["refresh_token"] = refresh;
  }
  if (expires_in) j["expires_in"] = *expires_in;
  if (refresh_expires_in) j["refresh_token_expires_in"] = *refresh_expires_in;
  return j;
}

// Checks in a fixed order: Basic credentials, content type, rejected ids, accepted ids, then the
// grant. A client id that is both rejected and accepted therefore gets its chosen error.
FakeReply FakeGarmin::Impl::token_endpoint(const RecordedRequest& r) {
  std::map<std::string, std::string> form = r.form();
  const std::string client_id = form.count("client_id") ? form["client_id"] : "";
  // The credentials must be the form's own client_id with an empty password: for client "abc", the
  // base64 of "abc:".
  if (r.header("authorization") != "Basic " + base64(client_id + ":"))
    return FakeReply::json(401, {{"error", "invalid_client"}});
  // A prefix test, so a parameter such as "; charset=utf-8" may follow.
  if (r.header("content-type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return FakeReply::json(400, {{"error", "invalid_request"}});
  std::lock_guard lk(mu);
  if (auto it = rejected_clients.find(client_id); it != rejected_clients.end())
    return FakeReply::json(401, {{"error", it->second}});
  if (accepted_clients && !accepted_clients->count(client_id))
    return FakeReply::json(
        401, {{"error", "unauthorized_client"}, {"error_description", "client is not authorised"}});
  const std::string grant = form["grant_type"];
  if (grant == "refresh_token") {
    auto it = refresh_tokens.find(form["refresh_token"]);
    if (it == refresh_tokens.end())
      return FakeReply::json(
          401, {{"error", "invalid_grant"}, {"error_description", "refresh token is not valid"}});
    // With rotation the presented token is spent and the reply brings a new one; using the old one
    // again gives invalid_grant. Without rotation the old one stays valid and the reply has no
    // refresh token.
    if (rotate) refresh_tokens.erase(it);
    return FakeReply::json(200, new_token_reply(rotate));
  }
  const std::string suffix = "/di-oauth2-service/oauth/grant/service_ticket";
  // Only the scheme and the ending of the grant type are checked, not the host. The size test
  // keeps the subtraction below it from wrapping around.
  if (grant.rfind("https://", 0) == 0 && grant.size() > suffix.size() &&
      grant.compare(grant.size() - suffix.size(), suffix.size(), suffix) == 0) {
    const std::string& url = form["service_url"];
    if (url.rfind("https://", 0) != 0 || url.size() < 4 || url.compare(url.size() - 4, 4, "/app"))
      return FakeReply::json(400, {{"error", "invalid_request"}});
    auto it = tickets.find(form["service_ticket"]);
    if (it == tickets.end())
      return FakeReply::json(
          400, {{"error", "invalid_grant"}, {"error_description", "service ticket is not valid"}});
    tickets.erase(it);
    return FakeReply::json(200, new_token_reply(true));
  }
  return FakeReply::json(400, {{"error", "unsupported_grant_type"}});
}

// Tells on the page whether the browser sent back a session cookie that sign_in_post() issued. The
// session is only displayed; the form is shown either way.
FakeReply FakeGarmin::Impl::sign_in_page(const RecordedRequest& r) {
  bool session = false;
  const std::string prefix = std::string(kSessionCookie) + "=";
  {
    std::lock_guard lk(mu);
    for (std::string piece : split(r.header("cookie"), ';')) {
      // Cookies are separated by "; ", so every piece after the first starts with a space. For a
      // blank piece the search finds nothing and the whole piece is erased.
      piece.erase(0, piece.find_first_not_of(' '));
      if (piece.rfind(prefix, 0) == 0 && sessions.count(piece.substr(prefix.size())))
        session = true;
    }
  }
  // The form posts back to this URL, query included.
  std::string action = std::string(kSignInPath) + (r.query.empty() ? "" : "?" + r.query);
  std::string body = fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign In</title></head>"
      "<body><h1>Sign in</h1><p id=\"session\">session: {}</p>"
      "<form id=\"login-form\" method=\"post\" action=\"{}\">"
      "<input id=\"username\" name=\"username\" type=\"email\">"
      "<input id=\"password\" name=\"password\" type=\"password\">"
      "<button id=\"login-btn-signin\" type=\"submit\">Sign In</button>"
      "</form></body></html>",
      session ? "present" : "none", action);
  return FakeReply::html(200, std::move(body));
}

// Takes no request, so a post signs in whatever user name and password it carries. Each call
// creates a ticket and a session cookie; sign_in_redirect decides how the ticket reaches the
// browser.
FakeReply FakeGarmin::Impl::sign_in_post() {
  std::lock_guard lk(mu);
  uint64_t n = next_token++;
  const std::string web = fmt::format("https://127.0.0.1:{}", port);
  const SignInRedirect how = sign_in_redirect;
  // With n = 7 the ticket is "ST-000007-fake" or "TGT-000007-fake"; the two-byte form is "ST"
  // every time.
  std::string ticket = how == SignInRedirect::TwoByteTicket      ? std::string("ST")
                       : how == SignInRedirect::NotServiceTicket ? fmt::format("TGT-{:06}-fake", n)
                                                                 : fmt::format("ST-{:06}-fake", n);
  std::string location = web + "/app?ticket=" + ticket;
  if (how == SignInRedirect::BelowApp) location = web + "/app/modern/?ticket=" + ticket;
  if (how == SignInRedirect::OtherHost)
    location = fmt::format("https://localhost:{}/app?ticket={}", port, ticket);
  if (how == SignInRedirect::PlainHttp)
    location = fmt::format("http://127.0.0.1:{}/app?ticket={}", port, ticket);
  issued_tickets.push_back(ticket);
  // The unusual forms are registered as well, so the token endpoint would exchange them. If such a
  // ticket is to be refused, the client has to do it.
  tickets.insert(ticket);
  const std::string session = fmt::format("sso-{}", n);
  sessions.insert(session);
  FakeReply reply = FakeReply::html(302, "<!doctype html><title>Found</title>");
  reply.headers.emplace_back(
      "Set-Cookie",
      fmt::format("{}={}; Max-Age=86400; Path=/; Secure; HttpOnly", kSessionCookie, session));
  if (how == SignInRedirect::SeeOther) reply.status = 303;
  // The script variants answer 200 and return before the Location header is added, so only a
  // browser that runs the script moves on. The session cookie is still set.
  if (how == SignInRedirect::ScriptAssign || how == SignInRedirect::ScriptReplace) {
    reply.status = 200;
    reply.body =
        fmt::format("<!doctype html><title>Redirecting</title><script>location.{}('{}');</script>",
                    how == SignInRedirect::ScriptAssign ? "assign" : "replace", location);
    return reply;
  }
  if (how == SignInRedirect::Twice) {
    // Two different valid tickets, the second offered 50 ms after the first, show which one the
    // client exchanges. Doubled braces in the format string below stand for literal ones.
    std::string second = fmt::format("ST-{:06}-fake", next_token++);
    issued_tickets.push_back(second);
    tickets.insert(second);
    reply.status = 200;
    reply.body = fmt::format(
        "<!doctype html><title>Redirecting</title><script>"
        "location.assign('{0}/app?ticket={1}');"
        "setTimeout(function () {{ location.assign('{0}/app?ticket={2}'); }}, 50);"
        "</script>",
        web, ticket, second);
    return reply;
  }
  reply.headers.emplace_back("Location", location);
  return reply;
}

// Holds `mu` throughout, so a reply reflects one consistent state. Authorization comes before
// routing: without a valid token even an unknown path gets 401 and not 404.
FakeReply FakeGarmin::Impl::api(const RecordedRequest& r, const std::vector<std::string>& segs) {
  std::lock_guard lk(mu);
  if (check_auth) {
    const std::string auth = r.header("authorization");
    const std::string prefix = "Bearer ";
    if (auth.rfind(prefix, 0) != 0 || !access_tokens.count(auth.substr(prefix.size())))
      return FakeReply::empty(401);
  }
  auto param = [&](const char* name) -> std::optional<std::string> {
    auto it = r.params.find(name);
    if (it == r.params.end()) return std::nullopt;
    return it->second;
  };
  // If the profile has no display name that is a string, this is empty. Path segments are never
  // empty, so the endpoints that compare against it then answer 403.
  const std::string dn = profile.contains("displayName") && profile["displayName"].is_string()
                             ? profile["displayName"].get<std::string>()
                             : "";
  // A valid day without stored data gives 204 with no body, not 404.
  auto stored = [](const std::map<std::string, Json>& m, const std::string& day) {
    auto it = m.find(day);
    return it == m.end() ? FakeReply::empty(204) : FakeReply::json(200, it->second);
  };
  // `size` counts all segments and may exceed the prefix; the rest is left to the caller. For the
  // HRV route two names are compared and segs[2] is the day. The size test comes first so that the
  // indexing stays in range, which needs a prefix no longer than `size`.
  auto is = [&](std::initializer_list<const char*> prefix, size_t size) {
    if (segs.size() != size) return false;
    size_t i = 0;
    for (const char* p : prefix)
      if (segs[i++] != p) return false;
    return true;
  };

  if (is({"userprofile-service", "socialProfile"}, 2)) return FakeReply::json(200, profile);

  if (is({"userstats-service", "wellness", "daily"}, 4)) {
    if (segs[3] != dn) return FakeReply::empty(403);
    // A parameter that is missing compares unequal to "60" as well, so it also leads to the 400.
    auto from = param("fromDate"), until = param("untilDate");
    if (!from || !until || !is_day(*from) || !is_day(*until) || param("metricId") != "60")
      return FakeReply::empty(400);
    Json list = Json::array();
    // The keys are day strings with the year first, whose text order is also date order. Both ends
    // are included, days without data are simply absent, and `from` after `until` gives an empty
    // list.
    for (auto it = resting.lower_bound(*from); it != resting.end() && it->first <= *until; ++it)
      list.push_back(it->second);
    Json reply = Json::object();
    reply["from"] = *from;
    reply["until"] = *until;
    reply["metricId"] = 60;
    reply["allMetrics"] = {{"metricsMap", {{"WELLNESS_RESTING_HEART_RATE", list}}}};
    reply["groupedMetrics"] = nullptr;
    return FakeReply::json(200, reply);
  }
  if (is({"usersummary-service", "usersummary", "daily"}, 4)) {
    if (segs[3] != dn) return FakeReply::empty(403);
    auto day = param("calendarDate");
    if (!day || !is_day(*day)) return FakeReply::empty(400);
    return stored(summaries, *day);
  }
  if (is({"wellness-service", "wellness", "dailySleepData"}, 4)) {
    if (segs[3] != dn) return FakeReply::empty(403);
    auto day = param("date");
    if (!day || !is_day(*day) || param("nonSleepBufferMinutes") != "60")
      return FakeReply::empty(400);
    return stored(sleeps, *day);
  }
  if (is({"hrv-service", "hrv"}, 3)) {
    if (!is_day(segs[2])) return FakeReply::empty(400);
    return stored(hrvs, segs[2]);
  }
  if (is({"activitylist-service", "activities", "search", "activities"}, 4)) {
    auto start = param("start"), limit = param("limit");
    if (!start || !limit) return FakeReply::empty(400);
    char* end = nullptr;
    long s = std::strtol(start->c_str(), &end, 10);
    // strtol() stops at the terminator for an empty string too, so emptiness is tested separately;
    // "10x" fails because *end is 'x'. The result is saved now because the next call overwrites
    // `end`.
    bool bad = start->empty() || *end != '\0' || s < 0;
    long n = std::strtol(limit->c_str(), &end, 10);
    if (bad || limit->empty() || *end != '\0' || n <= 0) return FakeReply::empty(400);
    Json page = Json::array();
    // With 25 activities, start 20 and limit 20 give indexes 20 to 24. A start beyond the end
    // gives an empty page with status 200, which is how a paging client sees the end.
    for (size_t i = static_cast<size_t>(s);
         i < activities.size() && i < static_cast<size_t>(s) + static_cast<size_t>(n); ++i)
      page.push_back(activities[i]);
    return FakeReply::json(200, page);
  }
  if (segs.size() == 4 && segs[0] == "activity-service" && segs[1] == "activity" &&
      segs[3] == "splits") {
    const std::string& id = segs[2];
    if (auto it = splits.find(id); it != splits.end()) return FakeReply::json(200, it->second);
    // An activity that is listed but has no stored splits gets an empty lap list; only an unknown
    // id gets 404.
    for (const Json& a : activities) {
      if (!a.contains("activityId")) continue;
      const Json& v = a["activityId"];
      // dump() would put quotes around a string id, so strings are read directly. Numbers are
      // dumped, and 21000000001 becomes the text used in the path.
      std::string text = v.is_string() ? v.get<std::string>() : v.dump();
      if (text == id) return FakeReply::json(200, {{"activityId", v}, {"lapDTOs", Json::array()}});
    }
    return FakeReply::empty(404);
  }
  return FakeReply::empty(404);
}

// ---- Sample replies ----

Json sample_daily_summary(const std::string& day, int seed) {
  Json j = Json::object();
  j["userProfileId"] = 82345001;
  j["calendarDate"] = day;
  // Total equals active plus bmr for seeds 0 to 199. At seed 200 the active part starts over at
  // 600 while the total is 2600.
  j["totalKilocalories"] = 2400 + seed % 300;
  j["activeKilocalories"] = 600 + seed % 200;
  j["bmrKilocalories"] = 1800;
  // An explicit null, so the key is present without a value, unlike a key that is left out.
  j["consumedKilocalories"] = nullptr;
  j["netCalorieGoal"] = nullptr;
  // Spreads the values from 8000 to 12999: seed 3 gives 8111, and seed 200 gives 8000 + 7400 %
  // 5000 = 10400.
  j["totalSteps"] = 8000 + (seed * 37) % 5000;
  j["dailyStepGoal"] = 10000;
  j["totalDistanceMeters"] = 6400 + (seed * 29) % 4000;
  j["minHeartRate"] = 45 + seed % 5;
  j["maxHeartRate"] = 150 + seed % 20;
  j["restingHeartRate"] = 50 + seed % 7;
  j["averageStressLevel"] = 25 + seed % 15;
  j["moderateIntensityMinutes"] = 20 + seed % 10;
  j["vigorousIntensityMinutes"] = 10 + seed % 5;
  j["intensityMinutesGoal"] = 150;
  j["floorsAscended"] = 10.0 + seed % 4;
  j["floorsDescended"] = 9.0 + seed % 4;
  j["userFloorsAscendedGoal"] = 10;
  j["averageSpo2"] = 95.0;
  j["lowestSpo2"] = 89.0;
  j["avgWakingRespirationValue"] = 14.0;
  j["highestRespirationValue"] = 21.0;
  j["lowestRespirationValue"] = 9.0;
  j["bodyBatteryChargedValue"] = 55 + seed % 30;
  j["bodyBatteryHighestValue"] = 90;
  j["bodyBatteryLowestValue"] = 15 + seed % 10;
  j["wellnessDescription"] = nullptr;
  return j;
}

Json sample_sleep(const std::string& day, int seed) {
  // Local sleep start: 23:00 of the day before, as epoch milliseconds of the
  // local wall-clock time; GMT is one hour earlier.
  auto start = std::chrono::sys_seconds(sys_day_of(day)) - std::chrono::hours(1);
  int64_t start_ms = start.time_since_epoch().count() * 1000;
  // From 7 hours to just under 8 hours asleep.
  int64_t sleep_s = 25200 + (seed * 53) % 3600;
  Json dto = Json::object();
  dto["id"] = start_ms;
  dto["userProfilePK"] = 82345001;
  dto["calendarDate"] = day;
  dto["sleepTimeSeconds"] = sleep_s;
  dto["napTimeSeconds"] = 0;
  dto["sleepStartTimestampGMT"] = start_ms - 3600000;
  // The night lasts the sleep plus the 1200 awake seconds given below. Seed 0 gives 26400 s, so
  // 23:00 to 06:20 local time, which is 05:20 GMT.
  dto["sleepEndTimestampGMT"] = start_ms - 3600000 + (sleep_s + 1200) * 1000;
  dto["sleepStartTimestampLocal"] = start_ms;
  dto["sleepEndTimestampLocal"] = start_ms + (sleep_s + 1200) * 1000;
  dto["deepSleepSeconds"] = sleep_s / 5;
  dto["lightSleepSeconds"] = sleep_s / 2;
  // Takes what the two integer divisions leave, so the three stages add up exactly: seed 1 gives
  // 25253 = 5050 + 12626 + 7577.
  dto["remSleepSeconds"] = sleep_s - sleep_s / 5 - sleep_s / 2;
  dto["awakeSleepSeconds"] = 1200;
  dto["averageSpO2Value"] = 94.0;
  dto["averageRespirationValue"] = 13.5;
  dto["avgSleepStress"] = 18.0 + seed % 5;
  dto["sleepScores"] = {{"overall", {{"value", 70 + seed % 25}, {"qualifierKey", "GOOD"}}}};
  Json j = Json::object();
  j["dailySleepDTO"] = dto;
  j["remSleepData"] = true;
  return j;
}

Json sample_hrv(const std::string& day, int seed) {
  Json summary = Json::object();
  summary["calendarDate"] = day;
  summary["weeklyAvg"] = 55 + seed % 6;
  // For seeds from 0 up this stays between 52 and 63, and the weekly average between 55 and 60.
  // Both lie within the balanced range of 50 to 65 below, so the fixed status fits.
  summary["lastNightAvg"] = 52 + seed % 12;
  summary["lastNight5MinHigh"] = 80 + seed % 10;
  summary["baseline"] = {
      {"lowUpper", 45}, {"balancedLow", 50}, {"balancedUpper", 65}, {"markerValue", 0.5}};
  summary["status"] = "BALANCED";
  summary["feedbackPhrase"] = "HRV_BALANCED_1";
  Json j = Json::object();
  j["userProfilePk"] = 82345001;
  j["hrvSummary"] = summary;
  return j;
}

// start_local is local wall-clock time, and GMT is taken as one hour earlier. A start that can't
// be parsed ends the process, since it is a mistake in the test.
Json sample_activity(int64_t activity_id, const std::string& start_local, int seed) {
  auto local = parse_date_time(start_local);
  if (!local) {
    std::fprintf(stderr, "sample_activity: bad start %s\n", start_local.c_str());
    std::abort();
  }
  auto gmt = *local - std::chrono::hours(1);
  // At seed 0 this is 2700 s, the same as the three 900 s laps that sample_splits() makes for
  // fill_sample_data(). It is a whole number, so the cast for endTimeGMT loses nothing.
  const double duration = 2700 + seed % 600;
  Json j = Json::object();
  j["activityId"] = activity_id;
  j["activityName"] = "Morning Run";
  j["description"] = nullptr;
  j["startTimeLocal"] = format_sys_seconds(*local, ' ');
  j["startTimeGMT"] = format_sys_seconds(gmt, ' ');
  j["endTimeGMT"] =
      format_sys_seconds(gmt + std::chrono::seconds(static_cast<int64_t>(duration)), ' ');
  j["activityType"] = {{"typeId", 1}, {"typeKey", "running"}, {"parentTypeId", 17}};
  j["eventType"] = {{"typeId", 9}, {"typeKey", "uncategorized"}};
  j["distance"] = 8000.0 + seed % 1000;
  j["duration"] = duration;
  j["elapsedDuration"] = duration;
  j["movingDuration"] = duration - 30;
  j["elevationGain"] = 40.0;
  j["elevationLoss"] = 38.0;
  j["averageSpeed"] = 2.96;
  j["maxSpeed"] = 3.8;
  j["calories"] = 560.0;
  j["averageHR"] = 148.0;
  j["maxHR"] = 172.0;
  j["averageRunningCadenceInStepsPerMinute"] = 168.0;
  j["maxRunningCadenceInStepsPerMinute"] = 180.0;
  j["lapCount"] = 3;
  j["aerobicTrainingEffect"] = 3.1;
  j["anaerobicTrainingEffect"] = 0.8;
  j["activityTrainingLoad"] = 95.0;
  j["avgRespirationRate"] = 30.0;
  j["maxRespirationRate"] = 40.0;
  j["minTemperature"] = 12.0;
  j["maxTemperature"] = 20.0;
  j["startLatitude"] = 52.1;
  j["startLongitude"] = 4.3;
  j["endLatitude"] = 52.11;
  j["endLongitude"] = 4.31;
  // Zone 1 gets 400 s, and each further zone 100 s more, up to 800 s in zone 5.
  for (int zone = 1; zone <= 5; ++zone)
    j[fmt::format("hrTimeInZone_{}", zone)] = 300.0 + 100 * zone;
  return j;
}

// Takes the start in GMT, unlike sample_activity(), which takes local time. With zero laps the
// list is an empty array.
Json sample_splits(int64_t activity_id, int laps, const std::string& start_gmt) {
  auto start = parse_date_time(start_gmt);
  if (!start) {
    std::fprintf(stderr, "sample_splits: bad start %s\n", start_gmt.c_str());
    std::abort();
  }
  Json list = Json::array();
  for (int i = 0; i < laps; ++i) {
    Json lap = Json::object();
    // Laps follow each other without a gap: a start of 06:30:00 gives 06:30, 06:45 and 07:00,
    // written like "T06:45:00.0".
    lap["startTimeGMT"] = format_sys_seconds(*start + std::chrono::seconds(900 * i), 'T') + ".0";
    lap["distance"] = 2666.7;
    lap["duration"] = 900.0;
    lap["elapsedDuration"] = 900.0;
    lap["movingDuration"] = 890.0;
    lap["elevationGain"] = 13.0;
    lap["elevationLoss"] = 12.0;
    lap["averageSpeed"] = 2.96;
    lap["maxSpeed"] = 3.6;
    lap["calories"] = 186.0;
    lap["averageHR"] = 147.0;
    lap["maxHR"] = 165.0;
    lap["averageRunCadence"] = 168.0;
    lap["maxRunCadence"] = 178.0;
    lap["lapIndex"] = i + 1;
    list.push_back(lap);
  }
  return Json{{"activityId", activity_id}, {"lapDTOs", list}};
}

}  // namespace korvane::testing
