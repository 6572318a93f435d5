// GarminApi: URL building, spacing and retries with fake time, status
// mapping, and the profile cache, over real HTTPS to the fake server.
#include "garmin/garmin_api.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <clocale>
#include <cstdlib>
#include <thread>

#include "fixtures/temp_dir.h"
#include "garmin/log.h"
#include "rig.h"

namespace korvane::garmin {
namespace {

using namespace std::chrono_literals;
using testing::FakeGarmin;
using testing::FakeReply;
using testing::Json;
using testing::Rig;

const std::string kProfile(FakeGarmin::kProfilePath);

// Path and query are encoded differently: a space becomes %20 in a segment but + in the query. A
// slash inside a segment becomes %2F, so it adds no level, and a percent sign is encoded again, so
// %2e%2e turns into %252e%252e instead of acting as two dots. Empty, "." and ".." segments are
// refused, as is a base with credentials or a fragment.
TEST(GarminApiUrl, EncodesSegmentsAndQueries) {
  const std::string base = "https://connectapi.garmin.com";
  struct Case {
    std::string base;
    std::vector<std::string> segments;
    Pairs query;
    std::string url;  // empty: "invalid API path"
  } cases[] = {
      {base,
       {"usersummary-service", "a b/c"},
       {{"calendarDate", "2026-03-01"}},
       base + "/usersummary-service/a%20b%2Fc?calendarDate=2026-03-01"},
      {base + "/", {"a", "b"}, {}, base + "/a/b"},
      {base + "/api/", {"a"}, {}, base + "/api/a"},
      {base, {}, {}, base + "/"},
      {base,
       {"%2e%2e", "x\\y", "q?#", "é"},
       {{"a b", "c&d=é"}, {"e", ""}},
       base + "/%252e%252e/x%5Cy/q%3F%23/%C3%A9?a+b=c%26d%3D%C3%A9&e="},
      {"https://127.0.0.1:8443",
       {"hrv-service", "hrv", "2026-03-01"},
       {},
       "https://127.0.0.1:8443/hrv-service/hrv/2026-03-01"},
      {base, {".."}, {}, ""},
      {base, {"a", "."}, {}, ""},
      {base, {""}, {}, ""},
      {"mailto:someone", {"a"}, {}, ""},
      {"not a url", {"a"}, {}, ""},
      {"https://user:pw@connectapi.garmin.com", {"a"}, {}, ""},
      {base + "/#frag", {"a"}, {}, ""},
  };
  for (const Case& c : cases) {
    auto url = GarminApi::build_url(c.base, c.segments, c.query);
    if (c.url.empty()) {
      ASSERT_FALSE(url) << c.base;
      // The same error covers a bad base and a bad segment, so the text does not tell which one
      // was refused.
      EXPECT_EQ(url.error(), AppError::http("invalid API path"));
    } else {
      ASSERT_TRUE(url) << c.base;
      EXPECT_EQ(*url, c.url);
    }
  }
}

TEST(GarminApiUrl, FormEncodingIgnoresTheProcessLocale) {
  // The desktop runs under the user's locale; in an 8-bit one the C library
  // counts bytes such as 0xE9 as letters.
  testing::TempDir dir;
  // The locale is compiled into the temporary directory, so it need not be installed. Machines
  // without a working localedef skip the test.
  const std::string make = "localedef -i en_US -f ISO-8859-1 '" +
                           (dir / "en_US.ISO-8859-1").string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make the locale";
  // LOCPATH has to be set before setlocale, which looks the locale up there.
  testing::ScopedEnv locpath("LOCPATH", dir.path().c_str());
  if (!std::setlocale(LC_CTYPE, "en_US.ISO-8859-1")) GTEST_SKIP() << "locale not loadable";
  const std::string form = form_encode("\xe9");
  auto url = GarminApi::build_url("https://connectapi.garmin.com", {"a"}, {{"q", "\xe9"}});
  // Both encodings are computed by now. Going back to "C" before the assertions means a failed one
  // cannot leave the rest of the process in the 8-bit locale.
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(form, "%E9");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://connectapi.garmin.com/a?q=%E9");
}

TEST(GarminApiUrl, EncodedSegmentsReachTheServerAsOneLevel) {
  Rig rig;
  rig.sign_in();
  auto url = rig.api.url({"hrv-service", "hrv", "a b/../c"}, {{"x", "1 2"}});
  ASSERT_TRUE(url);
  (void)rig.api.get(*url, "t");
  // The reply is ignored, as what counts is the request the server recorded. Its path is kept
  // encoded while its parameters are decoded, so %2F shows that the slashes and the ".." stayed
  // inside one segment.
  auto log = rig.fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/hrv-service/hrv/a%20b%2F..%2Fc");
  EXPECT_EQ(log[0].params.at("x"), "1 2");
}

// The request line is logged when the status arrives, so a body that then
// fails to arrive whole (here: over the client's size limit) still leaves it.
TEST(GarminApiGet, LogsTheStatusBeforeTheBodyIsRead) {
  // Built by hand instead of with Rig, because the body limit has to be set before the HTTP client
  // is made.
  FakeGarmin fake;
  garmin::GarminSettings settings = fake.settings();
  // No fake clock is wired in here, so a spacing above zero could cost real time between the two
  // requests.
  settings.request_spacing = 0ms;
  HttpClientOptions options = http_client_options(settings);
  // The limit is inclusive: the 1000-byte body below is accepted and the 1001-byte one fails.
  options.max_body_bytes = 1000;
  GarminApi api(settings, std::make_shared<platform::CurlHttpClient>(options));
  auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  auto logger = module_logger(kLogGarminApi);
  // The logger is looked up by name and outlives this test, so its level is kept to be put back at
  // the end.
  const auto level = logger->level();
  logger->sinks().push_back(ring);
  logger->set_level(spdlog::level::debug);
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {{std::string(1000, ' '), true}, {std::string(1001, ' '), false}};
  for (const Case& c : cases) {
    fake.script("/hrv-service/*", {FakeReply::text(200, c.body)});
    auto got = api.get(*api.url({"hrv-service", "hrv", "2026-03-01"}), "t");
    EXPECT_EQ(got.ok(), c.ok);
    // The ring is not emptied between cases, so it holds one line after the first and two after
    // the second. The last line shows status 200 even when the body then failed, which means the
    // failure itself logs nothing more at this logger.
    auto lines = ring->last_formatted();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("garmin GET hrv-service -> 200"), std::string::npos)
        << lines.back();
    EXPECT_EQ(lines.size(), c.ok ? 1u : 2u);  // one line per request
  }
  // Removes the ring sink, which was pushed last, so later tests do not log into it.
  logger->sinks().pop_back();
  logger->set_level(level);
}

TEST(GarminApiMap, StatusesAndBodies) {
  // A set error means the mapping fails. Otherwise value tells whether JSON came with the success:
  // a 204 gives none even with a body, and so does a 200 with an empty or blank one. Blank means
  // space, tab, CR and LF, so form feed and vertical tab are malformed. Nesting is accepted to a
  // depth of 512 and refused at 513. A redirect counts as an error, and 599, which has no standard
  // reason phrase, gets "request failed".
  struct Case {
    uint16_t status;
    std::string body;
    std::optional<AppError> error;
    bool value;
  } cases[] = {
      {200, R"({"a":1})", std::nullopt, true},
      {200, "[]", std::nullopt, true},
      {204, R"({"a":1})", std::nullopt, false},
      {200, "", std::nullopt, false},
      {200, "  \n", std::nullopt, false},
      {200, " \t\r\n", std::nullopt, false},
      {200, "\f\v", AppError::http("response was malformed"), false},
      {200, std::string(512, '[') + std::string(512, ']'), std::nullopt, true},
      {200, std::string(513, '[') + std::string(513, ']'), AppError::http("response was malformed"),
       false},
      // Brackets inside a string, an escaped quote among them, do not nest.
      {200, R"({"a":")" + std::string(600, '[') + R"(\"["})", std::nullopt, true},
      {201, "{", AppError::http("response was malformed"), false},
      {429, "{}", AppError::rate_limited(), false},
      {404, "{}", AppError::garmin(404, "Not Found"), false},
      {503, "", AppError::garmin(503, "Service Unavailable"), false},
      {401, "", AppError::garmin(401, "Unauthorized"), false},
      {599, "", AppError::garmin(599, "request failed"), false},
      {302, "", AppError::garmin(302, "Found"), false},
  };
  for (const Case& c : cases) {
    auto mapped = GarminApi::map_response(ApiResponse{c.status, c.body});
    if (c.error) {
      ASSERT_FALSE(mapped) << c.status;
      EXPECT_EQ(mapped.error(), *c.error);
    } else {
      ASSERT_TRUE(mapped) << c.status << " " << c.body;
      EXPECT_EQ(mapped->has_value(), c.value);
    }
  }
  // Member order is kept (raw JSON is stored as received).
  auto ordered = GarminApi::map_response(ApiResponse{200, R"({"z":1,"a":2})"});
  // An object sorted by key would print "a" first.
  EXPECT_EQ((*ordered)->dump(), R"({"z":1,"a":2})");
}

TEST(GarminApiGet, SendsTheBearerTokenAndRefusesBadHeaderValues) {
  Rig rig;
  auto t = rig.sign_in();
  auto response = rig.api.get(rig.profile_url(), t.access_token);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  auto log = rig.fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("authorization"), "Bearer " + t.access_token);
  EXPECT_EQ(log[0].header("accept"), "application/json");

  // CR or LF would end the header line and let the rest pass as another header. The explicit
  // length of 3 keeps the NUL inside the string, where a plain literal would stop at it.
  for (std::string bad : {std::string("a\r\nx: y"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto refused = rig.api.get(rig.profile_url(), bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AppError::Kind::Network);
  }
  // The count is still the one from the good call, so the bad values were refused before anything
  // was sent.
  EXPECT_EQ(rig.fake.requests().size(), 1u);
}

TEST(GarminApiGet, TransportFailuresAreNetworkErrorsWithoutRetry) {
  Rig rig;
  // Nothing is expected to listen on port 1, so the connection fails without a server being
  // involved.
  auto response = rig.api.get("https://127.0.0.1:1/x", "t");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), AppError::Kind::Network);
  // A retry would first have slept, so an empty list shows there was a single attempt.
  EXPECT_TRUE(rig.time.sleeper->sleeps().empty());
}

TEST(GarminApiGet, StartsAttemptsAtLeastTheSpacingApart) {
  Rig rig;
  // With the check off, the made-up token "t" is accepted and no sign-in is needed.
  rig.fake.set_check_authorization(false);
  GarminApi& api = rig.api;
  {
    // Two calls at the same moment: one starts at once, the other waits
    // the whole spacing (the fake clock stands still except for sleeps).
    std::jthread a([&] { (void)api.get(rig.profile_url(), "t"); });
    std::jthread b([&] { (void)api.get(rig.profile_url(), "t"); });
  }
  // Both threads were joined at the end of the block, so the count and the sleeps are final. Which
  // call went first does not matter, as one of them waits 300 ms either way.
  EXPECT_EQ(rig.fake.count(kProfile), 2u);
  EXPECT_EQ(rig.time.sleeper->sleeps(), (std::vector<std::chrono::nanoseconds>{300ms}));

  // A call made 5 s after the previous start does not wait.
  rig.time.clock->advance(5s);
  // Drops the recorded 300 ms so the next check sees just the waits of the next call.
  rig.time.sleeper->clear();
  ASSERT_TRUE(api.get(rig.profile_url(), "t"));
  EXPECT_TRUE(rig.time.sleeper->sleeps().empty());
  // One made at once waits the rest of the spacing.
  rig.time.clock->advance(100ms);
  ASSERT_TRUE(api.get(rig.profile_url(), "t"));
  // The previous start was 100 ms ago, so 300 - 100 = 200 ms remain.
  EXPECT_EQ(rig.time.sleeper->sleeps(), (std::vector<std::chrono::nanoseconds>{200ms}));
}

TEST(GarminApiGet, SpacingOfZeroNeverWaits) {
  Rig rig;
  rig.fake.set_check_authorization(false);
  rig.settings.request_spacing = 0ms;
  // A second client is built after the change, so that it is constructed with the zero spacing.
  GarminApi api(rig.settings, rig.make_http());
  // The fake clock does not move between these calls, so any spacing above zero would show up as a
  // sleep.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(api.get(rig.profile_url(), "t"));
  EXPECT_TRUE(rig.time.sleeper->sleeps().empty());
}

TEST(GarminApiGet, RetriesRateLimitsAndServerErrors) {
  Rig rig;
  rig.fake.set_check_authorization(false);
  // The two scripted replies are used up by the first two attempts, and the third gets the
  // server's normal answer.
  rig.fake.script(kProfile, {FakeReply::empty(503), FakeReply::empty(503)});
  auto response = rig.api.get(rig.profile_url(), "t");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(rig.time.sleeper->sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 8s}));
  auto log = rig.fake.requests();
  ASSERT_EQ(log.size(), 3u);
  // The server stamps requests with the rig's fake clock, so the gaps are exact. They equal the
  // retry waits, which shows that the 300 ms spacing is not added on top.
  EXPECT_EQ(log[1].started - log[0].started, 2s);
  EXPECT_EQ(log[2].started - log[1].started, 8s);

  // Moves past the spacing, so the sleeps recorded next are retry waits alone.
  rig.time.clock->advance(1s);
  rig.time.sleeper->clear();
  // The fifth reply would succeed, but the client stops after four attempts, with waits of 2, 8
  // and 30 s between them.
  rig.fake.script(kProfile, {FakeReply::empty(429), FakeReply::empty(429), FakeReply::empty(429),
                             FakeReply::empty(429), FakeReply::text(200, "{}")});
  response = rig.api.get(rig.profile_url(), "t");
  ASSERT_TRUE(response);
  // Running out of retries still returns the last response as a success of get. It is map_response
  // that turns the 429 into the rate limit error.
  EXPECT_EQ(response->status, 429);
  EXPECT_EQ(rig.time.sleeper->sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 8s, 30s}));
  EXPECT_EQ(GarminApi::map_response(*response).error(), AppError::rate_limited());
  // Three requests from the first call and four from this one.
  EXPECT_EQ(rig.fake.count(kProfile), 7u);
  // Drops the 200 that was not reached, so it cannot answer a later request.
  rig.fake.clear_scripts();

  // 4xx other than 429 is not retried.
  rig.time.clock->advance(1s);
  rig.time.sleeper->clear();
  rig.fake.script(kProfile, {FakeReply::empty(404)});
  response = rig.api.get(rig.profile_url(), "t");
  EXPECT_EQ(response->status, 404);
  EXPECT_TRUE(rig.time.sleeper->sleeps().empty());
}

TEST(GarminApiGet, StopEndsARetryWait) {
  Rig rig;
  rig.fake.set_check_authorization(false);
  rig.fake.script_always(kProfile, FakeReply::empty(503));
  // A paused sleeper blocks instead of advancing the clock, which holds the caller inside its
  // first retry wait.
  rig.time.sleeper->pause();
  std::stop_source stop;
  // A placeholder that differs from the expected error, so the check below cannot pass unless the
  // thread stored its result.
  Result<ApiResponse> response = AppError::http("not run");
  std::jthread caller([&] { response = rig.api.get(rig.profile_url(), "t", stop.get_token()); });
  // Stopping before the caller sleeps would test another path, as the first request might not have
  // been sent yet.
  ASSERT_TRUE(rig.time.sleeper->wait_until_sleeping());
  stop.request_stop();
  // The thread writes response, so it is joined before the value is read.
  caller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), AppError::cancelled());
  // The ended wait did not lead to a second attempt.
  EXPECT_EQ(rig.fake.count(kProfile), 1u);
}

TEST(GarminApiProfile, FetchesOnceAndServesFromTheCache) {
  Rig rig;
  rig.sign_in();
  auto p = rig.api.social_profile(rig.session, rig.store, rig.auth, rig.on_expired);
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(*p, (SocialProfile{"runner", 82345001, "Test Runner"}));
  auto name = rig.api.profile_identity(rig.session, rig.store, rig.auth, rig.on_expired);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "runner");
  // profile_identity is answered from the profile the first call fetched, so one request serves
  // both.
  EXPECT_EQ(rig.fake.count(kProfile), 1u);

  // Without tokens the cached profile is not returned.
  ASSERT_TRUE(rig.store.clear());
  auto gone = rig.api.social_profile(rig.session, rig.store, rig.auth, rig.on_expired);
  // Sign-in is checked before the cache is used, and the unchanged count below shows that no
  // request went out.
  EXPECT_EQ(gone.error(), AppError::not_signed_in());
  EXPECT_EQ(rig.fake.count(kProfile), 1u);
}

TEST(GarminApiProfile, ForgetDuringTheRequestCancelsIt) {
  Rig rig;
  rig.sign_in();
  // The hold has to be in place before the thread starts, or the request could be answered before
  // it is caught.
  auto held = rig.fake.hold_next(kProfile);
  Result<SocialProfile> p = AppError::http("not run");
  std::jthread caller(
      [&] { p = rig.api.social_profile(rig.session, rig.store, rig.auth, rig.on_expired); });
  // The request has reached the server here, so forget_profile falls between sending it and
  // receiving the reply.
  ASSERT_TRUE(held.wait_until_held());
  rig.api.forget_profile();
  held.release();
  caller.join();
  // The reply did arrive, but it belongs to a profile that was forgotten meanwhile, so it is
  // dropped.
  EXPECT_EQ(p.error(), AppError::cancelled());
  auto next = rig.api.social_profile(rig.session, rig.store, rig.auth, rig.on_expired);
  ASSERT_TRUE(next);
  // The second request shows that the late reply did not fill the cache.
  EXPECT_EQ(rig.fake.count(kProfile), 2u);
}

TEST(GarminApiProfile, ReplyShapes) {
  // displayName must be a string. The other two members may be absent or null, which both give
  // nullopt, and unknown members are ignored. profileId has to be an integer that fits int64_t: -7
  // passes, while 1.5, "1" and 9223372036854775808, one above the maximum, are refused.
  struct Case {
    Json body;
    std::optional<SocialProfile> profile;
    std::string error;
  } cases[] = {
      {{{"displayName", "a"}}, SocialProfile{"a", std::nullopt, std::nullopt}, ""},
      {{{"displayName", "a"}, {"profileId", nullptr}, {"fullName", nullptr}, {"x", 1}},
       SocialProfile{"a", std::nullopt, std::nullopt},
       ""},
      {{{"displayName", "a"}, {"profileId", -7}}, SocialProfile{"a", -7, std::nullopt}, ""},
      {{{"profileId", 1}}, std::nullopt, "profile response was malformed"},
      {{{"displayName", 5}}, std::nullopt, "profile response was malformed"},
      {{{"displayName", "a"}, {"profileId", 1.5}}, std::nullopt, "profile response was malformed"},
      {{{"displayName", "a"}, {"profileId", "1"}}, std::nullopt, "profile response was malformed"},
      {{{"displayName", "a"}, {"profileId", 9223372036854775808ull}},
       std::nullopt,
       "profile response was malformed"},
      {{{"displayName", "a"}, {"fullName", 3}}, std::nullopt, "profile response was malformed"},
      {Json::array(), std::nullopt, "profile response was malformed"},
  };
  for (const Case& c : cases) {
    auto p = parse_social_profile(c.body);
    if (c.profile) {
      ASSERT_TRUE(p) << c.body.dump();
      EXPECT_EQ(*p, *c.profile);
    } else {
      ASSERT_FALSE(p) << c.body.dump();
      EXPECT_EQ(p.error(), AppError::http(c.error));
    }
  }
  Rig rig;
  rig.sign_in();
  // For other endpoints an empty reply is a success without a value, but a profile is required, so
  // here it becomes an error.
  rig.fake.script(kProfile, {FakeReply::empty(204)});
  EXPECT_EQ(rig.api.social_profile(rig.session, rig.store, rig.auth, rig.on_expired).error(),
            AppError::http("response was empty"));
}

}  // namespace
}  // namespace korvane::garmin
