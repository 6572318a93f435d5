// The fake's sign-in pages: the form, its session cookie and each redirect
// it can answer with, followed through the sign-in window's navigation rule.
#include <gtest/gtest.h>

#include <regex>

#include "app/login/start_login.h"
#include "garmin/login.h"
#include "login_rig.h"

namespace korvane::app {
namespace {

using testing::FakeGarmin;
using testing::LoginRig;
using testing::SignInRedirect;

// The cookie's value is taken from the form's answer and sent back with a new page request. The
// page reports a session for that value and none for "other", so the name alone is not enough.
TEST(SignInPages, TheFormSetsAPersistentSessionCookie) {
  LoginRig rig;
  std::string page = rig.get_sign_in_page();
  EXPECT_NE(page.find("id=\"login-form\" method=\"post\""), std::string::npos) << page;
  EXPECT_NE(page.find("session: none"), std::string::npos);
  LoginRig::FormAnswer answer = rig.post_sign_in_form();
  ASSERT_EQ(answer.status, 302);
  std::smatch m;
  // The anchor makes the cookie's name the very start of the header, and the group takes the value
  // up to the first semicolon.
  ASSERT_TRUE(std::regex_search(answer.set_cookie, m, std::regex("^fake_sso_session=([^;]+);")))
      << answer.set_cookie;
  // 86400 seconds are one day. A cookie with Max-Age outlives the browser session, which one
  // without an expiry does not.
  EXPECT_NE(answer.set_cookie.find("Max-Age=86400"), std::string::npos);
  EXPECT_NE(rig.get_sign_in_page("fake_sso_session=" + m[1].str()).find("session: present"),
            std::string::npos);
  EXPECT_NE(rig.get_sign_in_page("fake_sso_session=other").find("session: none"),
            std::string::npos);
}

// The address the fake really sends is fed to the navigation rule, so the fake's redirects and the
// rule are tested together.
TEST(SignInPages, EachRedirectMeetsTheNavigationRule) {
  struct Case {
    SignInRedirect redirect;
    const char* location;  // regex; {port} is the fake's port
    bool denied;
  } cases[] = {
      {SignInRedirect::Ticket, "https://127.0.0.1:{port}/app\\?ticket=ST-\\d+-fake", true},
      {SignInRedirect::BelowApp, "https://127.0.0.1:{port}/app/modern/\\?ticket=ST-\\d+-fake",
       true},
      {SignInRedirect::TwoByteTicket, "https://127.0.0.1:{port}/app\\?ticket=ST", false},
      {SignInRedirect::NotServiceTicket, "https://127.0.0.1:{port}/app\\?ticket=TGT-\\d+-fake",
       false},
      {SignInRedirect::OtherHost, "https://localhost:{port}/app\\?ticket=ST-\\d+-fake", false},
      {SignInRedirect::PlainHttp, "http://127.0.0.1:{port}/app\\?ticket=ST-\\d+-fake", false},
  };
  // A new rig for each case gives a new window, and event counts that start at zero.
  for (const Case& c : cases) {
    LoginRig rig;
    SCOPED_TRACE(c.location);
    rig.fake.set_sign_in_redirect(c.redirect);
    ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
    LoginRig::FormAnswer answer = rig.post_sign_in_form();
    ASSERT_EQ(answer.status, 302);
    std::string pattern =
        std::regex_replace(c.location, std::regex("\\{port\\}"), std::to_string(rig.fake.port()));
    EXPECT_TRUE(std::regex_match(answer.location, std::regex(pattern))) << answer.location;
    EXPECT_EQ(rig.navigate(answer.location),
              c.denied ? NavigationDecision::Deny : NavigationDecision::Allow);
    // After a denied redirect this runs the exchange, which ends in the done event and a closed
    // window. After an allowed one there is no such event and the window stays open.
    rig.tasks.run_all();
    rig.shell.run_posted();
    EXPECT_EQ(rig.events->count("login://done"), c.denied ? 1u : 0u);
    EXPECT_EQ(rig.shell.has_window(garmin::kLoginWindowLabel), !c.denied);
  }
}

// This answer is a page with status 200, not a redirect: its script calls location.assign twice,
// and the test plays both calls in order.
TEST(SignInPages, ASecondTicketRedirectInTheSameWindow) {
  LoginRig rig;
  rig.fake.set_sign_in_redirect(SignInRedirect::Twice);
  ASSERT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  LoginRig::FormAnswer answer = rig.post_sign_in_form();
  ASSERT_EQ(answer.status, 200);
  std::vector<std::string> targets;
  // The group captures the address between the single quotes of each location.assign call.
  std::regex assign("location\\.assign\\('([^']+)'\\)");
  for (auto it = std::sregex_iterator(answer.body.begin(), answer.body.end(), assign);
       it != std::sregex_iterator(); ++it)
    targets.push_back((*it)[1].str());
  ASSERT_EQ(targets.size(), 2u) << answer.body;
  for (const std::string& t : targets) EXPECT_EQ(rig.navigate(t), NavigationDecision::Deny);
  rig.tasks.run_all();
  rig.shell.run_posted();
  auto exchanges = rig.fake.requests_to(FakeGarmin::kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  // Both navigations are denied, yet the one exchange carries the ticket that was issued first.
  EXPECT_EQ(exchanges[0].form().at("service_ticket"), rig.fake.issued_tickets()[0]);
  EXPECT_EQ(rig.events->count("login://done"), 1u);
}

}  // namespace
}  // namespace korvane::app
