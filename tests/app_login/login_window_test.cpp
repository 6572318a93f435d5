// The sign-in window against the fake shell: one window at a time, the
// navigation rule, the log line and the cancelled event.
#include "app/login/login_window.h"

#include <gtest/gtest.h>

#include "app/login/start_login.h"
#include "garmin/login.h"
#include "log_capture.h"
#include "login_rig.h"
#include "platform/shell/held_address.h"

namespace korvane::app {
namespace {

using testing::FakeGarmin;
using testing::LogCapture;
using testing::LoginRig;

// Windows are looked up, closed and counted in the fake shell by this label, the same one
// start_login gives the window it opens.
constexpr std::string_view kLabel = garmin::kLoginWindowLabel;

// The second start_login still succeeds: it finds a window under the label and asks the shell to
// focus it, so one spec and one focus request are recorded.
TEST(LoginWindow, StartBuildsOneWindowAndThenFocusesIt) {
  LoginRig rig;
  // The data folder and the certificates are put in the context before the start, because the
  // opened window's spec is expected to carry both values.
  rig.ctx->login_data_dir = "/home/u/.local/share/app.korvane.desktop/login-webview";
  rig.ctx->login_trusted_certificates = {{"127.0.0.1", rig.fake.server_cert_pem()}};
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  ASSERT_EQ(rig.shell.opened().size(), 1u);
  EXPECT_EQ(rig.shell.focus_requests(), 1);
  const WebWindowSpec& spec = rig.shell.opened()[0];
  EXPECT_EQ(spec.label, "garmin-login");
  EXPECT_EQ(spec.title, "Sign in to Garmin");
  // The address itself carries the fake's port, while the host inside the service parameter stands
  // without one.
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
  // The work posted to the shell runs before the next start. The shell keeps the spec of a closed
  // window, so opened() then counts two although one window is left.
  rig.shell.run_posted();
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  EXPECT_EQ(rig.shell.opened().size(), 2u);
}

// A failed open is judged by what the shell holds afterwards. With no window under the label the
// shell's reason comes back behind a fixed prefix; with one there, the call succeeds and focuses
// it.
TEST(LoginWindow, ABuildFailureIsAnErrorUnlessAnotherCallOpenedIt) {
  LoginRig rig;
  rig.shell.fail_next_open("no display");
  Status failed = start_login(rig.ctx, rig.tasks.spawner());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::http("could not open the login window: no display"));
  EXPECT_FALSE(rig.shell.has_window(kLabel));

  // The label was taken meanwhile: that window is focused instead.
  rig.shell.fail_next_open("label in use", [&] {
    // This window comes from the shell directly and not from start_login, so it stands for one
    // that another caller opened under the same label.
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
    const Navigation redirect{.url = c.url,
                              .is_redirect = true,
                              .main_frame = true,
                              .redirected_from = "https://sso.garmin.com/portal/sso/en-US/sign-in",
                              .committed_page = {},
                              .referrer = {},
                              .window_load = true};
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
  const std::string page = rig.shell.opened()[0].url;
  for (bool redirect : {false, true}) {
    EXPECT_EQ(on_navigation(Navigation{.url = ticket,
                                       .is_redirect = redirect,
                                       .main_frame = false,
                                       .redirected_from = page,
                                       .committed_page = page,
                                       .referrer = page}),
              NavigationDecision::Allow);
  }
  EXPECT_EQ(rig.tasks.spawned(), 0u);
  EXPECT_TRUE(rig.shell.has_window(kLabel));
  EXPECT_EQ(rig.navigate(ticket), NavigationDecision::Deny);
  EXPECT_EQ(rig.tasks.spawned(), 1u);
}

// The main frame's ticket counts only when the sign-in page sent it; one
// from a frame's top navigation or from a site the window was led to is
// denied and dropped, and the window still waits for the page's own.
TEST(LoginWindow, OnlyATicketTheSignInPageSentCompletesASignIn) {
  LoginRig rig;
  const std::string sign_in = fmt::format("https://127.0.0.1:{}", rig.fake.port());
  const std::string foreign = fmt::format("https://127.0.0.1:{}", rig.fake.port() + 1);
  const std::string page = sign_in + "/portal/sso/en-US/sign-in?clientId=GarminConnect";
  const std::string ticket = sign_in + "/app?ticket=ST-9-secret";
  rig.fake.accept_service_ticket("ST-9-secret");
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  const auto& on_navigation = rig.shell.opened()[0].on_navigation;
  struct Case {
    const char* what;
    bool is_redirect;
    std::string redirected_from, committed_page, referrer;
    std::string logged;
  } cases[] = {
      {"a frame's top navigation", false, "", page, foreign + "/",
       "(page " + sign_in + ", started by " + foreign + ")"},
      {"a frame of no referrer", false, "", page, "", "(page " + sign_in + ", started by none)"},
      {"a foreign page", false, "", foreign + "/landing", foreign + "/landing",
       "(page " + foreign + ", started by " + foreign + ")"},
      {"a foreign page's redirect", true, foreign + "/r", page, page,
       "(redirected by " + foreign + ", page " + sign_in + ", started by " + sign_in + ")"},
      {"a redirect from an unknown address", true, "", page, page,
       "(redirected by none, page " + sign_in + ", started by " + sign_in + ")"},
      {"a frame's top navigation through a redirect of the sign-in host", true, page, page,
       foreign + "/",
       "(redirected by " + sign_in + ", page " + sign_in + ", started by " + foreign + ")"},
  };
  LogCapture log(garmin::kLogAuth, spdlog::level::warn);
  for (const Case& c : cases) {
    EXPECT_EQ(on_navigation(Navigation{.url = ticket,
                                       .is_redirect = c.is_redirect,
                                       .main_frame = true,
                                       .redirected_from = c.redirected_from,
                                       .committed_page = c.committed_page,
                                       .referrer = c.referrer}),
              NavigationDecision::Deny)
        << c.what;
    EXPECT_NE(log.text().find("refused a ticket not sent by the sign-in page " + c.logged),
              std::string::npos)
        << c.what << ": " << log.text();
  }
  EXPECT_EQ(log.text().find("9-secret"), std::string::npos) << log.text();
  EXPECT_EQ(rig.tasks.spawned(), 0u);
  EXPECT_TRUE(rig.shell.has_window(kLabel));
  EXPECT_EQ(rig.events->events().size(), 0u);

  // The page's own ticket still signs in: a redirect its host answered, or
  // its own navigation.
  EXPECT_EQ(on_navigation(Navigation{.url = ticket,
                                     .is_redirect = true,
                                     .main_frame = true,
                                     .redirected_from = page,
                                     .committed_page = foreign + "/idp",
                                     .referrer = foreign + "/"}),
            NavigationDecision::Deny);
  EXPECT_EQ(rig.tasks.spawned(), 1u);
  rig.tasks.run_all();
  rig.shell.run_posted();
  EXPECT_EQ(rig.events->count("login://done"), 1u);
}

// No frame may request a ticket address, so every address the handler
// takes a ticket from must be one the window holds.
TEST(LoginWindow, EveryTicketAddressIsHeld) {
  LoginRig rig;
  rig.ctx->garmin.connect_web_host = "connect.garmin.com";
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  const HeldAddresses& held = rig.shell.opened()[0].held;
  for (const char* url : {
           "https://connect.garmin.com/app?ticket=ST-1",
           "https://connect.garmin.com/app/modern/?x=1&ticket=ST-2",
           "https://connect.garmin.com:8443/app?ticket=ST-3",
           "https://connect.garmin.com:443/app?ticket=ST-4#f",
           "https://user:pw@connect.garmin.com/app?ticket=ST-5",
           "https://a:b@c@connect.garmin.com/app?ticket=ST-6",
           "https://connect.garmin.com/app?%74icket=ST-7",
           "https://connect.garmin.com/app?ticket=%53T-8",
           "https://connect.garmin.com/app?ticket=ST-9+a",
           "https://connect.garmin.com/app?&&ticket=ST-10&ticket=x",
           "https://other.test?@connect.garmin.com/app?ticket=ST-11",
           "https://other.test#@connect.garmin.com/app?ticket=ST-12",
           "https://other.test:1@connect.garmin.com:2/app?ticket=ST-13",
           "https://connect.garmin.com:1:2/app?ticket=ST-14",
           "https://[::1]@connect.garmin.com/app?ticket=ST-15",
           "https://connect.garmin.com/app/?ticket=ST-16",
           "https://connect.garmin.com/app?ticket=ST-17?ticket=ST-x",
           "HTTPS://CONNECT.GARMIN.COM/app?ticket=ST-18",
       }) {
    if (garmin::ticket_from_redirect(rig.ctx->garmin, url)) {
      EXPECT_TRUE(platform::is_held(held, url)) << url;
    }
  }
  // The table does reach the ticket rule.
  EXPECT_TRUE(garmin::ticket_from_redirect(rig.ctx->garmin,
                                           "https://a:b@c@connect.garmin.com/app?ticket=ST-6"));
}

// After the first ticket a window keeps denying ticket redirects but starts no further exchange;
// other pages in it still load.
TEST(LoginWindow, OneExchangePerWindow) {
  LoginRig rig;
  const std::string web = fmt::format("https://127.0.0.1:{}", rig.fake.port());
  // The fake accepts both tickets, so a single exchange at the end cannot be explained by the
  // second ticket being refused.
  rig.fake.accept_service_ticket("ST-first");
  rig.fake.accept_service_ticket("ST-second");
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  EXPECT_EQ(rig.navigate(web + "/app?ticket=ST-first"), NavigationDecision::Deny);
  EXPECT_EQ(rig.navigate(web + "/app/?ticket=ST-second"), NavigationDecision::Deny);
  EXPECT_EQ(rig.navigate(web + "/portal/sso/en-US/sign-in"), NavigationDecision::Allow);
  EXPECT_EQ(rig.tasks.spawned(), 1u);
  // The order matters: the exchange task runs first, then the work it posted to the shell. The
  // closed window and the done event are checked after both.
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
  // The recorder counts over the whole test: one task from the first window and one from this one.
  // The second task is left unrun.
  EXPECT_EQ(rig.tasks.spawned(), 2u);
}

TEST(LoginWindow, NavigationLogShowsNoQueryValue) {
  LoginRig rig;
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  const std::string web = fmt::format("https://127.0.0.1:{}", rig.fake.port());
  std::string text;
  {
    // The capture lives in its own block, so it is gone before the one with the higher level is
    // set up below. The text is copied out first.
    LogCapture log(garmin::kLogAuth, spdlog::level::info);
    rig.navigate(rig.shell.opened()[0].url);
    rig.navigate(web + "/app/modern/?name=runner&ticket=ST-9-secret#frag");
    text = log.text();
  }
  // Parameter names stay and values become "*", except that a service ticket keeps its "ST-"
  // prefix: ST-9-secret is logged as ST-***. The port and the fragment are left out too.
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
  // The handler is copied before the window closes, so that it can be called once more by hand
  // afterwards.
  auto on_event = rig.shell.opened()[0].on_event;
  rig.shell.close_window(kLabel);
  rig.shell.run_posted();
  on_event(WindowEvent::Destroyed);  // a repeated Destroyed changes nothing
  EXPECT_EQ(rig.events->count("login://cancelled"), 1u);
  // The cancelled event is the sole event so far, so closing the window did not also report a
  // finished sign-in. Its payload is JSON null.
  ASSERT_EQ(rig.events->events().size(), 1u);
  EXPECT_TRUE(rig.events->events()[0].payload.is_null());

  // A window that gave up its ticket is not cancelled by closing.
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  // The ticket is taken but its task is not run, so the window closes with the exchange still
  // pending. The count of 1 below is left over from the first window.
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
