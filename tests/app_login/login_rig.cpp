#include "login_rig.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <utility>

#include "garmin/diauth.h"
#include "garmin/garmin_api.h"
#include "garmin/login.h"
#include "garmin/session.h"
#include "garmin/token_store.h"
#include "platform/curl_http_client.h"

namespace korvane::testing {

void EventRecorder::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lk(mu_);
    // The hook is copied so that it can run unlocked and call events() or count(); it sees the log
    // without the current event.
    hook = on_emit_;
  }
  if (hook) hook(event);
  {
    std::lock_guard lk(mu_);
    events_.push_back({std::string(event), payload});
  }
  cv_.notify_all();
}

std::vector<Event> EventRecorder::events() const {
  std::lock_guard lk(mu_);
  return events_;
}

size_t EventRecorder::count(std::string_view name) const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (const Event& e : events_) n += e.name == name;
  return n;
}

bool EventRecorder::wait_for(std::string_view name, size_t n,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lk(mu_);
  // Events recorded before the call count too, so the wait can end at once.
  return cv_.wait_for(lk, timeout, [&] {
    size_t c = 0;
    for (const Event& e : events_) c += e.name == name;
    return c >= n;
  });
}

void EventRecorder::on_emit(std::function<void(std::string_view)> fn) {
  std::lock_guard lk(mu_);
  on_emit_ = std::move(fn);
}

// The returned function keeps a pointer to this recorder, which must outlive it. Returning true
// reports the task as accepted although it has not started.
app::LoginTaskSpawner TaskRecorder::spawner() {
  return [this](app::LoginTask task) {
    std::lock_guard lk(mu_);
    tasks_.push_back(std::move(task));
    ++spawned_;
    return true;
  };
}

size_t TaskRecorder::spawned() const {
  std::lock_guard lk(mu_);
  return spawned_;
}

void TaskRecorder::start_all() {
  std::lock_guard lk(mu_);
  // A started task that spawns another waits for this lock; its new task is then kept for the next
  // start_all.
  for (auto& task : tasks_) threads_.emplace_back(std::move(task));
  tasks_.clear();
}

void TaskRecorder::join() {
  std::vector<std::jthread> threads;
  {
    // Taking the threads out first lets running tasks use the spawner while they are being joined.
    std::lock_guard lk(mu_);
    threads.swap(threads_);
  }
  threads.clear();  // joins
}

LoginRig::LoginRig(std::shared_ptr<garmin::SecretBackend> secrets)
    : backend(secrets ? std::move(secrets) : memory) {
  fake.set_time_source([c = time.clock] { return c->monotonic_now(); });
  garmin::GarminSettings s = fake.sign_in_settings();
  s.clock = time.clock;
  s.sleeper = time.sleeper;
  // Each call builds a new client, so sign-in and API requests do not share one.
  auto http = [&] {
    return std::make_shared<platform::CurlHttpClient>(garmin::http_client_options(s));
  };
  ctx->garmin = s;
  ctx->tokens = std::make_shared<garmin::KeychainTokenStore>(backend);
  ctx->auth = std::make_shared<garmin::DiAuthClient>(s.di_base_url, http());
  ctx->api = std::make_shared<garmin::GarminApi>(s, http());
  ctx->session = std::make_shared<garmin::Session>(time.clock);
  // This is a plain pointer into the rig, so a copy of `ctx` kept elsewhere must not use the shell
  // after the rig is gone.
  ctx->shell = &shell;
  ctx->events = events;
  ctx->login_data_dir = "/nonexistent/login-web-data";
}

LoginRig::~LoginRig() {
  // Tasks still kept or running end before the fake and the shell go.
  tasks.join();
}

app::NavigationDecision LoginRig::navigate(const std::string& url) {
  const app::WebWindowSpec* w = shell.window(garmin::kLoginWindowLabel);
  EXPECT_NE(w, nullptr) << "no sign-in window";
  if (!w) return app::NavigationDecision::Allow;
  return w->on_navigation(app::Navigation{.url = url,
                                          .is_redirect = false,
                                          .main_frame = true,
                                          .redirected_from = {},
                                          .committed_page = w->url,
                                          .referrer = w->url});
}

namespace {

std::unique_ptr<httplib::SSLClient> client_for(const FakeGarmin& fake) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", fake.port());
  client->set_ca_cert_path(fake.ca_file().c_str());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(5);
  client->set_read_timeout(10);
  return client;
}

}  // namespace

LoginRig::FormAnswer LoginRig::post_sign_in_form() {
  auto res = client_for(fake)->Post(std::string(FakeGarmin::kSignInPath),
                                    "username=a%40b.test&password=pw",
                                    "application/x-www-form-urlencoded");
  FormAnswer out;
  // Without a response the status stays 0 and the strings stay empty.
  if (!res) return out;
  out.status = res->status;
  out.location = res->get_header_value("Location");
  out.set_cookie = res->get_header_value("Set-Cookie");
  out.body = res->body;
  return out;
}

std::string LoginRig::get_sign_in_page(const std::string& cookie) {
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  auto res = client_for(fake)->Get(std::string(FakeGarmin::kSignInPath), headers);
  return res ? res->body : std::string();
}

}  // namespace korvane::testing
