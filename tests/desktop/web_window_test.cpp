// Web windows of their own persistent contexts (the sign-in window's kind):
// a loopback HTTPS server with a test certificate that only the window's
// trusted leaf lets load, every navigation offered to the window's handler
// (a refused redirect is never requested), the Destroyed event, and the
// removal of a context's website data with and without a live window.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>

#include <mutex>
#include <thread>

#include "app_process.h"
#include "fake_garmin/test_ca.h"
#include "fixtures/temp_dir.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// HTTPS on 127.0.0.1: /start redirects to /landing?ticket=ST-1, /cookie sets
// a persistent cookie, /echo records the cookie it was sent.
class PageServer {
 public:
  PageServer() : server_(ca_.server_cert(), ca_.server_key()) {
    auto page = [](httplib::Response& res) {
      res.set_content("<!doctype html><title>page</title><p>page</p>", "text/html");
    };
    server_.Get("/start", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 302;
      res.set_header("Location", "/landing?ticket=ST-1");
    });
    server_.Get("/landing", [this, page](const httplib::Request& req, httplib::Response& res) {
      record(req);
      page(res);
    });
    server_.Get("/cookie", [this, page](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("Set-Cookie", "k=v; Max-Age=3600; Path=/; Secure");
      page(res);
    });
    server_.Get("/echo", [this, page](const httplib::Request& req, httplib::Response& res) {
      record(req);
      page(res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 250 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~PageServer() {
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string leaf_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, ca_.server_cert());
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
  }
  // Waits (bounded) until `path` has been requested `count` times; the
  // Cookie headers of its requests.
  std::vector<std::string> wait_for(const std::string& path, size_t count,
                                    std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        std::vector<std::string> cookies;
        for (const auto& [p, c] : requests_) {
          if (p == path) cookies.push_back(c);
        }
        if (cookies.size() >= count || std::chrono::steady_clock::now() > deadline) return cookies;
      }
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  void record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    requests_.emplace_back(req.path, req.get_header_value("Cookie"));
  }

  TestCa ca_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> requests_;
};

class WebWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<AppProcess>(AppStart{.home = home_.path(),
                                                 .args = {"--scripted"},
                                                 .uid_without_home = std::nullopt,
                                                 .program = {}});
    ASSERT_TRUE(app_->wait_event("loaded", 30s)) << app_->output();
    app_->js(
        "window.navs = []; window.destroyed = 0;"
        "await window.__KORVANE__.listen('test://navigation', p => window.navs.push(p));"
        "await window.__KORVANE__.listen('test://destroyed', () => window.destroyed++);"
        "return null;");
  }
  nlohmann::json open(const std::string& url, bool trusted, const std::string& deny = "") {
    nlohmann::json args = {{"url", url}, {"dataDir", data_dir_.string()}, {"deny", deny}};
    if (trusted) args["leafPem"] = server_.leaf_pem();
    return app_->js("try { return await window.__KORVANE__.invoke('test_open_web', " + args.dump() +
                    "); } catch (e) { return {error: e}; }");
  }
  // Closes the web window and waits for its Destroyed event.
  nlohmann::json close() {
    return app_->js(
        "const before = window.destroyed;"
        "await window.__KORVANE__.invoke('test_window', {label: 'web-test', action: 'close'});"
        "for (let i = 0; i < 500 && window.destroyed === before; ++i)"
        "  await new Promise(r => setTimeout(r, 10));"
        "return [window.destroyed - before, await window.__KORVANE__.invoke('test_window',"
        "  {label: 'web-test', action: 'has'})];");
  }
  nlohmann::json remove_data() {
    return app_->js("try { return await window.__KORVANE__.invoke('test_remove_data', {dataDir: " +
                    nlohmann::json(data_dir_.string()).dump() +
                    "}); } catch (e) { return {error: e}; }");
  }

  TempDir home_;
  PageServer server_;
  std::filesystem::path data_dir_ = home_ / "webview-test";
  std::unique_ptr<AppProcess> app_;
};

TEST_F(WebWindowTest, NavigationsReachTheHandlerAndARefusedRedirectIsNeverRequested) {
  ASSERT_EQ(open(server_.url("/start"), true, "ticket="), nullptr);
  EXPECT_EQ(server_.wait_for("/start", 1).size(), 1u);
  auto navs = app_->js(
      "for (let i = 0; i < 500 && !window.navs.some(n => n.isRedirect); ++i)"
      "  await new Promise(r => setTimeout(r, 10));"
      "return window.navs;");
  ASSERT_TRUE(navs.is_array());
  ASSERT_GE(navs.size(), 2u) << navs.dump();
  EXPECT_EQ(
      navs[0],
      nlohmann::json({{"url", server_.url("/start")}, {"isRedirect", false}, {"mainFrame", true}}));
  EXPECT_EQ(navs[1], nlohmann::json({{"url", server_.url("/landing?ticket=ST-1")},
                                     {"isRedirect", true},
                                     {"mainFrame", true}}));
  EXPECT_TRUE(server_.wait_for("/landing", 1, 500ms).empty());
  // A second window of the same label is refused; the open one is focused.
  EXPECT_EQ(open(server_.url("/start"), true),
            nlohmann::json({{"error", "a window labelled web-test is open"}}));
  EXPECT_EQ(app_->js("return await window.__KORVANE__.invoke('test_window', {label: 'web-test', "
                     "action: 'focus'});"),
            true);
  EXPECT_EQ(close(), nlohmann::json({1, false}));
}

TEST_F(WebWindowTest, AnUntrustedCertificateLoadsNothing) {
  ASSERT_EQ(open(server_.url("/start"), false), nullptr);
  // WebKit's page for the refused certificate: the load ended before any request.
  nlohmann::json shown;
  for (int i = 0; i < 100 && shown != "Unacceptable TLS certificate"; ++i) {
    std::this_thread::sleep_for(50ms);
    shown = app_->js("return document.body ? document.body.innerText.split('\\n')[0] : null;", 2s,
                     "web-test");
  }
  EXPECT_EQ(shown, "Unacceptable TLS certificate");
  EXPECT_TRUE(server_.wait_for("/start", 1, 0ms).empty());
  EXPECT_EQ(close(), nlohmann::json({1, false}));
}

TEST_F(WebWindowTest, WebsiteDataIsRemovedWithOrWithoutALiveWindow) {
  // Nothing stored yet: success without creating anything.
  EXPECT_EQ(remove_data(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(data_dir_));

  ASSERT_EQ(open(server_.url("/cookie"), true), nullptr);
  ASSERT_EQ(server_.wait_for("/cookie", 1).size(), 1u);
  // The test program reaches the window's page through WebKit's API; the
  // page has no bridge of ours. The page sees the cookie once the context's
  // store holds it, which writes it to its file as it takes it.
  const nlohmann::json stored = {"/cookie", "page", "undefined", "k=v"};
  auto cookie_page = [this, &stored] {
    nlohmann::json seen;
    for (int i = 0; i < 100 && seen != stored; ++i) {
      std::this_thread::sleep_for(50ms);
      seen = app_->js(
          "return [location.pathname, document.title, typeof window.__KORVANE__, "
          "document.cookie];",
          2s, "web-test");
    }
    return seen;
  };
  EXPECT_EQ(cookie_page(), stored);
  EXPECT_EQ(close(), nlohmann::json({1, false}));

  // The cookie persisted in the window's own context.
  ASSERT_EQ(open(server_.url("/echo"), true), nullptr);
  EXPECT_EQ(server_.wait_for("/echo", 1), std::vector<std::string>{"k=v"});
  // Removed from the live window's context...
  EXPECT_EQ(remove_data(), nullptr);
  EXPECT_EQ(close(), nlohmann::json({1, false}));
  ASSERT_EQ(open(server_.url("/echo"), true), nullptr);
  EXPECT_EQ(server_.wait_for("/echo", 2), (std::vector<std::string>{"k=v", ""}));
  EXPECT_EQ(close(), nlohmann::json({1, false}));

  // ...and from the folder when no window is open.
  ASSERT_EQ(open(server_.url("/cookie"), true), nullptr);
  ASSERT_EQ(server_.wait_for("/cookie", 2).size(), 2u);
  EXPECT_EQ(cookie_page(), stored);
  EXPECT_EQ(close(), nlohmann::json({1, false}));
  EXPECT_EQ(remove_data(), nullptr) << app_->output();
  ASSERT_EQ(open(server_.url("/echo"), true), nullptr);
  EXPECT_EQ(server_.wait_for("/echo", 3), (std::vector<std::string>{"k=v", "", ""}));
}

}  // namespace
}  // namespace korvane::testing
