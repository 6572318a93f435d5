// auth_status, refresh_token and get_profile through the dispatch, against
// the real token store and the fake Garmin server.
#include <gtest/gtest.h>

#include "app_rig.h"
#include "garmin/instant.h"
#include "sync/services.h"

namespace korvane::app {
namespace {

using testing::AppRig;
using testing::FakeGarmin;
using testing::value_of;
using OJson = nlohmann::ordered_json;

// Expiry plays no part in this answer: the command reports what the store holds and leaves
// refreshing to others. The three stages run in this order because each builds on what the
// previous one left in the store and its cache.
TEST(AuthStatus, SignedOutExpiredAndLocked) {
  AppRig rig;
  EXPECT_EQ(rig.call("auth_status").json,
            R"({"signed_in":false,"expires_at":null,"client_id":null})");

  // An access token that expired an hour ago still counts as signed in.
  garmin::StoredTokens t = rig.sign_in(-3600);
  IpcReply reply = rig.call("auth_status");
  ASSERT_TRUE(reply.ok);
  // The expectation is built from the tokens that sign_in returned, since their expiry is the
  // rig's clock minus 3600 seconds. Two ordered_json objects are equal only if their members also
  // come in the same order.
  OJson want = {{"signed_in", true},
                {"expires_at", garmin::format_instant(t.expires_at)},
                {"client_id", t.client_id}};
  EXPECT_EQ(value_of(reply), want);
  // Even with an expired token the status sends nothing, so asking for it cannot trigger a
  // refresh.
  EXPECT_EQ(rig.fake.requests().size(), 0u);

  // Read from the secret store when the cache is empty.
  auto fresh = std::make_shared<garmin::KeychainTokenStore>(rig.backend);
  // The first store would answer from memory and hide the failing backend, so a second store over
  // the same backend takes its place.
  rig.ctx->tokens = fresh;
  rig.backend->fail_reads("", "the collection is locked");
  IpcReply locked = rig.call("auth_status");
  EXPECT_FALSE(locked.ok);
  EXPECT_EQ(value_of(locked)["kind"], "Keychain");
}

TEST(RefreshToken, SignedOutSendsNothing) {
  AppRig rig;
  EXPECT_EQ(rig.call("refresh_token").json, R"({"kind":"NotSignedIn","message":"Not signed in"})");
  EXPECT_EQ(rig.fake.requests().size(), 0u);
}

TEST(RefreshToken, AlwaysAsksTheTokenServiceAndAnswersTheNewExpiry) {
  AppRig rig;
  // With 5 * 3600 = 18000 seconds left nothing forces a refresh, so the single token request
  // counted below comes from the command itself.
  garmin::StoredTokens old = rig.sign_in(5 * 3600);  // hours left
  IpcReply reply = rig.call("refresh_token");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 1u);

  // The first value() unwraps the Result of the load, the second the optional that is empty when
  // signed out.
  garmin::StoredTokens now = rig.ctx->tokens->load().value().value();
  EXPECT_NE(now.access_token, old.access_token);
  OJson want = {{"signed_in", true},
                {"expires_at", garmin::format_instant(now.expires_at)},
                {"client_id", now.client_id}};
  EXPECT_EQ(value_of(reply), want);
  // The clock is fixed, so the expiries differ only while the fake's refreshed lifetime is
  // something other than 18000 seconds.
  EXPECT_NE(now.expires_at, old.expires_at);
}

TEST(RefreshToken, ARefusedRefreshTokenEndsTheSession) {
  AppRig rig;
  rig.sign_in();
  rig.fake.revoke_refresh_tokens();
  IpcReply reply = rig.call("refresh_token");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(value_of(reply)["kind"], "Garmin") << reply.json;
  // The load itself succeeds and yields an empty optional: the refused tokens were removed, not
  // merely marked.
  EXPECT_FALSE(rig.ctx->tokens->load().value().has_value());
  auto expired = rig.shell.events(sync::kAuthExpiredEvent);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].json, "null");
  // The expiry is announced before the command's own reply.
  EXPECT_EQ(rig.shell.timeline_names(),
            (std::vector<std::string>{"auth://expired", "reply:refresh_token"}));
}

TEST(GetProfile, OneRequestThenTheCache) {
  AppRig rig;
  rig.sign_in();
  IpcReply first = rig.call("get_profile");
  IpcReply second = rig.call("get_profile");
  EXPECT_EQ(first.json, R"({"display_name":"runner","full_name":"Test Runner"})");
  EXPECT_EQ(second.json, first.json);
  EXPECT_EQ(rig.fake.count(FakeGarmin::kProfilePath), 1u);

  // After sign-out: NotSignedIn, no request.
  IpcReply out = rig.call("sign_out", nlohmann::json{{"deleteData", false}});
  EXPECT_TRUE(out.ok) << out.json;
  EXPECT_EQ(rig.call("get_profile").json, R"({"kind":"NotSignedIn","message":"Not signed in"})");
  // The counter runs over the rig's whole life, so an unchanged 1 shows that the call after
  // sign-out reached neither the server nor the cached profile.
  EXPECT_EQ(rig.fake.count(FakeGarmin::kProfilePath), 1u);
}

TEST(GetProfile, AnEndedSessionForgetsTheProfileAndTellsTheWindows) {
  AppRig rig;
  rig.sign_in();
  ASSERT_TRUE(rig.call("get_profile").ok);
  rig.fake.revoke_access_tokens();
  rig.fake.revoke_refresh_tokens();
  // The cached profile needs no request; a refresh that Garmin refuses
  // ends the session and drops the cache with it.
  IpcReply refreshed = rig.call("refresh_token");
  EXPECT_EQ(value_of(refreshed)["kind"], "Garmin");
  ASSERT_EQ(rig.shell.events(sync::kAuthExpiredEvent).size(), 1u);
  // The ended session removed the tokens, so the next profile call needs a new sign-in.
  rig.sign_in();
  // The name changes from "Test Runner" to "New" so that an answer from a surviving cache would be
  // visible.
  rig.fake.set_profile({{"displayName", "runner"}, {"profileId", 82345001}, {"fullName", "New"}});
  EXPECT_EQ(rig.call("get_profile").json, R"({"display_name":"runner","full_name":"New"})");
  EXPECT_EQ(rig.fake.count(FakeGarmin::kProfilePath), 2u);
}

TEST(GetProfile, NoFullNameAndGarminErrors) {
  AppRig rig;
  rig.sign_in();
  rig.fake.set_profile({{"displayName", "solo"}, {"profileId", 7}});
  EXPECT_EQ(rig.call("get_profile").json, R"({"display_name":"solo","full_name":null})");

  // A second rig is needed because the first has cached its profile and would not ask the server
  // again.
  AppRig limited;
  limited.sign_in();
  limited.fake.script_always(std::string(FakeGarmin::kProfilePath), testing::FakeReply::empty(429));
  EXPECT_EQ(limited.call("get_profile").json,
            R"({"kind":"RateLimited","message":"Garmin is rate limiting requests"})");
}

}  // namespace
}  // namespace korvane::app
