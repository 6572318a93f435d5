// The libcurl HTTP client against the HTTPS fake Garmin server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_garmin/fake_garmin.h"
#include "fixtures/temp_dir.h"
#include "platform/curl_http_client.h"

namespace korvane {
namespace {

using garmin::HttpClientOptions;
using garmin::HttpRequest;
using platform::CurlHttpClient;
using testing::FakeGarmin;
using testing::FakeReply;

// Gives the client the fake server's CA file, without which the TLS handshake fails. The default
// of 20 seconds is long, so only tests that pass a short timeout are meant to run into it.
HttpClientOptions trusting(const FakeGarmin& fake,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return HttpClientOptions{timeout, fake.ca_file()};
}

// Sets the URL alone; every other field keeps its default until a test changes it.
HttpRequest get(const FakeGarmin& fake, const std::string& path) {
  HttpRequest r;
  r.url = fake.base_url() + path;
  return r;
}

TEST(CurlHttpClient, SendsHeadersAndBodyAndReadsTheWholeAnswer) {
  FakeGarmin fake;
  // The script is keyed by the path without the query. A body of 100000 bytes is more than libcurl
  // hands over in one write callback, so the client has to join several pieces.
  fake.script("/echo", {FakeReply::text(201, std::string(100000, 'x'))});
  CurlHttpClient client(trusting(fake));
  HttpRequest r = get(fake, "/echo?a=1");
  r.method = "POST";
  r.headers = {{"authorization", "Basic abc="},
               {"content-type", "application/x-www-form-urlencoded"}};
  r.body = "a=b&c=d";
  // The empty braces are a stop token without a source, so this request can never be cancelled.
  auto response = client.send(r, {});
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body.size(), 100000u);
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].query, "a=1");
  EXPECT_EQ(log[0].body, "a=b&c=d");
  EXPECT_EQ(log[0].header("authorization"), "Basic abc=");
  // libcurl can add "Expect: 100-continue" to a POST by itself and then wait for the server before
  // it sends the body.
  EXPECT_EQ(log[0].header("expect"), "");
}

TEST(CurlHttpClient, RefusesAnUntrustedCertificate) {
  FakeGarmin fake;
  CurlHttpClient client(HttpClientOptions{std::chrono::seconds(20), ""});  // system store only
  auto response = client.send(get(fake, "/userprofile-service/socialProfile"), {});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), AppError::Kind::Network);
  // The handshake fails before any HTTP is sent, so neither path nor headers reach the server.
  EXPECT_EQ(fake.requests().size(), 0u);
}

TEST(CurlHttpClient, RefusesPlainHttp) {
  FakeGarmin fake;
  CurlHttpClient client(trusting(fake));
  HttpRequest r;
  // The port is the fake server's own, so the failure cannot come from nothing listening there.
  r.url = "http://127.0.0.1:" + std::to_string(fake.port()) + "/x";
  auto response = client.send(r, {});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), AppError::Kind::Network);
}

TEST(CurlHttpClient, DoesNotFollowRedirects) {
  FakeGarmin fake;
  fake.script("/moved", {FakeReply::text(302, "")});
  CurlHttpClient client(trusting(fake));
  auto response = client.send(get(fake, "/moved"), {});
  ASSERT_TRUE(response);
  // A redirect is a successful answer to the client; the caller gets the status and decides.
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(CurlHttpClient, RefusesHeaderValuesWithControlBytes) {
  FakeGarmin fake;
  CurlHttpClient client(trusting(fake));
  // CR and LF could end the header and begin another. The NUL case needs the explicit length of 3,
  // because the string would otherwise stop at the NUL and hold just "a".
  for (std::string bad : {std::string("a\r\nx-injected: 1"), std::string("a\nb"),
                          std::string("a\0b", 3), std::string("a\x7f")}) {
    HttpRequest r = get(fake, "/x");
    r.headers = {{"authorization", "Bearer " + bad}};
    auto response = client.send(r, {});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), AppError::Kind::Network);
    // The error must not repeat the header value, since an authorization value is a credential.
    EXPECT_EQ(response.error().message().find("Bearer"), std::string::npos);
  }
  EXPECT_EQ(fake.requests().size(), 0u);
}

TEST(CurlHttpClient, TimesOutAHeldRequest) {
  FakeGarmin fake;
  // Set before the send, so that the request is held as soon as it arrives.
  auto held = fake.hold_next("/slow");
  CurlHttpClient client(trusting(fake, std::chrono::milliseconds(300)));
  auto response = client.send(get(fake, "/slow"), {});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), AppError::Kind::Network);
  held.release();
}

TEST(CurlHttpClient, ARequestsOwnTimeoutReplacesTheClients) {
  FakeGarmin fake;
  auto held = fake.hold_next("/slow");
  CurlHttpClient client(trusting(fake, std::chrono::milliseconds(300)));
  // Holds the answer for 800 ms after the request arrives: past the client's 300 ms, well within
  // the request's 20 seconds. Release is called even if the wait fails, so the server is not left
  // holding.
  std::jthread releaser([&] {
    if (held.wait_until_held()) std::this_thread::sleep_for(std::chrono::milliseconds(800));
    held.release();
  });
  HttpRequest r = get(fake, "/slow");
  r.timeout = std::chrono::seconds(20);
  auto response = client.send(r, {});
  ASSERT_TRUE(response) << response.error().display();
}

TEST(CurlHttpClient, ABodyOverTheRequestsLimitFails) {
  FakeGarmin fake;
  // Scripted for every request, because the same path is fetched twice.
  fake.script_always("/big", FakeReply::text(200, std::string(1000, 'b')));
  CurlHttpClient client(trusting(fake));
  HttpRequest r = get(fake, "/big");
  // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999.
  r.max_body_bytes = 1000;
  auto exact = client.send(r, {});
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->body.size(), 1000u);
  r.max_body_bytes = 999;
  auto over = client.send(r, {});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(over.error().message(), "the response is larger than 999 bytes");
}

TEST(CurlHttpClient, StopsARunningRequestWhenAsked) {
  FakeGarmin fake;
  auto held = fake.hold_next("/slow");
  CurlHttpClient client(trusting(fake));
  std::stop_source stop;
  // Waits until the server holds the request, so the stop hits a running transfer and not one that
  // has yet to start.
  std::jthread canceller([&] {
    if (held.wait_until_held()) stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto response = client.send(get(fake, "/slow"), stop.get_token());
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), AppError::Kind::Cancelled);
  // Ten seconds is half the client's timeout, so a pass means the stop ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  held.release();
}

TEST(CurlHttpClient, HonoursProxyVariables) {
  FakeGarmin fake;
  // Built before the variables are set, so both blocks pass only if the environment is read when a
  // request is sent.
  CurlHttpClient client(trusting(fake));
  {
    // Nothing listens on port 1: the request fails only if the proxy is used.
    testing::ScopedEnv proxy("https_proxy", "http://127.0.0.1:1");
    // Both spellings are emptied, or a value from the outer environment could exempt loopback and
    // skip the proxy.
    testing::ScopedEnv none("no_proxy", "");
    testing::ScopedEnv none_upper("NO_PROXY", "");
    auto response = client.send(get(fake, "/x"), {});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), AppError::Kind::Network);
    EXPECT_EQ(fake.requests().size(), 0u);
  }
  {
    testing::ScopedEnv proxy("https_proxy", "http://127.0.0.1:1");
    // The dead proxy is still set; only this exemption lets the request go straight to the server.
    testing::ScopedEnv bypass("no_proxy", "127.0.0.1");
    auto response = client.send(get(fake, "/x"), {});
    ASSERT_TRUE(response) << response.error().display();
    // The total is one because the request in the first block never arrived.
    EXPECT_EQ(fake.requests().size(), 1u);
  }
}

TEST(CurlHttpClient, ServesConcurrentRequests) {
  FakeGarmin fake;
  fake.script_always("/x", FakeReply::text(200, "ok"));
  CurlHttpClient client(trusting(fake));
  std::vector<std::jthread> threads;
  // Threads only count their successes in an atomic, and the check happens once on the main
  // thread.
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        auto r = client.send(get(fake, "/x"), {});
        if (r && r->body == "ok") ++ok;
      }
    });
  // Destroying a jthread joins it, so all 8 * 5 = 40 requests are done before the count is read.
  threads.clear();
  EXPECT_EQ(ok.load(), 40);
}

}  // namespace
}  // namespace korvane
