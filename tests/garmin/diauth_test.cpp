// DiAuthClient over real HTTPS to the fake token service.
#include "garmin/diauth.h"

#include <gtest/gtest.h>

#include "rig.h"

namespace korvane::garmin {
namespace {

using testing::FakeGarmin;
using testing::FakeReply;
using testing::Json;
using testing::Rig;

const UtcInstant kNow{1772344800, 123456000};  // 2026-03-01T06:00:00.123456Z
const char kLast[] = "TWKSRX_USATXTU_XRJLSY_UPT_ID";

TokenRequestResult refresh(Rig& rig, const std::string& refresh_token = "fake-refresh-x") {
  return rig.auth.request_token(kLast, diauth::refresh_form(kLast, refresh_token), refresh_token,
                                refresh_token, kNow);
}

TEST(DiAuth, SendsTheServiceTicketFormWithBasicAuthorisation) {
  Rig rig;
  const std::string ticket = "ST-1234-a b/c~é*";
  rig.fake.accept_service_ticket(ticket);
  auto result = rig.auth.request_token(
      kLast, diauth::service_ticket_form(rig.settings, kLast, ticket), ticket, std::nullopt, kNow);
  ASSERT_TRUE(result) << result.error().error.display();
  EXPECT_EQ(result.value().client_id, kLast);
  EXPECT_EQ(result.value().expires_at, (UtcInstant{1772348400, 123456000}));
  EXPECT_EQ(result.value().refresh_expires_at, (UtcInstant{1772344800 + 7775999, 123456000}));

  auto log = rig.fake.requests_to(FakeGarmin::kTokenPath);
  ASSERT_EQ(log.size(), 1u);
  const auto& r = log[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.query, "");
  EXPECT_EQ(r.header("authorization"), "Basic VFdLU1JYX1VTQVRYVFVfWFJKTFNZX1VQVF9JRDo=");
  EXPECT_EQ(r.header("accept"), "application/json");
  EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(
      r.body,
      "client_id=TWKSRX_USATXTU_XRJLSY_UPT_ID"
      "&service_ticket=ST-1234-a+b%2Fc%7E%C3%A9*"
      "&grant_type=https%3A%2F%2F127.0.0.1%2Fdi-oauth2-service%2Foauth%2Fgrant%2Fservice_ticket"
      "&service_url=https%3A%2F%2Fconnect.garmin.com%2Fapp");
}

TEST(DiAuth, RefreshReplyWithoutRefreshTokenKeepsTheOldOne) {
  Rig rig;
  StoredTokens t = rig.fake.issue_tokens(kNow, kLast);
  rig.fake.set_rotate_refresh_tokens(false);
  auto result = refresh(rig, t.refresh_token);
  ASSERT_TRUE(result) << result.error().error.display();
  EXPECT_EQ(result.value().refresh_token, t.refresh_token);
  EXPECT_NE(result.value().access_token, t.access_token);
  EXPECT_EQ(rig.fake.requests()[0].body,
            "grant_type=refresh_token&client_id=TWKSRX_USATXTU_XRJLSY_UPT_ID&refresh_token=" +
                t.refresh_token);

  // Without the fallback (the ticket form) the same reply is malformed.
  rig.fake.script(std::string(FakeGarmin::kTokenPath),
                  {FakeReply::json(200, {{"access_token", "a"}, {"expires_in", 60}})});
  auto ticket = rig.auth.request_token(kLast, {}, "ST-1", std::nullopt, kNow);
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error().error, AppError::http("token response was malformed"));
}

TEST(DiAuth, ReplyShapesAndExpiries) {
  Rig rig;
  const std::string header = "eyJhbGciOiJub25lIn0";
  struct Case {
    std::string body;
    std::optional<UtcInstant> expires_at;  // none: fails with `error`
    std::string error;
    std::optional<UtcInstant> refresh_expires_at = std::nullopt;
  } cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600})",
       UtcInstant{1772348400, 123456000}, ""},
      {R"({"access_token":"a","refresh_token":"r","expires_in":0,"refresh_token_expires_in":60})",
       kNow, "", UtcInstant{1772344860, 123456000}},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-5})", std::nullopt,
       "token response had an invalid lifetime"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854776})", std::nullopt,
       "token response had an invalid lifetime"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775})", std::nullopt,
       "token response had an invalid lifetime"},  // past the year 9999
      {R"({"access_token":"a","refresh_token":"r","expires_in":60,"refresh_token_expires_in":-1})",
       std::nullopt, "token response had an invalid lifetime"},
      // A refresh expiry past the year 9999 is unknown, not an error.
      {R"({"access_token":"a","refresh_token":"r","expires_in":0,)"
       R"("refresh_token_expires_in":9223372036854775})",
       kNow, ""},
      {R"({"access_token":"a","refresh_token":"r","expires_in":0,)"
       R"("refresh_token_expires_in":9223372036854775807})",
       kNow, ""},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})", std::nullopt,
       "token response was malformed"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", std::nullopt,
       "token response was malformed"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775808})", std::nullopt,
       "token response was malformed"},
      {R"({"access_token":"a","refresh_token":null,"expires_in":1})", std::nullopt,
       "token response was malformed"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1)", std::nullopt,
       "token response was malformed"},
      {R"([])", std::nullopt, "token response was malformed"},
      {"", std::nullopt, "token response was malformed"},
      {R"({"access_token":")" + header + ".eyJleHAiOjE3NjcyMjU2MDAsInN1YiI6IngifQ.sig" +
           R"(","refresh_token":"r","expires_in":null})",
       UtcInstant{1767225600, 0}, ""},
      {R"({"access_token":")" + header + ".eyJleHAiOjE3NjcyMjU2MDAuOX0" +
           R"(","refresh_token":"r"})",
       UtcInstant{1767225600, 0}, ""},
      {R"({"access_token":"opaque","refresh_token":"r"})", std::nullopt,
       "token response had no usable expiry"},
      {R"({"access_token":"a.eyJleHAiOiIxNzY3MjI1NjAwIn0.s","refresh_token":"r"})", std::nullopt,
       "token response had no usable expiry"},  // "exp" is a string
      {R"({"access_token":"a.eyJleHAiOjFlMzAwfQ.s","refresh_token":"r"})", std::nullopt,
       "token response had no usable expiry"},  // beyond the year 9999
      {R"({"access_token":"a.eyJzdWIiOjF9.s","refresh_token":"r"})", std::nullopt,
       "token response had no usable expiry"},  // no "exp"
      {R"({"access_token":"a.WzFd.s","refresh_token":"r"})", std::nullopt,
       "token response had no usable expiry"},  // not an object
      {R"({"access_token":"a.eyJzdWIiOjF9==.s","refresh_token":"r"})", std::nullopt,
       "token response had no usable expiry"},  // padding
      {R"({"access_token":"a.eyJleHAiOjE3NjcyMjU2MDAwfQ.s","refresh_token":"r"})",
       UtcInstant{17672256000, 0}, ""},
      {R"({"access_token":"a.eyJleHAiOjE3NjcyMjU2MDAwfR.s","refresh_token":"r"})", std::nullopt,
       "token response had no usable expiry"},  // non-canonical last character
  };
  for (const Case& c : cases) {
    rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(200, c.body)});
    auto result = refresh(rig);
    if (c.expires_at) {
      ASSERT_TRUE(result) << c.body << ": " << result.error().error.display();
      EXPECT_EQ(result.value().expires_at, *c.expires_at) << c.body;
      EXPECT_EQ(result.value().refresh_expires_at, c.refresh_expires_at) << c.body;
    } else {
      ASSERT_FALSE(result) << c.body;
      EXPECT_EQ(result.error().error, AppError::http(c.error)) << c.body;
      EXPECT_FALSE(result.error().not_recognised);
    }
  }
}

TEST(DiAuth, NotRecognisedOnlyForRejectedClientIds) {
  Rig rig;
  struct Case {
    int status;
    std::string body;
    bool not_recognised;
  } cases[] = {
      {401, R"({"error":"unauthorized_client"})", true},
      {400, R"({"error":"invalid_client","error_description":"x"})", true},
      {401, R"({"error":"invalid_grant"})", false},
      {401, R"({"error":"Invalid_Client"})", false},
      {401, R"({"error":["invalid_client"]})", false},
      {401, "invalid_client", false},
      {401, "", false},
      {403, R"({"error":"invalid_client"})", false},
      {500, R"({"error":"unauthorized_client"})", false},
  };
  for (const Case& c : cases) {
    rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(c.status, c.body)});
    auto result = refresh(rig);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().not_recognised, c.not_recognised) << c.status << " " << c.body;
    EXPECT_EQ(result.error().error, AppError::garmin(c.status, c.body));
  }
}

TEST(DiAuth, ErrorBodiesHideTheSecret) {
  Rig rig;
  struct Case {
    std::string body;
    std::string message;
    std::string secret = "r/+ é\"x";
  } cases[] = {
      {"bad token r/+ é\"x!", "bad token ***!"},
      {"echo refresh_token=r%2F%2B+%C3%A9%22x&", "echo refresh_token=***&"},
      {"lower r%2f%2b+%c3%a9%22x and mixed r%2F%2b%20%C3%a9%22x", "lower *** and mixed ***"},
      // Encoders that leave "/" raw, or that encode every byte.
      {"path r/%2B%20%C3%A9%22x.", "path ***."},
      {"all %72%2f%2b%20%c3%a9%22%78!", "all ***!"},
      {R"({"error":"invalid_grant","token":"r/+ é\"x"})",
       R"({"error":"invalid_grant","token":"***"})"},
      {R"({"token":"r\/+ \u00e9\"x"})", R"({"token":"***"})"},
      {"nothing secret", "nothing secret"},
      // An echo in another letter case, of a ticket too.
      {"upper R%2F%2B+%C3%A9%22X and R/+ é\"X", "upper *** and ***"},
      {"echo st-a%20b%2f%c3%a9-1 end", "echo *** end", "ST-a b/é-1"},
      {R"({"ticket":"st-a b\/\u00e9-1"})", R"({"ticket":"***"})", "ST-a b/é-1"},
  };
  for (const Case& c : cases) {
    rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(401, c.body)});
    auto result = refresh(rig, c.secret);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error, AppError::garmin(401, c.message)) << c.body;
  }
  // An empty secret replaces nothing.
  EXPECT_EQ(diauth::redact_error_body("a b", ""), "a b");
}

TEST(DiAuth, ErrorBodiesAreCutTo500Characters) {
  Rig rig;
  std::string body;
  for (int i = 0; i < 400; ++i) body += "é";  // two bytes each
  body += std::string(400, 'x');
  rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(503, body)});
  auto result = refresh(rig);
  ASSERT_FALSE(result);
  std::string expected;
  for (int i = 0; i < 400; ++i) expected += "é";
  expected += std::string(100, 'x');
  EXPECT_EQ(result.error().error, AppError::garmin(503, expected));
  EXPECT_FALSE(result.error().not_recognised);

  // Invalid UTF-8 is replaced before the cut.
  rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(400,
                                                                        "a\xff"
                                                                        "b")});
  result = refresh(rig);
  EXPECT_EQ(result.error().error.message(),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(DiAuth, TransportAndConfigurationFailuresAreHttpErrors) {
  Rig rig;
  // Nothing listens on port 1.
  DiAuthClient closed("https://127.0.0.1:1", rig.make_http());
  auto result = closed.request_token(kLast, {}, "s", std::nullopt, kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error.kind(), AppError::Kind::Http);
  EXPECT_FALSE(result.error().error.message().empty());

  DiAuthClient invalid("not a url", rig.make_http());
  result = invalid.request_token(kLast, {}, "s", std::nullopt, kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error, AppError::http("invalid DI base URL"));

  // The base's own path is replaced.
  DiAuthClient with_path(rig.fake.base_url() + "/some/path?q=1", rig.make_http());
  rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(400, "")});
  result = with_path.request_token(kLast, {}, "s", std::nullopt, kNow);
  EXPECT_EQ(result.error().error, AppError::garmin(400, ""));
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);
}

}  // namespace
}  // namespace korvane::garmin
