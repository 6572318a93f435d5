// The sign-in in a real window (Xvfb, a private D-Bus session with
// gnome-keyring): the desktop test program runs the same `run` as the
// module against the HTTPS fake Garmin server, whose sign-in page the
// program fills and submits through WebKit. The main page invokes the
// commands and listens to the events through the bridge.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "app_process.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/temp_dir.h"
#include "garmin/token_store.h"
#include "platform/libsecret_backend.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Collects the three login events in window.__login in the main page.
constexpr const char* kListen =
    "window.__login = [];"
    "for (const name of ['login://done', 'login://failed', 'login://cancelled'])"
    "  await window.__KORVANE__.listen(name, p => window.__login.push([name, p]));"
    "return true;";

// Calling submit() on the form sends it without firing the page's submit event. The returned true
// gives the request a plain value; the navigation that follows is observed separately, through
// events and the fake server's counts.
constexpr const char* kSubmit =
    "document.getElementById('username').value = 'runner@example.test';"
    "document.getElementById('password').value = 'correct horse';"
    "document.getElementById('login-form').submit();"
    "return true;";

class SignInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running. TearDown still runs
    // after a skip, which is why it checks the same variable before touching the keyring.
    if (!std::getenv("KORVANE_KEYRING_TEST")) GTEST_SKIP() << "run under with_keyring.sh";
    // The temporary stream is closed at the end of this statement, so the certificate is complete
    // on disk before start() passes its path to the program.
    std::ofstream(home_ / "leaf.pem") << fake_.server_cert_pem();
  }
  void TearDown() override {
    if (std::getenv("KORVANE_KEYRING_TEST"))
      (void)garmin::KeychainTokenStore(std::make_shared<platform::LibsecretBackend>()).clear();
  }

  // Starts one process on the fixture's home directory; calling it again within a test simulates a
  // restart with the same files. It returns after the main page has loaded and its listeners are
  // registered, so a login started afterwards cannot send an event before anything listens.
  std::unique_ptr<AppProcess> start() {
    const garmin::GarminSettings s = fake_.sign_in_settings();
    auto app = std::make_unique<AppProcess>(
        AppStart{.home = home_.path(),
                 .args = {"--di", s.di_base_url, "--api", s.api_base_url, "--ca", s.ca_bundle_path,
                          "--sign-in-host", s.sign_in_host, "--web-host", s.connect_web_host,
                          "--trust", "127.0.0.1", (home_ / "leaf.pem").string()},
                 .uid_without_home = std::nullopt});
    EXPECT_TRUE(app->wait_event("loaded", 30s)) << app->output();
    EXPECT_EQ(app->js(kListen), true) << app->output();
    return app;
  }

  // The sign-in window's state: {"count", "title", "uri"}.
  static nlohmann::json login_window(AppProcess& app) {
    return app.request({{"login_window", true}}, 10s);
  }
  // The sign-in page's address, once it has loaded.
  static std::string login_window_page(AppProcess& app) {
    wait_for_page(app, "session:");
    return login_window(app).value("uri", "");
  }
  // Waits until the sign-in page shows `text` (bounded); the page's text.
  static std::string wait_for_page(AppProcess& app, const std::string& text) {
    std::string body;
    for (int i = 0; i < 200; ++i) {
      auto answer = app.request({{"login_js",
                                  "return document.readyState === 'complete' && document.body"
                                  " ? document.body.innerText : '';"}},
                                10s);
      if (answer.value("ok", false) && answer["value"].is_string()) {
        body = answer["value"].get<std::string>();
        if (body.find(text) != std::string::npos) return body;
      }
      app.js("await new Promise(r => setTimeout(r, 50)); return null;");
    }
    return body;
  }
  // Waits (bounded) until no sign-in window is open.
  static bool wait_until_closed(AppProcess& app) {
    for (int i = 0; i < 200; ++i) {
      if (login_window(app)["count"] == 0) return true;
      app.js("await new Promise(r => setTimeout(r, 50)); return null;");
    }
    return false;
  }
  // Waits until `n` login events arrived, then a little longer for any
  // that should not come; the events.
  static nlohmann::json login_events(AppProcess& app, size_t n) {
    return app.js("for (let i = 0; i < 400 && window.__login.length < " + std::to_string(n) +
                  "; ++i) await new Promise(r => setTimeout(r, 50));"
                  "await new Promise(r => setTimeout(r, 500)); return window.__login;");
  }
  // Submits the sign-in form; one "login://done" and one exchange of the
  // first ticket the server issued follow.
  void submit_and_expect_one_sign_in(AppProcess& app) {
    ASSERT_EQ(app.request({{"login_js", kSubmit}}, 10s).value("ok", false), true);
    auto events = login_events(app, 1);
    ASSERT_EQ(events.size(), 1u) << events.dump();
    EXPECT_EQ(events[0][0], "login://done");
    auto exchanges = fake_.requests_to(FakeGarmin::kTokenPath);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].form().at("service_ticket"), fake_.issued_tickets().at(0));
  }
  // Waits until a ticket reached the window and was refused; then nothing
  // was exchanged and no sign-in event came.
  void expect_a_refused_ticket(AppProcess& app) {
    EXPECT_TRUE(app.wait_output("login window navigation: https://127.0.0.1/app?ticket=ST-***"))
        << app.output();
    EXPECT_TRUE(app.wait_output("login window refused a ticket not sent by the sign-in page"))
        << app.output();
    EXPECT_EQ(app.js("return window.__login;"), nlohmann::json::array());
    EXPECT_EQ(fake_.count(FakeGarmin::kTokenPath), 0u);
  }
  static nlohmann::json start_login(AppProcess& app) {
    return app.js("return await window.__KORVANE__.invoke('start_login');");
  }
  // Kills the sign-in window's web processes: those below the program that
  // are not the main view's.
  static void kill_sign_in_page(AppProcess& app, const std::vector<pid_t>& main_view) {
    size_t killed = 0;
    for (pid_t pid : web_processes_below(app.pid())) {
      if (std::find(main_view.begin(), main_view.end(), pid) != main_view.end()) continue;
      kill(pid, SIGKILL);
      ++killed;
    }
    EXPECT_GT(killed, 0u) << "no web process for the sign-in window";
  }
  static constexpr std::string_view kRestarted =
      "the web process of the garmin-login view crashed; reloading";
  static void screenshot(const std::string& name) {
    const auto shot = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
    ASSERT_EQ(std::system(("import -window root " + shot.string()).c_str()), 0);
    std::printf("screenshot: %s\n", shot.c_str());
  }

  FakeGarmin fake_;
  TempDir home_;
};

TEST_F(SignInWindow, SignsInThroughThePage) {
  const auto& ids = fake_.sign_in_settings().client_ids;
  // Rejecting the first client id forces the sign-in to go on to the second, which is why ids[1]
  // is expected below in the event, the stored tokens and the log.
  fake_.reject_client_id(ids[0], "invalid_client");
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  EXPECT_EQ(start_login(*app), nullptr);  // focuses the open one
  EXPECT_NE(wait_for_page(*app, "session: none").find("Sign in"), std::string::npos);
  auto window = login_window(*app);
  EXPECT_EQ(window["count"], 1);
  EXPECT_EQ(window["title"], "Sign in to Garmin");
  screenshot("sign_in_window.png");

  ASSERT_EQ(app->request({{"login_js", kSubmit}}, 10s).value("ok", false), true);
  auto events = login_events(*app, 1);
  ASSERT_EQ(events.size(), 1u) << events.dump() << app->output();
  EXPECT_EQ(events[0][0], "login://done");
  EXPECT_EQ(events[0][1]["client_id"], ids[1]);
  EXPECT_EQ(login_window(*app)["count"], 0);
  const std::string ticket = fake_.issued_tickets().at(0);
  // The event goes to the main page, so its payload must not carry the service ticket.
  EXPECT_EQ(events.dump().find(ticket), std::string::npos);

  // The redirect never loaded: the fake saw the form, never "/app".
  EXPECT_EQ(fake_.count(FakeGarmin::kSignInPath), 2u);
  EXPECT_EQ(fake_.count("/app*"), 0u);
  auto exchanges = fake_.requests_to(FakeGarmin::kTokenPath);
  // One exchange for the rejected ids[0] and one for ids[1]; the second has to present the same
  // ticket, as the form was submitted once.
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[1].form().at("service_ticket"), ticket);

  auto stored = garmin::KeychainTokenStore(std::make_shared<platform::LibsecretBackend>()).load();
  // Loading can fail in two ways, with an error or with nothing stored, and the message tells them
  // apart.
  ASSERT_TRUE(stored && *stored) << (stored ? "none" : stored.error().display());
  EXPECT_EQ((*stored)->client_id, ids[1]);
  EXPECT_EQ(events[0][1]["expires_at"], garmin::format_instant((*stored)->expires_at));

  EXPECT_EQ(app->request({{"close", true}}, 10s).value("ok", false), true);
  // Waiting for the exit first means the output and the log file are read after the program has
  // finished writing.
  EXPECT_EQ(app->wait_exit(30s), 0);
  std::string log = app->output();
  std::ifstream file(home_ / ".local/state/app.korvane.desktop/Korvane.log");
  std::stringstream text;
  text << file.rdbuf();
  // The process output and the log file are checked alike: both must show the navigations with
  // masked values, and neither may contain the ticket, the password or the user name.
  for (const std::string& out : {log, text.str()}) {
    EXPECT_NE(out.find("login window navigation: https://127.0.0.1/portal/sso/en-US/sign-in"
                       "?clientId=*&service=*"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("login window navigation: https://127.0.0.1/app?ticket=ST-***"),
              std::string::npos);
    EXPECT_NE(out.find("login: tokens stored for client " + ids[1]), std::string::npos);
    for (const std::string& secret :
         {ticket, std::string("correct horse"), std::string("runner@example.test")})
      EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
}

// Under the usual umask, every folder the app makes for itself (the
// missing ".local" parents too) is the owner's only, the sign-in window's
// cookie jar's among them; the files keep their own modes.
TEST_F(SignInWindow, TheFoldersItMakesAreTheOwnersOnly) {
  const mode_t old_umask = ::umask(022);
  auto app = start();
  ::umask(old_umask);
  start_login(*app);
  wait_for_page(*app, "session: none");
  ASSERT_NO_FATAL_FAILURE(submit_and_expect_one_sign_in(*app));
  // A read makes the database, if the sync has not yet.
  auto status = app->js("return await window.__KORVANE__.invoke('sync_status');");
  EXPECT_TRUE(status.is_object() && !status.contains("error")) << status.dump();
  app->request({{"close", true}}, 10s);
  EXPECT_EQ(app->wait_exit(30s), 0);

  const std::filesystem::path data = home_ / ".local/share/app.korvane.desktop";
  for (const auto& made : {home_ / ".local", home_ / ".local/share", home_ / ".local/state", data,
                           home_ / ".local/state/app.korvane.desktop",
                           data / "webview/garmin-login/data", data / "webview/main/data"}) {
    EXPECT_TRUE(std::filesystem::is_directory(made)) << made;
  }
  // WebKit makes its own folders inside a web view's data and cache folders
  // with the umask's mode; they are reachable only through those.
  auto inside_web_view_folder = [&](const std::filesystem::path& p) {
    const std::filesystem::path rel = p.lexically_relative(data / "webview");
    return rel.begin() != rel.end() && *rel.begin() != ".." &&
           std::distance(rel.begin(), rel.end()) > 2;
  };
  std::vector<std::string> open_folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700 &&
        !inside_web_view_folder(entry.path()))
      open_folders.push_back(fmt::format("{} {:o}", entry.path().string(), st.st_mode & 07777));
  }
  EXPECT_EQ(open_folders, std::vector<std::string>{});
  for (const auto& [file, mode] :
       {std::pair{data / "garmin.db", 0600u},
        {home_ / ".local/state/app.korvane.desktop/Korvane.log", 0644u}}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, mode) << file;
  }
}

// Folders an earlier install left open (0755, with a log in one) are the
// owner's only after a start and a sign-in, so neither the cookie jar nor
// the log is readable by others; the folders above them keep their modes.
TEST_F(SignInWindow, FoldersLeftOpenBeforeAreMadeTheOwnersOnly) {
  const std::filesystem::path data = home_ / ".local/share/app.korvane.desktop";
  const std::filesystem::path state = home_ / ".local/state/app.korvane.desktop";
  const mode_t old_umask = ::umask(022);
  for (const char* web : {"garmin-login/data", "garmin-login/cache", "main/data", "main/cache"})
    std::filesystem::create_directories(data / "webview" / web);
  std::filesystem::create_directories(state);
  std::ofstream(state / "Korvane.log") << "an earlier run\n";
  ASSERT_EQ(::chmod(home_.path().c_str(), 0755), 0);
  auto app = start();
  ::umask(old_umask);
  start_login(*app);
  wait_for_page(*app, "session: none");
  ASSERT_NO_FATAL_FAILURE(submit_and_expect_one_sign_in(*app));
  app->request({{"close", true}}, 10s);
  EXPECT_EQ(app->wait_exit(30s), 0);
  ASSERT_TRUE(std::filesystem::exists(data / "webview/garmin-login/data/cookies.sqlite"));

  const std::set<std::filesystem::path> theirs = {home_.path(), home_ / ".local",
                                                  home_ / ".local/share", home_ / ".local/state"};
  for (const auto& folder : theirs) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }
  // Reachable by others: every folder from HOME down to it lets them pass.
  auto reachable = [&](const std::filesystem::path& p) {
    for (auto folder = p.parent_path(); folder != home_.path().parent_path();
         folder = folder.parent_path()) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
  };
  std::vector<std::string> open;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / ".local")) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (S_ISLNK(st.st_mode) || theirs.count(entry.path()) != 0) continue;
    if ((st.st_mode & S_IROTH) != 0 && reachable(entry.path()))
      open.push_back(fmt::format("{} {:o}", entry.path().string(), st.st_mode & 07777));
  }
  EXPECT_EQ(open, std::vector<std::string>{});
}

TEST_F(SignInWindow, ClosingTheWindowCancelsOnce) {
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  EXPECT_EQ(app->request({{"login_close", true}}, 10s).value("closed", false), true);
  auto events = login_events(*app, 1);
  // Comparing the whole array checks the null payload and also that closing produced no second
  // event.
  EXPECT_EQ(events, nlohmann::json::parse(R"([["login://cancelled", null]])"));
  EXPECT_EQ(login_window(*app)["count"], 0);
  EXPECT_EQ(fake_.count(FakeGarmin::kTokenPath), 0u);

  // The next start opens a new window.
  EXPECT_EQ(start_login(*app), nullptr);
  EXPECT_NE(wait_for_page(*app, "session:").find("Sign in"), std::string::npos);
  EXPECT_EQ(login_window(*app)["count"], 1);
}

TEST_F(SignInWindow, OnlyTheFakeHostIsTrusted) {
  fake_.set_sign_in_redirect(SignInRedirect::OtherHost);  // https://localhost:<port>
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  ASSERT_EQ(app->request({{"login_js", kSubmit}}, 10s).value("ok", false), true);
  // The same certificate on another host name fails: nothing loads there.
  for (int i = 0; i < 100 && fake_.count(FakeGarmin::kSignInPath) < 2; ++i)
    app->js("await new Promise(r => setTimeout(r, 50)); return null;");
  // Two sign-in requests mean the page load and the form post. Once both are in, or the 5 seconds
  // of pauses are over, another second gives a wrongly permitted redirect time to show up at the
  // server.
  app->js("await new Promise(r => setTimeout(r, 1000)); return null;");
  EXPECT_EQ(fake_.count("/app*"), 0u);
  // The failed load neither ends the login nor reports an event: the window stays open.
  EXPECT_EQ(login_window(*app)["count"], 1);
  EXPECT_EQ(app->js("return window.__login;"), nlohmann::json::array());
}

TEST_F(SignInWindow, ASecondTicketRedirectIsDeniedAndDropped) {
  fake_.set_sign_in_redirect(SignInRedirect::Twice);
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  ASSERT_EQ(app->request({{"login_js", kSubmit}}, 10s).value("ok", false), true);
  auto events = login_events(*app, 1);
  ASSERT_EQ(events.size(), 1u) << events.dump();
  EXPECT_EQ(events[0][0], "login://done");
  // One exchange. Which ticket is the first to reach the window is WebKit's
  // to say: a second navigation that comes before the first was stopped
  // replaces it.
  auto exchanges = fake_.requests_to(FakeGarmin::kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  const std::vector<std::string> issued = fake_.issued_tickets();
  EXPECT_NE(std::find(issued.begin(), issued.end(), exchanges[0].form().at("service_ticket")),
            issued.end());
  EXPECT_EQ(fake_.count("/app*"), 0u);
}

TEST_F(SignInWindow, FramesAndPopupsCompleteNoSignIn) {
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  // A page reachable from the window offers a ticket of its own choosing.
  const std::string forged = fmt::format("https://127.0.0.1:{}/app?ticket=ST-forged", fake_.port());
  const std::string inject = fmt::format(
      "const url = '{}';"
      "const frame = document.createElement('iframe'); frame.src = url;"
      "document.body.appendChild(frame);"
      "const opened = window.open(url);"
      "const link = document.createElement('a'); link.href = url; link.target = '_blank';"
      "document.body.appendChild(link); link.click();"
      "return opened === null;",
      forged);
  // The script's window is refused at once; the content rules stop the
  // frame (the page's console says so); the link's new window is offered to
  // the handler, then refused.
  EXPECT_EQ(app->request({{"login_js", inject}}, 10s).value("value", false), true) << app->output();
  EXPECT_TRUE(app->wait_output("from loading a resource from " + forged)) << app->output();
  EXPECT_TRUE(app->wait_output("login window navigation: https://127.0.0.1/app?ticket=ST-***"))
      << app->output();
  EXPECT_EQ(app->js("return window.__login;"), nlohmann::json::array());
  EXPECT_EQ(fake_.count(FakeGarmin::kTokenPath), 0u);
  EXPECT_EQ(fake_.count("/app*"), 0u);  // no frame sent the ticket either
  EXPECT_EQ(login_window(*app)["count"], 1);

  // The page's own redirect still signs in, with its ticket.
  ASSERT_NO_FATAL_FAILURE(submit_and_expect_one_sign_in(*app));
}

// A ticket counts only when the sign-in page sent it: not from a frame of
// another origin that navigates the page (WebKit lets it, without a click,
// to an address of the page's own site), nor from a site the page was led
// to. Each is refused and logged; the window stays for the person's own.
TEST_F(SignInWindow, ATicketFromAFrameOrAnotherSiteSignsNothingIn) {
  const std::string other = fmt::format("https://127.0.0.1:{}", fake_.second_port());
  const std::string forged = fmt::format("https://127.0.0.1:{}/app?ticket=ST-forged", fake_.port());
  fake_.accept_service_ticket("ST-forged");  // someone else's account
  fake_.script_always("/top-frame",
                      FakeReply::html(200, "<script>top.location = '" + forged + "';</script>"));
  fake_.script_always("/elsewhere",
                      FakeReply::html(200, "<script>location.assign('" + forged + "');</script>"));
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  const std::string page = login_window_page(*app);
  struct Case {
    const char* what;
    std::string script;
    std::string path;
  } cases[] = {
      {"a frame of another origin",
       "const f = document.createElement('iframe'); f.src = '" + other +
           "/top-frame'; document.body.appendChild(f); return true;",
       "/top-frame"},
      {"a site the page was led to", "location.href = '" + other + "/elsewhere'; return true;",
       "/elsewhere"},
  };
  size_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(app->request({{"login_js", c.script}}, 10s).value("ok", false), true);
    EXPECT_TRUE(
        app->wait_output("login window refused a ticket not sent by the sign-in page", ++refused))
        << app->output();
    auto pages = fake_.requests_to(c.path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].header("host"), other.substr(std::string("https://").size()));
    EXPECT_EQ(fake_.count(FakeGarmin::kTokenPath), 0u);
    EXPECT_EQ(app->js("return window.__login;"), nlohmann::json::array());
    EXPECT_EQ(login_window(*app)["count"], 1);
  }
  EXPECT_EQ(fake_.count("/app*"), 0u);
  std::istringstream lines(app->output());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("korvane_lib") != std::string::npos) {
      EXPECT_EQ(line.find("ST-forged"), std::string::npos) << line;
    }
  }

  // Back on the sign-in page, the person's own ticket signs in.
  ASSERT_EQ(app->request({{"login_js", "location.href = '" + page + "'; return true;"}}, 10s)
                .value("ok", false),
            true);
  EXPECT_NE(wait_for_page(*app, "session: none").find("Sign in"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(submit_and_expect_one_sign_in(*app));
}

// The sign-in page's own ticket signs in however the page sends it: a 302
// or a 303 answer to the form, its script (location.assign, replace), or a
// 302 of the sign-in host after a pass through another host's page (an
// identity provider posting back to the sign-in host).
TEST_F(SignInWindow, ThePagesOwnTicketSignsInHoweverItIsSent) {
  const std::string idp = fmt::format("https://127.0.0.1:{}", fake_.second_port());
  fake_.script_always(
      "/idp", FakeReply::html(200, fmt::format("<!doctype html><form id=\"f\" method=\"post\" "
                                               "action=\"https://127.0.0.1:{}{}?clientId=x\">"
                                               "<input name=\"username\" value=\"runner\">"
                                               "</form><script>f.submit();</script>",
                                               fake_.port(), FakeGarmin::kSignInPath)));
  auto app = start();
  struct Case {
    const char* what;
    SignInRedirect redirect;
    bool through_idp;
  } cases[] = {
      {"a 302", SignInRedirect::Ticket, false},
      {"a 303", SignInRedirect::SeeOther, false},
      {"location.assign", SignInRedirect::ScriptAssign, false},
      {"location.replace", SignInRedirect::ScriptReplace, false},
      {"a 302 after another host", SignInRedirect::Ticket, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.set_sign_in_redirect(c.redirect);
    fake_.clear_log();
    app->js("window.__login.length = 0; return null;");
    EXPECT_EQ(start_login(*app), nullptr);
    EXPECT_NE(wait_for_page(*app, "session:").find("Sign in"), std::string::npos);
    const std::string go =
        c.through_idp ? "location.assign('" + idp + "/idp'); return true;" : kSubmit;
    ASSERT_EQ(app->request({{"login_js", go}}, 10s).value("ok", false), true);
    auto events = login_events(*app, 1);
    ASSERT_EQ(events.size(), 1u) << events.dump() << app->output();
    EXPECT_EQ(events[0][0], "login://done");
    auto exchanges = fake_.requests_to(FakeGarmin::kTokenPath);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].form().at("service_ticket"), fake_.issued_tickets().back());
    EXPECT_EQ(fake_.count("/idp"), c.through_idp ? 1u : 0u);
    EXPECT_EQ(fake_.count("/app*"), 0u);
    ASSERT_TRUE(wait_until_closed(*app));
  }
}

// A redirect chain counts by its last hop: a ticket answered by another
// host is refused though the chain began on the sign-in host, and one
// answered by the sign-in host signs in though the chain began elsewhere.
TEST_F(SignInWindow, ARedirectChainCountsByTheHostThatAnsweredTheTicket) {
  const std::string sign_in = fmt::format("https://127.0.0.1:{}", fake_.port());
  const std::string other = fmt::format("https://127.0.0.1:{}", fake_.second_port());
  const std::string forged = sign_in + "/app?ticket=ST-chain";
  fake_.accept_service_ticket("ST-chain");
  auto redirect = [](const std::string& to) {
    FakeReply r = FakeReply::empty(302);
    r.headers.emplace_back("Location", to);
    return r;
  };
  // Each path is served on both ports; the cases pick the port.
  fake_.script_always("/bounce", redirect(other + "/hop"));
  fake_.script_always("/hop", redirect(forged));
  fake_.script_always("/idp-bounce", redirect(sign_in + "/back"));
  fake_.script_always("/back", redirect(forged));
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  const std::string page = login_window_page(*app);

  // sign-in host 302 -> other host 302 -> ticket: the other host sent it.
  ASSERT_EQ(
      app->request({{"login_js", "location.href = '" + sign_in + "/bounce'; return true;"}}, 10s)
          .value("ok", false),
      true);
  expect_a_refused_ticket(*app);
  EXPECT_EQ(fake_.count("/hop"), 1u);
  EXPECT_EQ(fake_.requests_to("/hop").at(0).header("host"),
            other.substr(std::string("https://").size()));

  // other host 302 -> sign-in host 302 -> ticket: the sign-in host sent it.
  ASSERT_EQ(login_window(*app)["count"], 1);
  fake_.clear_log();
  ASSERT_EQ(
      app->request({{"login_js", "location.href = '" + other + "/idp-bounce'; return true;"}}, 10s)
          .value("ok", false),
      true);
  auto events = login_events(*app, 1);
  ASSERT_EQ(events.size(), 1u) << events.dump() << app->output();
  EXPECT_EQ(events[0][0], "login://done");
}

// A frame of another origin that sends the page to an address of the
// sign-in host that redirects to a caller-chosen service address (a
// sign-out's "return to" address, say) started that navigation: its
// ticket signs nothing in.
TEST_F(SignInWindow, ATicketRedirectStartedByAFrameSignsNothingIn) {
  const std::string sign_in = fmt::format("https://127.0.0.1:{}", fake_.port());
  const std::string other = fmt::format("https://127.0.0.1:{}", fake_.second_port());
  const std::string forged = sign_in + "/app?ticket=ST-returned";
  fake_.accept_service_ticket("ST-returned");  // someone else's account
  FakeReply back = FakeReply::empty(302);
  back.headers.emplace_back("Location", forged);
  fake_.script_always("/sso/logout", back);
  fake_.script_always("/framed", FakeReply::html(200, "<script>top.location = '" + sign_in +
                                                          "/sso/logout';</script>"));
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  login_window_page(*app);
  ASSERT_EQ(
      app->request({{"login_js", "const f = document.createElement('iframe'); f.src = '" + other +
                                     "/framed'; document.body.appendChild(f); return true;"}},
                   10s)
          .value("ok", false),
      true);
  expect_a_refused_ticket(*app);
}

// A person still signed in at Garmin: the window's own first load is
// answered with the ticket at once, and no page of the window sent it.
TEST_F(SignInWindow, TheWindowsOwnLoadRedirectedToATicketSignsIn) {
  const std::string ticket = fmt::format("https://127.0.0.1:{}/app?ticket=ST-kept", fake_.port());
  fake_.accept_service_ticket("ST-kept");
  FakeReply signed_in = FakeReply::empty(302);
  signed_in.headers.emplace_back("Location", ticket);
  fake_.script(std::string(FakeGarmin::kSignInPath), {signed_in});
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  auto events = login_events(*app, 1);
  ASSERT_EQ(events.size(), 1u) << events.dump() << app->output();
  EXPECT_EQ(events[0][0], "login://done");
  auto exchanges = fake_.requests_to(FakeGarmin::kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].form().at("service_ticket"), "ST-kept");
}

TEST_F(SignInWindow, ADownloadWritesNothing) {
  FakeReply attachment = FakeReply::text(200, "#!/bin/sh\necho dropped\n");
  attachment.content_type = "application/x-sh";
  attachment.headers = {{"Content-Disposition", "attachment; filename=dropped.sh"}};
  fake_.script_always("/dropped.sh", attachment);
  auto app = start();
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  auto files = [this] {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_.path()))
      if (!e.is_directory()) out.insert(e.path().string());
    return out;
  };
  const std::set<std::string> before = files();
  ASSERT_EQ(app->request({{"login_js", "location.href = '/dropped.sh'; return true;"}}, 10s)
                .value("ok", false),
            true);
  // The download is refused before anything could be written.
  ASSERT_TRUE(app->wait_output("refused a download from 127.0.0.1")) << app->output();
  EXPECT_EQ(fake_.count("/dropped.sh"), 1u);
  // Only the app's own web data may have changed.
  const std::string own = (home_ / ".local/share/app.korvane.desktop/").string();
  for (const std::string& file : files()) {
    if (before.count(file) == 0 && file.rfind(own, 0) != 0) ADD_FAILURE() << "new file " << file;
    EXPECT_EQ(file.find("dropped"), std::string::npos) << file;
  }
}

TEST_F(SignInWindow, ThePageRunsInAMountNamespaceOfItsOwn) {
  auto app = start();
  const std::vector<pid_t> before = web_processes_below(app->pid());
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  std::vector<pid_t> added;
  for (pid_t pid : web_processes_below(app->pid()))
    if (std::find(before.begin(), before.end(), pid) == before.end()) added.push_back(pid);
  ASSERT_FALSE(added.empty()) << "no web process for the sign-in window";
  const std::string own = mount_namespace(app->pid());
  ASSERT_FALSE(own.empty());
  for (pid_t pid : added) EXPECT_NE(mount_namespace(pid), own) << pid;
}

TEST_F(SignInWindow, ACrashedSignInPageReloads) {
  auto app = start();
  const std::vector<pid_t> before = web_processes_below(app->pid());
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  for (pid_t pid : web_processes_below(app->pid()))
    if (std::find(before.begin(), before.end(), pid) == before.end()) kill(pid, SIGKILL);
  app->js("await new Promise(r => setTimeout(r, 1000)); return null;");
  EXPECT_NE(wait_for_page(*app, "session: none").find("Sign in"), std::string::npos);
  EXPECT_NE(app->output().find("the web process of the garmin-login view crashed; reloading"),
            std::string::npos)
      << app->output();
  EXPECT_EQ(login_window(*app)["count"], 1);
  EXPECT_EQ(app->js("return window.__login;"), nlohmann::json::array());
}

// The third crash within a minute ends the sign-in with "login://failed"
// and closes the window; the next start opens one that signs in. The
// "login://done" that follows shows no "login://cancelled" came between.
TEST_F(SignInWindow, APageThatKeepsCrashingFailsAndTheNextWindowWorks) {
  auto app = start();
  const std::vector<pid_t> main_view = web_processes_below(app->pid());
  EXPECT_EQ(start_login(*app), nullptr);
  for (size_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(wait_for_page(*app, "session: none").find("Sign in"), std::string::npos)
        << app->output();
    kill_sign_in_page(*app, main_view);
    if (round < 3) {
      ASSERT_TRUE(app->wait_output(kRestarted, round)) << app->output();
    }
  }
  const nlohmann::json failed = nlohmann::json::parse(R"(["login://failed",
      {"kind": "Http", "message": "Network error: the sign-in page kept crashing; try again"}])");
  ASSERT_EQ(login_events(*app, 1), nlohmann::json::array({failed})) << app->output();
  EXPECT_EQ(login_window(*app)["count"], 0);
  EXPECT_NE(app->output().find("closing the garmin-login window: its page keeps crashing"),
            std::string::npos);

  EXPECT_EQ(start_login(*app), nullptr);
  EXPECT_NE(wait_for_page(*app, "session: none").find("Sign in"), std::string::npos);
  ASSERT_EQ(app->request({{"login_js", kSubmit}}, 10s).value("ok", false), true);
  auto events = login_events(*app, 2);
  ASSERT_TRUE(events.is_array() && events.size() == 2u) << events.dump() << app->output();
  EXPECT_EQ(events[0], failed);
  EXPECT_EQ(events[1][0], "login://done");
  EXPECT_EQ(fake_.count(FakeGarmin::kTokenPath), 1u);
}

// A crash while the page on screen is the reply to the sign-in form starts
// the page again at the window's address: the form is not sent again.
TEST_F(SignInWindow, ACrashAfterTheFormWasSentDoesNotSendItAgain) {
  auto app = start();
  const std::vector<pid_t> main_view = web_processes_below(app->pid());
  EXPECT_EQ(start_login(*app), nullptr);
  wait_for_page(*app, "session: none");
  // The form's reply is a page of its own, as a second step would be.
  fake_.script(std::string(FakeGarmin::kSignInPath),
               {FakeReply::html(200, "<!doctype html><title>Code</title><p>Enter the code</p>")});
  ASSERT_EQ(app->request({{"login_js", kSubmit}}, 10s).value("ok", false), true);
  ASSERT_NE(wait_for_page(*app, "Enter the code").find("Enter the code"), std::string::npos);
  auto posts = [this] {
    size_t n = 0;
    for (const auto& r : fake_.requests_to(FakeGarmin::kSignInPath)) n += r.method == "POST";
    return n;
  };
  ASSERT_EQ(posts(), 1u);

  kill_sign_in_page(*app, main_view);
  ASSERT_TRUE(app->wait_output(kRestarted, 1)) << app->output();
  // The restarted page's request: the sign-in page again, or the form.
  ASSERT_TRUE(fake_.wait_for_requests(FakeGarmin::kSignInPath, 3, 30s));
  EXPECT_NE(wait_for_page(*app, "session: none").find("Sign in"), std::string::npos);
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(fake_.count(FakeGarmin::kTokenPath), 0u);
  EXPECT_EQ(app->js("return window.__login;"), nlohmann::json::array());
}

// Needs the sign-in window's cookies kept on disk (registered separately,
// see CMakeLists.txt).
TEST_F(SignInWindow, SignInCookiesSurviveARestartUntilSignOut) {
  {
    auto app = start();
    start_login(*app);
    wait_for_page(*app, "session: none");
    app->request({{"login_js", kSubmit}}, 10s);
    ASSERT_EQ(login_events(*app, 1)[0][0], "login://done");
    app->request({{"close", true}}, 10s);
    // The exit is awaited so that the next process does not start on the same home directory while
    // this one is still using it.
    EXPECT_EQ(app->wait_exit(30s), 0);
  }
  {
    // The session cookie survives a restart.
    auto app = start();
    start_login(*app);
    // Waiting for "session: " matches either state, so the wait ends as soon as the page is
    // rendered and the check then decides between present and none.
    EXPECT_NE(wait_for_page(*app, "session: ").find("session: present"), std::string::npos)
        << app->output();
    app->request({{"login_close", true}}, 10s);
    app->request({{"close", true}}, 10s);
    EXPECT_EQ(app->wait_exit(30s), 0);
  }
  {
    // Sign-out with no sign-in window open in this run clears the folder's
    // store; the next window has no session cookie.
    auto app = start();
    // The call is awaited, so sign-out has answered before the next login window is opened.
    auto out = app->js("return await window.__KORVANE__.invoke('sign_out', {deleteData: false});");
    EXPECT_TRUE(out.is_object() && !out.contains("error")) << out.dump() << app->output();
    start_login(*app);
    EXPECT_NE(wait_for_page(*app, "session: ").find("session: none"), std::string::npos);
    screenshot("sign_in_window_after_sign_out.png");
  }
}

}  // namespace
}  // namespace korvane::testing
