// The sign-in window against the fake shell: one window at a time, the
// navigation rule, the log line and the cancelled event.
#include "app/login/login_window.h"

#include <gtest/gtest.h>

#include "app/login/start_login.h"
#include "garmin/login.h"
#include "log_capture.h"
#include "login_rig.h"

namespace korvane::app {
namespace {

using testing::FakeGarmin;
using testing::LogCapture;
using testing::LoginRig;

constexpr std::string_view kLabel = garmin::kLoginWindowLabel;

TEST(LoginWindow, StartBuildsOneWindowAndThenFocusesIt) {
  LoginRig rig;
  rig.ctx->login_data_dir = "/home/u/.local/share/app.korvane.desktop/login-webview";
  rig.ctx->login_trusted_certificates = {{"127.0.0.1", rig.fake.server_cert_pem()}};
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  ASSERT_EQ(rig.shell.opened().size(), 1u);
  EXPECT_EQ(rig.shell.focus_requests(), 1);
  const WebWindowSpec& spec = rig.shell.opened()[0];
  EXPECT_EQ(spec.label, "garmin-login");
  EXPECT_EQ(spec.title, "Sign in to Garmin");
  EXPECT_EQ(spec.url, fmt::format("https://127.0.0.1:{}/portal/sso/en-US/sign-in"
                                  "?clientId=GarminConnect&service=https://127.0.0.1/app",
                                  rig.fake.port()));
  EXPECT_EQ(spec.width, 480);
  EXPECT_EQ(spec.height, 720);
  EXPECT_EQ(spec.data_dir, "/home/u/.local/share/app.korvane.desktop/login-webview");
  ASSERT_EQ(spec.trusted_certificates.size(), 1u);
  EXPECT_EQ(spec.trusted_certificates[0].host, "127.0.0.1");

  // Once it is gone, the next start builds a new one.
  rig.shell.close_window(kLabel);
  rig.shell.run_posted();
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  EXPECT_EQ(rig.shell.opened().size(), 2u);
}

TEST(LoginWindow, ABuildFailureIsAnErrorUnlessAnotherCallOpenedIt) {
  LoginRig rig;
  rig.shell.fail_next_open("no display");
  Status failed = start_login(rig.ctx, rig.tasks.spawner());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::http("could not open the login window: no display"));
  EXPECT_FALSE(rig.shell.has_window(kLabel));

  // The label was taken meanwhile: that window is focused instead.
  rig.shell.fail_next_open("label in use", [&] {
    WebWindowSpec other;
    other.label = std::string(kLabel);
    ASSERT_TRUE(rig.shell.open_web_window(std::move(other)));
  });
  EXPECT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  EXPECT_EQ(rig.shell.focus_requests(), 1);
}

TEST(LoginWindow, OnlyTheTicketRedirectIsDenied) {
  LoginRig rig;
  rig.ctx->garmin.connect_web_host = "connect.garmin.com";
  rig.ctx->garmin.sign_in_host = "sso.garmin.com";
  struct Case {
    const char* url;
    NavigationDecision decision;
  } cases[] = {
      {"https://connect.garmin.com/app?ticket=ST-1-abc", NavigationDecision::Deny},
      {"https://connect.garmin.com/app/modern/?x=1&ticket=ST-2", NavigationDecision::Deny},
      {"https://connect.garmin.com:443/app?ticket=ST-", NavigationDecision::Deny},
      {"https://connect.garmin.com/app?ticket=ST", NavigationDecision::Allow},
      {"https://connect.garmin.com/app?ticket=TGT-1", NavigationDecision::Allow},
      {"https://connect.garmin.com/app", NavigationDecision::Allow},
      {"https://connect.garmin.com/apps?ticket=ST-1", NavigationDecision::Allow},
      {"https://sso.garmin.com/app?ticket=ST-1", NavigationDecision::Allow},
      {"http://connect.garmin.com/app?ticket=ST-1", NavigationDecision::Allow},
      {"http://example.test/plain", NavigationDecision::Allow},
      {"https://sso.garmin.com/portal/sso/en-US/sign-in?clientId=GarminConnect"
       "&service=https://connect.garmin.com/app",
       NavigationDecision::Allow},
      {"about:blank", NavigationDecision::Allow},
  };
  for (const Case& c : cases) {
    testing::TaskRecorder tasks;
    LoginWindow window{rig.ctx, std::make_shared<garmin::LoginState>(), tasks.spawner()};
    Navigation redirect{c.url, true, true};
    EXPECT_EQ(on_login_navigation(window, redirect), c.decision) << c.url;
    EXPECT_EQ(tasks.spawned(), c.decision == NavigationDecision::Deny ? 1u : 0u) << c.url;
  }
}

TEST(LoginWindow, OnlyTheMainFrameCompletesASignIn) {
  LoginRig rig;
  const std::string ticket = fmt::format("https://127.0.0.1:{}/app?ticket=ST-1", rig.fake.port());
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  // A subframe, a new-window request, or a frame the shell cannot name.
  const auto& on_navigation = rig.shell.opened()[0].on_navigation;
  for (bool redirect : {false, true}) {
    EXPECT_EQ(on_navigation(Navigation{ticket, redirect, false}), NavigationDecision::Allow);
  }
  EXPECT_EQ(rig.tasks.spawned(), 0u);
  EXPECT_TRUE(rig.shell.has_window(kLabel));
  EXPECT_EQ(rig.navigate(ticket), NavigationDecision::Deny);
  EXPECT_EQ(rig.tasks.spawned(), 1u);
}

TEST(LoginWindow, OneExchangePerWindow) {
  LoginRig rig;
  const std::string web = fmt::format("https://127.0.0.1:{}", rig.fake.port());
  rig.fake.accept_service_ticket("ST-first");
  rig.fake.accept_service_ticket("ST-second");
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  EXPECT_EQ(rig.navigate(web + "/app?ticket=ST-first"), NavigationDecision::Deny);
  EXPECT_EQ(rig.navigate(web + "/app/?ticket=ST-second"), NavigationDecision::Deny);
  EXPECT_EQ(rig.navigate(web + "/portal/sso/en-US/sign-in"), NavigationDecision::Allow);
  EXPECT_EQ(rig.tasks.spawned(), 1u);
  rig.tasks.run_all();
  rig.shell.run_posted();
  auto exchanges = rig.fake.requests_to(FakeGarmin::kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].form().at("service_ticket"), "ST-first");
  EXPECT_FALSE(rig.shell.has_window(kLabel));
  EXPECT_EQ(rig.events->count("login://done"), 1u);

  // A new window has a new state: its ticket is exchanged again.
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  EXPECT_EQ(rig.navigate(web + "/app?ticket=ST-second"), NavigationDecision::Deny);
  EXPECT_EQ(rig.tasks.spawned(), 2u);
}

TEST(LoginWindow, NavigationLogShowsNoQueryValue) {
  LoginRig rig;
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  const std::string web = fmt::format("https://127.0.0.1:{}", rig.fake.port());
  std::string text;
  {
    LogCapture log(garmin::kLogAuth, spdlog::level::info);
    rig.navigate(rig.shell.opened()[0].url);
    rig.navigate(web + "/app/modern/?name=runner&ticket=ST-9-secret#frag");
    text = log.text();
  }
  EXPECT_EQ(text,
            "info login window navigation: https://127.0.0.1/portal/sso/en-US/sign-in"
            "?clientId=*&service=*\n"
            "info login window navigation: https://127.0.0.1/app/modern/?name=*&ticket=ST-***\n");

  // Below info level the line is not written at all.
  LogCapture quiet(garmin::kLogAuth, spdlog::level::warn);
  rig.navigate(web + "/app?ticket=ST-10");
  EXPECT_EQ(quiet.text(), "");
}

TEST(LoginWindow, ClosedBeforeATicketIsCancelledOnce) {
  LoginRig rig;
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  auto on_event = rig.shell.opened()[0].on_event;
  rig.shell.close_window(kLabel);
  rig.shell.run_posted();
  on_event(WindowEvent::Destroyed);  // a repeated Destroyed changes nothing
  EXPECT_EQ(rig.events->count("login://cancelled"), 1u);
  ASSERT_EQ(rig.events->events().size(), 1u);
  EXPECT_TRUE(rig.events->events()[0].payload.is_null());

  // A window that gave up its ticket is not cancelled by closing.
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  rig.navigate(fmt::format("https://127.0.0.1:{}/app?ticket=ST-1", rig.fake.port()));
  rig.shell.close_window(kLabel);
  rig.shell.run_posted();
  EXPECT_EQ(rig.events->count("login://cancelled"), 1u);
}

// A page that keeps crashing ends the window's sign-in with one
// "login://failed"; the Destroyed that follows adds nothing, and a window
// whose ticket was caught leaves its outcome to the exchange.
TEST(LoginWindow, APageThatKeepsCrashingFailsTheSignInOnce) {
  using enum WindowEvent;
  const nlohmann::ordered_json crashed = {
      {"kind", "Http"}, {"message", "Network error: the sign-in page kept crashing; try again"}};
  struct Case {
    const char* name;
    bool ticket_first;
    std::vector<WindowEvent> events;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted;
  } cases[] = {
      {"crashed, then destroyed", false, {Crashed, Destroyed}, {{"login://failed", crashed}}},
      {"destroyed, then a late crash", false, {Destroyed, Crashed}, {{"login://cancelled", {}}}},
      {"a ticket, then crashed", true, {Crashed, Destroyed}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginRig rig;
    ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
    if (c.ticket_first)
      rig.navigate(fmt::format("https://127.0.0.1:{}/app?ticket=ST-1", rig.fake.port()));
    const auto on_event = rig.shell.opened()[0].on_event;
    for (WindowEvent e : c.events) on_event(e);
    std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted;
    for (const auto& e : rig.events->events()) emitted.emplace_back(e.name, e.payload);
    EXPECT_EQ(emitted, c.emitted);
  }
}

}  // namespace
}  // namespace korvane::app
