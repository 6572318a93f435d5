// Session over real HTTPS to the fake Garmin server, with fake time.
#include "garmin/session.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>

#include "garmin/log.h"
#include "rig.h"

namespace korvane::garmin {
namespace {

using testing::FakeGarmin;
using testing::FakeReply;
using testing::Rig;

// Held as a std::string because hold_next and script are handed strings in these tests, while the
// comparisons by count also take it.
const std::string kProfile(FakeGarmin::kProfilePath);

// Each row signs in with a token of the given remaining life and makes one request. The limit is
// exclusive: 299 seconds left refreshes, exactly 300 does not, and a token that expired a day ago
// (-86400) is refreshed like one about to expire.
TEST(Session, RefreshesTokensThatExpireWithinFiveMinutes) {
  struct Case {
    int64_t seconds_left;
    bool refreshed;
  } cases[] = {{299, true}, {300, false}, {-86400, true}, {3600, false}};
  for (const Case& c : cases) {
    Rig rig;
    StoredTokens old = rig.sign_in(c.seconds_left);
    auto value = rig.get(rig.profile_url());
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ((**value)["displayName"], "runner");
    EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), c.refreshed ? 1u : 0u) << c.seconds_left;
    auto stored = rig.store.load();
    ASSERT_TRUE(stored && *stored);
    // Loading again shows that the refresh was saved: the stored access token differs from the one
    // signed in with exactly when a refresh was expected.
    EXPECT_EQ((*stored)->access_token != old.access_token, c.refreshed);
    auto api = rig.fake.requests_to(kProfile);
    ASSERT_EQ(api.size(), 1u);
    // The single request carries the token that is stored afterwards, so a due refresh happens
    // before the request goes out and the old token is not tried first.
    EXPECT_EQ(api[0].header("authorization"), "Bearer " + (*stored)->access_token);
    if (c.refreshed) {
      // Saved with the new lifetime, measured from the clock's now.
      EXPECT_EQ((*stored)->expires_at, *add_seconds(rig.time.clock->utc_now(), 3600));
      // The refresh token is replaced together with the access token, so a later refresh has to
      // use the newly stored one.
      EXPECT_NE((*stored)->refresh_token, old.refresh_token);
      EXPECT_EQ(rig.backend->item("access"), (*stored)->access_token);
    }
  }
}

// With nothing stored the call fails locally: the fake server receives no request at all, neither
// for a token nor for the profile.
TEST(Session, NotSignedInWithoutTokens) {
  Rig rig;
  auto value = rig.get(rig.profile_url());
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), AppError::not_signed_in());
  EXPECT_TRUE(rig.fake.requests().empty());
}

// Calls fresh_tokens directly to compare two modes. The token still has six hours left, so neither
// refresh below can be explained by the expiry rule; the mode alone decides.
TEST(Session, AlwaysAndIfStillCurrent) {
  Rig rig;
  StoredTokens old = rig.sign_in(6 * 3600);
  auto now = rig.time.clock->utc_now();
  auto fresh =
      rig.session.fresh_tokens(rig.store, rig.auth, RefreshMode::always(), now, rig.on_expired);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->access_token, old.access_token);
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);

  // Tokens another thread already replaced come back unrefreshed.
  auto current = rig.session.fresh_tokens(rig.store, rig.auth, RefreshMode::if_still_current(old),
                                          now, rig.on_expired);
  // The caller names the old tokens, but the store already holds the new ones from the call above.
  // They are returned as they are, and the token count stays at 1.
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, *fresh);
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);
  auto again = rig.session.fresh_tokens(rig.store, rig.auth, RefreshMode::if_still_current(*fresh),
                                        now, rig.on_expired);
  ASSERT_TRUE(again);
  // Here the caller names the very tokens that are stored, so nobody has replaced them yet and a
  // real refresh follows, taking the count to 2.
  EXPECT_NE(again->access_token, fresh->access_token);
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 2u);
}

// Both threads get a 401 on the same token. The first to react refreshes; the other must notice
// that the token it used has been replaced and retry with the new one.
TEST(Session, TwoConcurrent401sOnOneTokenCauseOneRefresh) {
  Rig rig;
  rig.sign_in();
  rig.fake.revoke_access_tokens();
  // The refresh is parked at the server so that it cannot finish before the second 401 has been
  // sent. Without this the second request might simply start late and pick up the new token.
  auto held = rig.fake.hold_next(std::string(FakeGarmin::kTokenPath));
  // Both first requests are held until both have arrived, so both carry the
  // old token whichever thread reaches the session first.
  auto first_call = rig.fake.hold_next(kProfile);
  auto second_call = rig.fake.hold_next(kProfile);
  // Both results start as errors because a Result needs some value. The threads overwrite them,
  // and they are read after the inner block, where the jthread destructors have joined both
  // threads.
  Result<std::optional<testing::Json>> a = AppError::cancelled(), b = AppError::cancelled();
  {
    std::jthread first([&] { a = rig.get(rig.profile_url()); });
    std::jthread second([&] { b = rig.get(rig.profile_url()); });
    ASSERT_TRUE(first_call.wait_until_held());
    ASSERT_TRUE(second_call.wait_until_held());
    first_call.release();
    second_call.release();
    // Both requests were refused before the one refresh is let go.
    ASSERT_TRUE(rig.fake.wait_for_requests(kProfile, 2));
    ASSERT_TRUE(held.wait_until_held());
    held.release();
  }
  ASSERT_TRUE(a) << a.error().display();
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);
  auto api = rig.fake.requests_to(kProfile);
  // Four requests: two refused with the old token, then one retry from each thread. The first two
  // share one token and the last two share another, which proves that both retries used the result
  // of the single refresh.
  ASSERT_EQ(api.size(), 4u);
  EXPECT_EQ(api[0].header("authorization"), api[1].header("authorization"));
  EXPECT_EQ(api[2].header("authorization"), api[3].header("authorization"));
  EXPECT_NE(api[0].header("authorization"), api[2].header("authorization"));
  EXPECT_EQ(rig.expired.load(), 0);
}

// A token endpoint that answers 400 invalid_grant has rejected the refresh token for good, so the
// session ends: the stored items go, the expiry callback runs once, and later calls fail without
// touching the network.
TEST(Session, RefusedRefreshEndsTheSessionOnce) {
  Rig rig;
  rig.sign_in(3600);
  ASSERT_TRUE(rig.api.social_profile(rig.session, rig.store, rig.auth, rig.on_expired));
  // 3600 - 3500 leaves 100 seconds, below the 300-second limit, so the next request has to refresh
  // first and runs into the scripted refusal.
  rig.time.clock->advance(std::chrono::seconds(3500));
  rig.fake.script(std::string(FakeGarmin::kTokenPath),
                  {FakeReply::json(400, {{"error", "invalid_grant"}})});
  auto value = rig.get(rig.profile_url());
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), AppError::garmin(400, R"({"error":"invalid_grant"})"));
  EXPECT_EQ(rig.expired.load(), 1);
  EXPECT_FALSE(rig.backend->item("access"));
  EXPECT_FALSE(rig.backend->item("default"));

  // Two more calls must add neither a request nor a second expiry notice.
  size_t before = rig.fake.requests().size();
  for (int i = 0; i < 2; ++i) {
    auto later = rig.get(rig.profile_url());
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), AppError::not_signed_in());
  }
  EXPECT_EQ(rig.fake.requests().size(), before);
  EXPECT_EQ(rig.expired.load(), 1);

  // The expiry callback forgot the cached profile: a new sign-in fetches it.
  rig.sign_in();
  ASSERT_TRUE(rig.api.social_profile(rig.session, rig.store, rig.auth, rig.on_expired));
  // One fetch before the expiry and one after the new sign-in make 2. The refused call in between
  // never reached the profile path, because its refresh failed first.
  EXPECT_EQ(rig.fake.count(kProfile), 2u);
}

// The refusal is final even when the keyring will not delete the items. The session has to
// remember it on its own, as the stored items still look usable.
TEST(Session, RefusedTokensThatCouldNotBeClearedCountAsSignedOut) {
  Rig rig;
  rig.sign_in(10);
  rig.fake.revoke_refresh_tokens();
  rig.backend->fail_removes("", "keyring unavailable");
  auto value = rig.get(rig.profile_url());
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().status(), 401);
  EXPECT_EQ(rig.expired.load(), 1);
  // The access item is still in the backend, so the not_signed_in result below cannot come from an
  // empty store.
  EXPECT_TRUE(rig.backend->item("access"));

  size_t before = rig.fake.requests().size();
  auto later = rig.get(rig.profile_url());
  EXPECT_EQ(later.error(), AppError::not_signed_in());
  EXPECT_EQ(rig.fake.requests().size(), before);

  // A new sign-in (new refresh token) makes the session usable again.
  rig.backend->clear_failures();
  rig.sign_in();
  EXPECT_TRUE(rig.get(rig.profile_url()));
}

// A 503 says nothing about whether the refresh token is good, so it must not sign the user out:
// the error goes to the caller, the tokens stay unchanged and the callback is not called.
TEST(Session, FailedRefreshKeepsTheTokens) {
  Rig rig;
  StoredTokens old = rig.sign_in(10);
  rig.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(503, "busy")});
  auto value = rig.get(rig.profile_url());
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), AppError::garmin(503, "busy"));
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);  // no retry
  EXPECT_EQ(rig.expired.load(), 0);
  auto stored = rig.store.load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, old);
  EXPECT_TRUE(rig.get(rig.profile_url()));  // the next call refreshes
}

// The order is a 401, one refresh, one retry and a second 401. A fresh token that is refused again
// ends the session instead of starting another round, hence one token request and two profile
// requests.
TEST(Session, Second401OnTheSameRequestEndsTheSession) {
  Rig rig;
  rig.sign_in();
  rig.fake.script_always(kProfile, FakeReply::empty(401));
  auto value = rig.get(rig.profile_url());
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), AppError::not_signed_in());
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);
  EXPECT_EQ(rig.fake.count(kProfile), 2u);
  EXPECT_EQ(rig.expired.load(), 1);
  EXPECT_FALSE(rig.backend->item("default"));
}

// Once the session has ended, a later caller gets not_signed_in and the expiry count stays at 1,
// so the user is told a single time.
TEST(Session, SecondCallerAfterAnEnded401SessionDoesNotEndItAgain) {
  Rig rig;
  rig.sign_in();
  rig.fake.script_always(kProfile, FakeReply::empty(401));
  ASSERT_FALSE(rig.get(rig.profile_url()));
  EXPECT_EQ(rig.expired.load(), 1);
  EXPECT_EQ(rig.get(rig.profile_url()).error(), AppError::not_signed_in());
  EXPECT_EQ(rig.expired.load(), 1);
}

// The scripted replies are used in order, one for each get. A 204 is a success without a value, a
// 200 with broken JSON is an HTTP error, and a 404 reports the status phrase and not the body
// "gone".
TEST(Session, MapsTheAnswer) {
  Rig rig;
  rig.sign_in();
  rig.fake.script(kProfile,
                  {FakeReply::empty(204), FakeReply::text(200, "{"), FakeReply::text(404, "gone")});
  auto empty = rig.get(rig.profile_url());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  EXPECT_EQ(rig.get(rig.profile_url()).error(), AppError::http("response was malformed"));
  EXPECT_EQ(rig.get(rig.profile_url()).error(), AppError::garmin(404, "Not Found"));
}

// Captures the debug output of three loggers during a refresh, a successful call and a call that
// ends the session, then searches the text for secrets.
TEST(Session, LogsNeitherTokensNorBodies) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  for (const char* target : {kLogDiauth, kLogSession, kLogGarminApi}) {
    module_logger(target)->sinks().push_back(sink);
    module_logger(target)->set_level(spdlog::level::debug);
  }
  Rig rig;
  // Ten seconds left makes the first get refresh, so the token exchange is logged too and there
  // are two pairs of tokens to look for.
  StoredTokens old = rig.sign_in(10);
  ASSERT_TRUE(rig.get(rig.profile_url()));
  auto stored = rig.store.load();
  rig.fake.script_always(kProfile, FakeReply::empty(401));
  ASSERT_FALSE(rig.get(rig.profile_url()));
  // The loggers outlive this test and the sink writes to the local stream, so it is detached
  // before `out` goes away. Otherwise a later log line would write to a destroyed object.
  for (const char* target : {kLogDiauth, kLogSession, kLogGarminApi}) {
    auto& sinks = module_logger(target)->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    module_logger(target)->set_level(spdlog::level::info);
  }
  const std::string text = out.str();
  EXPECT_NE(text.find("diauth: client id OZYNPQ_KRYENNW_ADWPPA_ULVMTSW_CG_5856C0 -> HTTP 200"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("garmin GET userprofile-service -> 200"), std::string::npos) << text;
  EXPECT_NE(text.find("garmin GET userprofile-service -> 401"), std::string::npos) << text;
  // Both the original and the refreshed pair are searched for, and "runner" stands for the
  // response body because it is the display name in the profile.
  for (const std::string& secret : {old.access_token, old.refresh_token, (*stored)->access_token,
                                    (*stored)->refresh_token, std::string("runner")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace korvane::garmin
