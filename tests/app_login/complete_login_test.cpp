// The sign-in completion against the HTTPS fake token service: the order of
// its steps, the client identifiers, the events and what is stored.
#include "app/login/complete_login.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stop_token>

#include "app/login/start_login.h"
#include "app/pools.h"
#include "garmin/diauth.h"
#include "garmin/garmin_api.h"
#include "garmin/login.h"
#include "garmin/session.h"
#include "garmin/token_store.h"
#include "log_capture.h"
#include "login_rig.h"
#include "platform/libsecret_backend.h"

namespace korvane::app {
namespace {

using testing::FakeGarmin;
using testing::FakeReply;
using testing::LogCapture;
using testing::LoginRig;

constexpr std::string_view kLabel = garmin::kLoginWindowLabel;

// Opens the window, posts the fake's form and follows its redirect: the
// ticket redirect that the window denies.
std::string sign_in_through_the_page(LoginRig& rig) {
  // The checks here are EXPECT and not ASSERT, because gtest's ASSERT macros need a function that
  // returns void.
  EXPECT_TRUE(start_login(rig.ctx, rig.tasks.spawner()));
  LoginRig::FormAnswer answer = rig.post_sign_in_form();
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(rig.navigate(answer.location), NavigationDecision::Deny);
  // The completion is spawned but has not run yet; the caller starts it through rig.tasks, which
  // leaves room to set up holds and log captures first.
  EXPECT_EQ(rig.tasks.spawned(), 1u);
  return rig.fake.issued_tickets().back();
}

// Whether the session lock is free now (taken and given back at once).
bool session_lock_free(garmin::Session& session) {
  // The stop is requested before the call, so a lock that is taken gives a failure at once instead
  // of a wait. The guard from a successful call is a temporary and gives the lock back at the end
  // of the statement.
  std::stop_source stopped;
  stopped.request_stop();
  return session.lock(stopped.get_token()).ok();
}

TEST(CompleteLogin, TheSecondClientIdSignsIn) {
  LoginRig rig;
  const auto& ids = rig.ctx->garmin.client_ids;
  // A profile cached from an earlier session must be forgotten.
  ASSERT_TRUE(rig.ctx->tokens->save(rig.fake.issue_tokens({4102444800, 0})));
  auto expired = [] {};
  ASSERT_TRUE(
      rig.ctx->api->social_profile(*rig.ctx->session, *rig.ctx->tokens, *rig.ctx->auth, expired));
  // The first client ID is refused, so the completion has to go on to the second one.
  rig.fake.reject_client_id(ids[0], "invalid_client");
  // Forgets the profile request made above, so the profile count at the end covers just the fetch
  // after the sign-in.
  rig.fake.clear_log();

  const std::string ticket = sign_in_through_the_page(rig);
  // Created after the page steps, so the captured text holds only what the completion logs.
  LogCapture log(garmin::kLogAuth, spdlog::level::info);
  rig.tasks.run_all();
  // Closing the window is posted to the shell, so it stays open until the posted functions run.
  rig.shell.run_posted();

  EXPECT_FALSE(rig.shell.has_window(kLabel));
  auto exchanges = rig.fake.requests_to(FakeGarmin::kTokenPath);
  ASSERT_EQ(exchanges.size(), 2u);
  // Both exchanges carry the same ticket: a refused client ID does not use it up, and no new
  // sign-in is needed.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(exchanges[i].form().at("client_id"), ids[i]);
    EXPECT_EQ(exchanges[i].form().at("service_ticket"), ticket);
  }
  // Reads through a new store over the same backend, so tokens cached in the rig's own store
  // cannot satisfy the check.
  auto stored = garmin::KeychainTokenStore(rig.backend).load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->client_id, ids[1]);
  // The expiry is the rig clock's time plus 3600 seconds: a sign-in at 10:00:00 expires at
  // 11:00:00. The exact comparison needs a clock that has not moved since the exchange.
  const garmin::UtcInstant expected = *garmin::add_seconds(rig.time.clock->utc_now(), 3600);
  EXPECT_EQ((*stored)->expires_at, expected);

  auto events = rig.events->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "login://done");
  EXPECT_EQ(events[0].payload.dump(), fmt::format(R"({{"client_id":"{}","expires_at":"{}"}})",
                                                  ids[1], garmin::format_instant(expected)));
  EXPECT_EQ(log.text(), fmt::format("info login: tokens stored for client {}\n", ids[1]));

  ASSERT_TRUE(
      rig.ctx->api->social_profile(*rig.ctx->session, *rig.ctx->tokens, *rig.ctx->auth, expired));
  // The log was cleared after the first fetch, so a profile still cached from the earlier session
  // would leave this count at 0.
  EXPECT_EQ(rig.fake.count(FakeGarmin::kProfilePath), 1u);
}

TEST(CompleteLogin, EveryClientIdRejected) {
  LoginRig rig;
  for (const std::string& id : rig.ctx->garmin.client_ids)
    rig.fake.reject_client_id(id, "unauthorized_client");
  const std::string ticket = sign_in_through_the_page(rig);
  LogCapture log(garmin::kLogAuth, spdlog::level::info);
  rig.tasks.run_all();
  rig.shell.run_posted();

  // One exchange for each of the four client IDs named in the error below.
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 4u);
  auto events = rig.events->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "login://failed");
  // The status and body come from the service's answer, and the tried client IDs are added to the
  // text in the order they were used.
  const AppError expected =
      AppError::garmin(401, R"({"error":"unauthorized_client"} (every client ID was rejected: )"
                            "OZYNPQ_KRYENNW_ADWPPA_ULVMTSW_CG_5856C0, "
                            "NJKTJD_KQZLMKK_KTLROV_OPLEBZC_SH_0631A8, "
                            "RTPIOI_XXBACGL_VGDTKB_PQPUVPM_YD, TWKSRX_USATXTU_XRJLSY_UPT_ID)");
  EXPECT_EQ(events[0].payload, expected.serialize());
  // The log line names the kind of error and leaves out the body and the client IDs.
  EXPECT_EQ(log.text(), "warning login failed: Garmin\n");
  EXPECT_FALSE(rig.memory->item("access"));
  EXPECT_FALSE(rig.memory->item("default"));
  EXPECT_FALSE(rig.shell.has_window(kLabel));
  // The completion closes the window itself, and that must not be reported as the user giving up.
  EXPECT_EQ(rig.events->count("login://cancelled"), 0u);
}

TEST(CompleteLogin, FailuresEndInLoginFailed) {
  struct Case {
    const char* name;
    std::function<void(LoginRig&)> arrange;
    AppError error;
    // How many token requests are made before the sign-in gives up. An invalid_client answer moves
    // on to the next client ID, while a 503, an invalid_grant or a malformed body ends it there.
    size_t exchanges;
  } cases[] = {
      {"not set up", [](LoginRig& r) { r.ctx->session = nullptr; },
       AppError::http("login is not set up"), 0},
      {"token service down",
       [](LoginRig& r) {
         r.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(503, "busy")});
       },
       AppError::garmin(503, "busy"), 1},
      {"not recognised, then another rejection",
       [](LoginRig& r) {
         // The replies are used in order: the first client ID gets the 401 and the second the 400,
         // so the error reported is the second one.
         r.fake.script(std::string(FakeGarmin::kTokenPath),
                       {FakeReply::json(401, {{"error", "invalid_client"}}),
                        FakeReply::json(400, {{"error", "invalid_grant"}})});
       },
       AppError::garmin(400, R"({"error":"invalid_grant"})"), 2},
      {"unreadable tokens",
       [](LoginRig& r) {
         r.fake.script(std::string(FakeGarmin::kTokenPath), {FakeReply::text(200, "{")});
       },
       AppError::http("token response was malformed"), 1},
      {"save fails", [](LoginRig& r) { r.memory->fail_writes("default", "collection is locked"); },
       AppError::keychain("collection is locked"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginRig rig;
    // Runs before the page is opened, so the window and the redirect must work even in the row
    // without a session.
    c.arrange(rig);
    sign_in_through_the_page(rig);
    rig.tasks.run_all();
    rig.shell.run_posted();
    EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), c.exchanges);
    auto events = rig.events->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "login://failed");
    EXPECT_EQ(events[0].payload, c.error.serialize());
    EXPECT_FALSE(rig.shell.has_window(kLabel));
    // No partial tokens: a failed second write removes the first item.
    EXPECT_FALSE(rig.memory->item("access"));
  }
}

TEST(CompleteLogin, ClosesFirstHoldsTheSessionLockAndReleasesItBeforeTheEvent) {
  LoginRig rig;
  garmin::Session& session = *rig.ctx->session;
  sign_in_through_the_page(rig);
  // Stays empty if no event is emitted, which the final check tells apart from a lock that was
  // still held.
  std::optional<bool> free_at_event;
  rig.events->on_emit([&](std::string_view) { free_at_event = session_lock_free(session); });

  auto busy = session.lock();  // a refresh or sign-out in progress
  ASSERT_TRUE(busy);
  // Unlike run_all in the other tests, the task must run beside this thread, because it blocks on
  // the lock held here.
  rig.tasks.start_all();
  // The window is closed before the task waits for the session lock.
  ASSERT_TRUE(rig.shell.wait_for_posts(1));
  rig.shell.run_posted();
  EXPECT_FALSE(rig.shell.has_window(kLabel));
  // The test still holds the session lock, so the task cannot have reached the token service.
  EXPECT_EQ(rig.fake.count(FakeGarmin::kTokenPath), 0u);

  // The exchange runs under the session lock.
  auto held = rig.fake.hold_next(std::string(FakeGarmin::kTokenPath));
  busy.value().unlock();
  ASSERT_TRUE(held.wait_until_held());
  // The exchange is stopped inside the token service, so a lock that is taken now is held by the
  // completion.
  EXPECT_FALSE(session_lock_free(session));
  held.release();
  rig.tasks.join();

  ASSERT_TRUE(rig.events->wait_for("login://done"));
  EXPECT_EQ(free_at_event, true);
  EXPECT_EQ(rig.events->count("login://cancelled"), 0u);
}

TEST(CompleteLogin, RunsOnTheWorkerPool) {
  LoginRig rig;
  rig.ctx->pools = make_pools();
  // No spawner is passed, so the completion goes to the pools in the context.
  ASSERT_TRUE(start_login(rig.ctx));
  LoginRig::FormAnswer answer = rig.post_sign_in_form();
  EXPECT_EQ(rig.navigate(answer.location), NavigationDecision::Deny);
  ASSERT_TRUE(rig.events->wait_for("login://done"));
  // The pool creates threads on demand, so one thread shows that the completion ran on it.
  EXPECT_EQ(rig.ctx->pools->workers.thread_count(), 1u);
  rig.shell.run_posted();
  EXPECT_FALSE(rig.shell.has_window(kLabel));

  // A pool that is shutting down runs nothing: the sign-in fails at once.
  rig.ctx->pools->shutdown();
  ASSERT_TRUE(start_login(rig.ctx));
  answer = rig.post_sign_in_form();
  EXPECT_EQ(rig.navigate(answer.location), NavigationDecision::Deny);
  rig.shell.run_posted();
  EXPECT_FALSE(rig.shell.has_window(kLabel));
  auto events = rig.events->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "login://failed");
  EXPECT_EQ(events[1].payload, AppError::http(kPoolStoppedText).serialize());
  EXPECT_EQ(rig.events->count("login://cancelled"), 0u);
}

// The same sign-in with the tokens in the real Secret Service
// (gnome-keyring in a private D-Bus session, see with_keyring.sh).
TEST(CompleteLoginKeyring, TokensReachTheSecretService) {
  if (!std::getenv("KORVANE_KEYRING_TEST")) GTEST_SKIP() << "run through with_keyring.sh";
  LoginRig rig(std::make_shared<platform::LibsecretBackend>());
  // With the first client ID refused, the stored one must be the second, which shows that the ID
  // used in the successful exchange is the one saved.
  rig.fake.reject_client_id(rig.ctx->garmin.client_ids[0], "invalid_client");
  sign_in_through_the_page(rig);
  rig.tasks.run_all();
  rig.shell.run_posted();
  ASSERT_TRUE(rig.events->wait_for("login://done"));
  // A new store over a new backend reads what was written.
  auto stored = garmin::KeychainTokenStore(std::make_shared<platform::LibsecretBackend>()).load();
  ASSERT_TRUE(stored && *stored) << (stored ? "none" : stored.error().display());
  EXPECT_EQ((*stored)->client_id, rig.ctx->garmin.client_ids[1]);
  // The keyring is outside the rig, so the tokens have to be removed explicitly.
  EXPECT_TRUE(rig.ctx->tokens->clear());
}

}  // namespace
}  // namespace korvane::app
