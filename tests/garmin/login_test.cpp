#include "garmin/login.h"

#include <gtest/gtest.h>

#include "rig.h"

namespace korvane::garmin {
namespace {

using testing::FakeGarmin;
using testing::FakeReply;
using testing::Rig;

TEST(Login, SignInPageUrl) {
  EXPECT_EQ(login_url(GarminSettings{}),
            "https://sso.garmin.com/portal/sso/en-US/sign-in?clientId=GarminConnect"
            "&service=https://connect.garmin.com/app");
}

TEST(Login, RecognisesOnlyTheTicketRedirect) {
  const GarminSettings s;
  // The URL must match in scheme, whole host and path, where /app and paths below it count but
  // /apps does not. An explicit :443 equals the default port. The first value starting with "ST-"
  // is taken, decoded, so ST%2D1+2 gives "ST-1 2". The bare prefix is enough, and the parameter
  // name is case-sensitive.
  struct Case {
    const char* url;
    std::optional<std::string> ticket;
  } cases[] = {
      {"https://connect.garmin.com/app?ticket=ST-123-abc", "ST-123-abc"},
      {"https://connect.garmin.com/app/home?x=1&&ticket=ST-&ticket=ST-9", "ST-"},
      {"https://connect.garmin.com/app?ticket=ST%2D1+2", "ST-1 2"},
      {"https://connect.garmin.com:443/app?ticket=ST-1#frag", "ST-1"},
      {"https://connect.garmin.com/app?ticket=ST", std::nullopt},
      {"https://connect.garmin.com/app?ticket=XT-123", std::nullopt},
      {"https://connect.garmin.com/app", std::nullopt},
      {"https://connect.garmin.com/apps?ticket=ST-1", std::nullopt},
      {"https://connect.garmin.com/?ticket=ST-1", std::nullopt},
      {"http://connect.garmin.com/app?ticket=ST-1", std::nullopt},
      {"https://sso.garmin.com/app?ticket=ST-1", std::nullopt},
      {"https://connect.garmin.com.evil.test/app?ticket=ST-1", std::nullopt},
      {"https://connect.garmin.com/app?Ticket=ST-1", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ticket_from_redirect(s, c.url), c.ticket) << c.url;
}

TEST(Login, TellsTheSignInHostByHostAndPort) {
  GarminSettings s;
  s.sign_in_host = "sso.garmin.com";
  GarminSettings test = s;
  test.sign_in_host = "127.0.0.1:8443";
  struct Case {
    const GarminSettings& settings;
    const char* url;
    bool on_host;
  } cases[] = {
      {s, "https://sso.garmin.com/portal/sso/en-US/sign-in?x=1", true},
      {s, "https://sso.garmin.com:443/", true},
      {s, "https://SSO.garmin.com", true},
      {s, "https://user@sso.garmin.com/p", true},
      {s, "https://sso.garmin.com:8443/", false},
      {s, "http://sso.garmin.com/", false},
      {s, "https://sso.garmin.com.evil.test/", false},
      {s, "https://evil.test/?https://sso.garmin.com/", false},
      {s, "https://evil.test#@sso.garmin.com/", false},
      {s, "https://evil.test/@sso.garmin.com/", false},
      {s, "", false},
      {s, "about:blank", false},
      {test, "https://127.0.0.1:8443/portal", true},
      {test, "https://127.0.0.1/portal", false},
      {test, "https://127.0.0.1:8444/portal", false},
  };
  for (const Case& c : cases) EXPECT_EQ(on_sign_in_host(c.settings, c.url), c.on_host) << c.url;
}

TEST(Login, OnlyTheSignInPageStartsATicketNavigation) {
  GarminSettings s;
  s.sign_in_host = "sso.garmin.com";
  const std::string page = "https://sso.garmin.com/portal/sso/en-US/sign-in?service=x";
  const std::string origin = "https://sso.garmin.com/";
  const std::string idp = "https://idp.example/login";
  struct Case {
    const char* what;
    NavigationSource source;
    bool started;
  } cases[] = {
      {"the page's script, same origin", {false, "", page, page}, true},
      {"the page's script, origin only", {false, "", page, origin}, true},
      {"a redirect its host answered", {true, page, page, page}, true},
      {"a redirect its host answered after a detour", {true, page, idp, idp}, true},
      {"a frame's top navigation", {false, "", page, "https://frame.example/"}, false},
      {"a frame of no referrer", {false, "", page, ""}, false},
      {"a foreign page", {false, "", idp, idp}, false},
      {"a foreign page with the host's Referer", {false, "", idp, origin}, false},
      {"a redirect another host answered", {true, idp, page, page}, false},
      {"a redirect from an unknown address", {true, "", page, page}, false},
      {"a frame's top navigation through the host's redirect",
       {true, page, page, "https://frame.example/"},
       false},
      {"a redirect of no referrer", {true, page, page, ""}, false},
      {"a redirect of the window's own load", {true, page, "", "", true}, true},
      {"a redirect of the window's own load another host answered",
       {true, idp, "", "", true},
       false},
      {"before any page", {false, "", "", origin}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(started_on_sign_in_host(s, c.source), c.started) << c.what;
  EXPECT_EQ(origin_text("https://user:pw@sso.garmin.com:8443/p?ticket=ST-1#f"),
            "https://sso.garmin.com:8443");
  EXPECT_EQ(origin_text(""), "none");
}

TEST(Login, NavigationLogShowsNoQueryValue) {
  // Each value becomes *, though a ticket keeps its ST- prefix so the log still shows that one
  // arrived. Credentials, the fragment and the default port are left out.
  EXPECT_EQ(navigation_log_text("https://connect.garmin.com:443/app?a=1&ticket=ST-secret#x"),
            "https://connect.garmin.com/app?a=*&ticket=ST-***");
  EXPECT_EQ(navigation_log_text("https://user:pw@sso.garmin.com/portal/sso?b%20c=d&ticket=x"),
            "https://sso.garmin.com/portal/sso?b c=*&ticket=*");
  EXPECT_EQ(navigation_log_text("https://sso.garmin.com/portal?"), "https://sso.garmin.com/portal");
  EXPECT_EQ(navigation_log_text("about:blank"), "about://blank");
  // A name without a value is shown as if it had one.
  EXPECT_EQ(redact_query_pairs("https://h/p?ticket=ST-1&e"),
            (std::vector<std::string>{"ticket=ST-***", "e=*"}));
}

TEST(Login, StateAllowsOneTicketAndOneOutcome) {
  LoginState cancelled;
  // A true result from close means the window was closed before a ticket came, so the caller has a
  // cancellation to report.
  EXPECT_TRUE(cancelled.close());
  EXPECT_FALSE(cancelled.capture_ticket());
  EXPECT_FALSE(cancelled.close());

  LoginState captured;
  EXPECT_TRUE(captured.capture_ticket());
  EXPECT_FALSE(captured.capture_ticket());
  EXPECT_FALSE(captured.close());  // no "login://cancelled"
  // The close after a capture returned false but still moved the state to Closed.
  EXPECT_EQ(captured.value(), LoginState::Value::Closed);
}

TEST(Login, ExchangeTriesTheClientIdsInOrder) {
  Rig rig;
  rig.fake.accept_service_ticket("ST-1");
  // This one reply rejects the first client ID. The second request finds no script left and gets
  // the server's normal handling, which accepts ST-1.
  rig.fake.script(std::string(FakeGarmin::kTokenPath),
                  {FakeReply::json(401, {{"error", "invalid_client"}})});
  auto now = rig.time.clock->utc_now();
  auto tokens = exchange_ticket(rig.settings, rig.session, rig.auth, rig.store, "ST-1", now);
  ASSERT_TRUE(tokens) << tokens.error().display();
  EXPECT_EQ(tokens->client_id, rig.settings.client_ids[1]);
  auto log = rig.fake.requests_to(FakeGarmin::kTokenPath);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].form().at("client_id"), rig.settings.client_ids[0]);
  EXPECT_EQ(log[1].form().at("client_id"), rig.settings.client_ids[1]);
  auto stored = rig.store.load();
  ASSERT_TRUE(stored && *stored);
  // The tokens are saved under the client ID that worked, not the first one tried.
  EXPECT_EQ(**stored, *tokens);
}

TEST(Login, EveryClientIdRejected) {
  Rig rig;
  rig.fake.script_always(std::string(FakeGarmin::kTokenPath),
                         FakeReply::json(401, {{"error", "unauthorized_client"}}));
  auto tokens = exchange_ticket(rig.settings, rig.session, rig.auth, rig.store, "ST-1",
                                rig.time.clock->utc_now());
  ASSERT_FALSE(tokens);
  // The message joins the server's last body with the IDs in the order they were tried.
  EXPECT_EQ(
      tokens.error(),
      AppError::garmin(401, R"({"error":"unauthorized_client"} (every client ID was rejected: )"
                            "OZYNPQ_KRYENNW_ADWPPA_ULVMTSW_CG_5856C0, "
                            "NJKTJD_KQZLMKK_KTLROV_OPLEBZC_SH_0631A8, "
                            "RTPIOI_XXBACGL_VGDTKB_PQPUVPM_YD, TWKSRX_USATXTU_XRJLSY_UPT_ID)"));
  // One request for each of the four client IDs named in the message.
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 4u);
  // Nothing is written to the backend when no ID is accepted.
  EXPECT_FALSE(rig.backend->item("access"));
}

TEST(Login, OtherFailuresStopTheExchange) {
  Rig rig;
  rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(400, "echo ST-1 here")});
  auto tokens = exchange_ticket(rig.settings, rig.session, rig.auth, rig.store, "ST-1",
                                rig.time.clock->utc_now());
  ASSERT_FALSE(tokens);
  // The server echoed the ticket, and it is masked before the body goes into the error.
  EXPECT_EQ(tokens.error(), AppError::garmin(400, "echo *** here"));
  // A 400 with this body does not count as a rejected client ID, so the other IDs are not tried.
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);

  // A failed save is the outcome.
  rig.fake.accept_service_ticket("ST-2");
  // The server accepts ST-2, so the exchange itself works and the failure comes from writing the
  // access item.
  rig.backend->fail_writes("access", "locked");
  tokens = exchange_ticket(rig.settings, rig.session, rig.auth, rig.store, "ST-2",
                           rig.time.clock->utc_now());
  EXPECT_EQ(tokens.error(), AppError::keychain("locked"));
}

}  // namespace
}  // namespace korvane::garmin
