// The desktop application in a real window (Xvfb, a private D-Bus session
// with gnome-keyring): the main page from korvane://, the IPC bridge's
// replies and events, navigation, local storage across a restart, the
// desktop's colour scheme, the exit, the web view sandbox's start-up check,
// and a screenshot.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "app_process.h"
#include "fake_portal.h"
#include "fixtures/temp_dir.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// A helper the page scripts share: settles a promise into {ok, v} or {ok, e}.
constexpr const char* kSettle =
    "const settle = async (p) => { try { return {ok: true, v: await p}; }"
    " catch (e) { return {ok: false, e}; } };"
    "const K = window.__KORVANE__;";

// The main view's line for each navigation it refuses.
constexpr std::string_view kRefused =
    "refused a navigation of the main view away from the application";

// The home folder belongs to the fixture and the process to the test body, so a process is gone
// before its folder is removed, and a second start() in one test finds the files the first one
// left.
class WindowTest : public ::testing::Test {
 protected:
  // Returns after the page's "loaded" event, so callers can run scripts at once. A failed wait is
  // an EXPECT because a function with a return value cannot use ASSERT; the caller still gets the
  // process and goes on with it.
  std::unique_ptr<AppProcess> start(std::vector<std::string> args = {"--scripted"}) {
    auto app = std::make_unique<AppProcess>(AppStart{
        .home = home_.path(), .args = args, .uid_without_home = std::nullopt, .program = {}});
    EXPECT_TRUE(app->wait_event("loaded", 30s)) << app->output();
    return app;
  }
  TempDir home_;
};

TEST_F(WindowTest, MainPageComesFromTheAppSchemeWithTheBridge) {
  auto app = start();
  EXPECT_EQ(app->js("return location.href;"), "korvane://localhost/index.html");
  EXPECT_EQ(app->js("return typeof window.__KORVANE__.invoke;"), "function");
  EXPECT_EQ(app->js("return await window.__KORVANE__.invoke('shell:app_version');"), "0.2.1");
  // The style sheet and the module script of the page both loaded.
  EXPECT_EQ(
      app->js(
          "return getComputedStyle(document.querySelector('header[data-drag-region]')).height;"),
      "48px");
  // A secure context: the clipboard and local storage are there.
  EXPECT_EQ(app->js("await navigator.clipboard.writeText('snippet');"
                    "return [window.isSecureContext, typeof localStorage.setItem];"),
            nlohmann::json({true, "function"}));
  // A path not in the table is a 404; the page's own files carry the policy.
  auto missing = app->js("const r = await fetch('korvane://localhost/nope.js'); return r.status;");
  // The fetch resolves with a status instead of rejecting, so the scheme handler answers unknown
  // paths with a real response.
  EXPECT_EQ(missing, 404);
}

TEST_F(WindowTest, OneReplyPerKind) {
  auto app = start();
  struct Case {
    const char* call;
    nlohmann::json expected;
  };
  // Two shapes of error reach the page. A command's own failure rejects with an object of kind and
  // message, while the bridge's refusals and the shell's commands reject with a plain string.
  // Command names are case-sensitive, a missing key is named in the error, and an extra key is
  // passed through to the command.
  const Case cases[] = {
      {"K.invoke('test_value')", {{"ok", true}, {"v", {{"answer", 42}, {"text", "zwölf"}}}}},
      {"K.invoke('test_app_error')",
       {{"ok", false},
        {"e", {{"kind", "Database"}, {"message", "Database error: disk I/O error"}}}}},
      {"K.invoke('Test_value')", {{"ok", false}, {"e", "Command Test_value not found"}}},
      {"K.invoke('test_args')",
       {{"ok", false},
        {"e",
         "invalid args `deleteData` for command `test_args`: command test_args missing "
         "required key deleteData"}}},
      {"K.invoke('test_args', {deleteData: true, extra: 1})",
       {{"ok", true}, {"v", {{"deleteData", true}, {"extra", 1}}}}},
      {"K.invoke('shell:nope')", {{"ok", false}, {"e", "Command shell:nope not found"}}},
      {"K.invoke('shell:open_url', {url: 'file:///etc/passwd'})",
       {{"ok", false}, {"e", "not allowed to open the URL file:///etc/passwd"}}},
      {"K.invoke('shell:open_url', {})",
       {{"ok", false},
        {"e",
         "invalid args `url` for command `shell:open_url`: command shell:open_url missing "
         "required key url"}}},
      {"K.invoke('shell:updater_check')",
       {{"ok", false}, {"e", "updates are not available in this build"}}},
      {"K.invoke('test_no_reply')",
       {{"ok", false}, {"e", "internal error: the command ended without a reply"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app->js(std::string(kSettle) + "return await settle(" + c.call + ");"), c.expected)
        << c.call;
  }
}

TEST_F(WindowTest, AsynchronousRepliesMayArriveInTheOppositeOrder) {
  auto app = start();
  auto order = app->js(std::string(kSettle) +
                       "const order = [];"
                       "const slow = K.invoke('test_slow', {ms: 500}).then(v => order.push(v));"
                       "const fast = K.invoke('test_slow', {ms: 0}).then(v => order.push(v));"
                       "await Promise.all([slow, fast]); return order;");
  // The slow call is sent first and waits 500 ms, the fast one 0 ms. Each pushes its own number
  // when it settles, so [0, 500] shows that the second did not queue behind the first; handling
  // them one by one would give [500, 0].
  EXPECT_EQ(order, nlohmann::json({0, 500}));
}

TEST_F(WindowTest, MalformedMessagesGetAStringErrorAndNothingElse) {
  auto app = start();
  // Posts to WebKit's message handler directly, since the page's invoke would stop some of these
  // before they reach the application. The handler resolves with JSON text even for a refusal,
  // hence the parse. The last entry goes through invoke again to show that the bridge still works
  // after the bad messages.
  auto replies = app->js(
      "const h = window.webkit.messageHandlers.korvane; const out = [];"
      "for (const m of ['not json', {args: {}}, {cmd: 5}, {cmd: 'test_value', args: [1]},"
      "                 {cmd: 'test_value', args: {big: 'x'.repeat(5 * 1024 * 1024)}}, 42]) {"
      "  out.push(JSON.parse(await h.postMessage(m)));"
      "}"
      "out.push(await window.__KORVANE__.invoke('test_value'));"
      "return out;");
  ASSERT_TRUE(replies.is_array()) << replies.dump();
  // One entry for each message, in the order sent. The large one carries 5 MiB, over the bound of
  // 4 * 1024 * 1024 = 4194304 bytes. The final entry has no ok wrapper because invoke has already
  // unpacked it.
  const nlohmann::json expected = {
      {{"ok", false}, {"error", "invalid IPC message: not JSON"}},
      {{"ok", false}, {"error", "invalid IPC message: no command name"}},
      {{"ok", false}, {"error", "invalid IPC message: no command name"}},
      {{"ok", false}, {"error", "invalid IPC message: args is not an object"}},
      {{"ok", false}, {"error", "invalid IPC message: larger than 4194304 bytes"}},
      {{"ok", false}, {"error", "invalid IPC message: not an object"}},
      {{"answer", 42}, {"text", "zwölf"}},
  };
  EXPECT_EQ(replies, expected);
}

// What the bridge cannot send settles at once in the page: nothing is
// posted, so the app logs no refusal; a message of exactly the bound passes.
TEST_F(WindowTest, MessagesTheBridgeCannotSendAreRefusedBeforePosting) {
  auto app = start();
  // base is the length of the message around an empty text, 38 bytes, so sized() makes a message
  // of an exact total. For 4194304 bytes it repeats 'x' 4194266 times, or the two-byte 'é' 2097133
  // times. The base has to stay even for that halving to come out exactly, so a change of command
  // or key name can shift the 'é' cases. The 100000 nested objects exhaust the stack of
  // JSON.stringify.
  const std::string helpers =
      std::string(kSettle) +
      "const base = JSON.stringify({cmd: 'test_value', args: {big: ''}}).length;"
      "const sized = (bytes, ch) => ({big: ch.repeat((bytes - base) / (ch === 'x' ? 1 : 2))});"
      "let deep = {}; for (let i = 0; i < 100000; i++) deep = {deep};"
      "const cyclic = {}; cyclic.self = cyclic;";
  const nlohmann::json too_large = {{"ok", false},
                                    {"e", "invalid IPC message: larger than 4194304 bytes"}};
  const nlohmann::json value = {{"ok", true}, {"v", {{"answer", 42}, {"text", "zwölf"}}}};
  struct Case {
    const char* call;
    nlohmann::json expected;
  };
  // The two stringify messages are the JavaScript engine's own words, wrapped by the bridge, so
  // they follow WebKit. The sizes stand on both sides of the bound: 4194304 bytes pass, one more
  // 'x' or one more 'é' is refused.
  const Case cases[] = {
      {"K.invoke('test_args', {deleteData: true, deep})",
       {{"ok", false}, {"e", "invalid IPC message: not JSON (Maximum call stack size exceeded.)"}}},
      {"K.invoke('test_args', {deleteData: true, cyclic})",
       {{"ok", false},
        {"e",
         "invalid IPC message: not JSON (JSON.stringify cannot serialize cyclic structures.)"}}},
      {"K.invoke('test_value', {big: 'x'.repeat(200 * 1024 * 1024)})", too_large},
      {"K.invoke('test_value', sized(4 * 1024 * 1024 + 1, 'x'))", too_large},
      // Two UTF-8 bytes a unit: past the bound in bytes, not in units.
      {"K.invoke('test_value', sized(4 * 1024 * 1024 + 2, 'é'))", too_large},
      {"K.invoke('test_value', sized(4 * 1024 * 1024, 'x'))", value},
      {"K.invoke('test_value', sized(4 * 1024 * 1024, 'é'))", value},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app->js(helpers + "return await settle(" + c.call + ");"), c.expected) << c.call;
  }
  EXPECT_EQ(app->js("return await window.__KORVANE__.invoke('shell:app_version');"), "0.2.1");
  // The application logs a line when it refuses a message itself. Its absence shows that the
  // errors above were made in the page.
  EXPECT_EQ(app->output().find("refused an IPC message"), std::string::npos) << app->output();
}

TEST_F(WindowTest, EventsFromAWorkerReachThePageInProductionOrder) {
  auto app = start();
  // An event emitted on another thread of the application.
  app->js(
      "window.got = []; await window.__KORVANE__.listen('sync://progress', p => "
      "window.got.push(p)); return null;");
  // The event is emitted through the control channel, not by the page, so it takes the
  // application's own way to the listener. The page then polls for up to 5 s (500 times 10 ms).
  auto emitted = app->request(
      {{"emit", "sync://progress"}, {"payload", {{"phase", "activities"}, {"done", 1}}}}, 10s);
  EXPECT_TRUE(emitted.value("ok", false));
  auto got = app->js(
      "for (let i = 0; i < 500 && window.got.length === 0; ++i) await new Promise(r => "
      "setTimeout(r, 10)); return window.got;");
  // The array is spelled out because a braced list of one element can be read as the element
  // itself, which would compare an object with the received list.
  EXPECT_EQ(got, nlohmann::json::array({{{"phase", "activities"}, {"done", 1}}}));

  // Events and a reply produced on one worker arrive in that order; a
  // removed listener hears nothing more.
  auto order = app->js(
      "const seen = window.seen = [];"
      "const off = await window.__KORVANE__.listen('test://order', p => seen.push(p));"
      "const reply = window.__KORVANE__.invoke('test_events_then_reply').then(v => seen.push(v));"
      "for (let i = 0; i < 500 && seen.length < 5; ++i) await new Promise(r => setTimeout(r, 10));"
      "off(); await reply; return seen;");
  // The reply stands between the events 2 and 3, where the worker produced it. Replies and events
  // must share one ordered path to the page; a separate one for replies could move it. The script
  // waits for five entries before it removes the listener, so event 3 is not lost to off().
  EXPECT_EQ(order, nlohmann::json({0, 1, 2, "reply", 3}));
  // A listener added after the removal hears the next event; the removed one heard nothing.
  app->js(
      "window.late = []; await window.__KORVANE__.listen('test://order', p => window.late.push(p));"
      "return null;");
  app->request({{"emit", "test://order"}, {"payload", 9}}, 10s);
  auto after = app->js(
      "for (let i = 0; i < 500 && window.late.length === 0; ++i) await new Promise(r => "
      "setTimeout(r, 10)); return [window.late, window.seen.length, window.got.length];");
  // The late listener serves as a marker: once it holds 9, the event has reached the page. The
  // removed listener's list still has its five entries, and the one for the other event name still
  // has one.
  EXPECT_EQ(after, nlohmann::json({{9}, 5, 1}));
}

TEST_F(WindowTest, TheMainViewNeverLeavesTheApp) {
  auto app = start();
  app->js("location.href = 'https://example.invalid/elsewhere'; return null;");
  // Setting location.href only schedules the navigation and the script returns before it is
  // decided, so the test waits for the log line before it goes on.
  ASSERT_TRUE(app->wait_output(kRefused, 1)) << app->output();
  // A file address WebKit refuses itself, before asking the view.
  app->js("location.href = 'file:///etc/passwd'; return null;");
  ASSERT_TRUE(app->wait_output("Not allowed to load local resource: file:///etc/passwd", 1))
      << app->output();
  auto href = app->js(
      "const w = window.open('https://127.0.0.1:9/popup');"
      "return [location.href, w === null];");
  // A popup is refused as well: window.open gives null, and the address is still the application's
  // after the three attempts.
  EXPECT_EQ(href, nlohmann::json({"korvane://localhost/index.html", true}));
  // The bridge still answers after the refusals.
  EXPECT_EQ(app->js("return await window.__KORVANE__.invoke('shell:app_version');"), "0.2.1");
}

// The desktop's default https handler is a script that records the URLs it
// is given; the opener takes web links, a page's own navigation opens nothing.
TEST_F(WindowTest, OnlyTheOpenerLaunchesTheDefaultApplication) {
  // Each launch appends a line to this file, so an unwanted launch stays visible beside the wanted
  // one.
  const auto opened = home_ / "opened.txt";
  std::filesystem::create_directories(home_ / ".local/share/applications");
  std::filesystem::create_directories(home_ / ".config");
  // In the Exec line the second "sh" becomes $0 of the inner shell and %u becomes $1, the URL to
  // record. The entry and the default for both schemes are written before the program starts, so
  // they are in place for any launch it makes.
  std::ofstream(home_ / ".local/share/applications/korvane-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\n"
      << "Exec=sh -c 'echo \"$1\" >> " << opened.string() << "' sh %u\n"
      << "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
  std::ofstream(home_ / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=korvane-test-browser.desktop\n"
      << "x-scheme-handler/http=korvane-test-browser.desktop\n";
  auto app = start();
  app->js(
      "location.href = 'https://example.invalid/navigated';"
      "const a = document.createElement('a'); a.href = 'https://example.invalid/scripted-click';"
      "a.target = '_blank'; document.body.appendChild(a); a.click();"
      "return null;");
  // Both were refused before the opener is asked: whatever they launched was launched first.
  ASSERT_TRUE(app->wait_output(kRefused, 2)) << app->output();
  auto result = app->js(
      "return await window.__KORVANE__.invoke('shell:open_url', {url: "
      "'https://example.invalid/download'});");
  EXPECT_EQ(result, nullptr);
  const std::string download = "https://example.invalid/download\n";
  std::string text;
  // The launched script runs on its own after the reply, so its file is read again every 20 ms,
  // for at most 5 s.
  for (int i = 0; i < 250 && text.find(download) == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(opened);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The whole file is compared, not searched: a launch by the navigation or the click would have
  // left its own line before this one.
  EXPECT_EQ(text, download);
}

TEST_F(WindowTest, RestartRunsTheProgramAgainInTheSameProcess) {
  auto app = start();
  // The new program keeps the process (and so its output), not the test's
  // request and answer descriptors: the call gets no reply.
  app->request({{"js", "window.__KORVANE__.invoke('shell:restart'); return null;"}}, 2s);
  std::string out;
  // The start-up line is printed once by each program image, so two of them in one output mean
  // that the program ran again in the process. The loop polls for up to 10 s and leaves early at
  // the second line.
  for (int i = 0; i < 500; ++i) {
    out = app->output();
    size_t first = out.find("Korvane 0.2.1 starting");
    if (first != std::string::npos &&
        out.find("Korvane 0.2.1 starting", first + 1) != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  const size_t first = out.find("Korvane 0.2.1 starting");
  ASSERT_NE(first, std::string::npos) << out;
  // The search starts one character after the first hit; from the same position it would find the
  // same line again and pass without a restart.
  EXPECT_NE(out.find("Korvane 0.2.1 starting", first + 1), std::string::npos) << out;
  EXPECT_NE(out.find("restarting "), std::string::npos);
}

TEST_F(WindowTest, ThemeSurvivesARestartAndClosingTheWindowEndsTheApp) {
  {
    // The inner scope ends the first process before the second opens the same home folder. The
    // wait for exit code 0 matters for the stored value too: the process has finished by itself,
    // not been cut off.
    auto app = start();
    EXPECT_EQ(
        app->js("localStorage.setItem('theme', 'dark'); return localStorage.getItem('theme');"),
        "dark");
    app->request({{"close", true}}, 10s);
    EXPECT_EQ(app->wait_exit(20s), 0) << app->output();
  }
  auto app = start();
  EXPECT_EQ(app->js("return localStorage.getItem('theme');"), "dark");
  // The exit event reached the log file.
  std::ifstream log(home_ / ".local/state/app.korvane.desktop/Korvane.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The second process is still running here, so the line can only come from the first one's exit.
  EXPECT_NE(text.find("][korvane_lib][INFO] Korvane exits\n"), std::string::npos) << text;
}

TEST_F(WindowTest, PageFollowsTheDesktopColourScheme) {
  FakePortal portal(2);
  ASSERT_TRUE(portal.ready());
  auto app = start();
  // The snippet expects a constant "want" declared before it. It polls for up to 5 s and returns
  // the state it last saw, so a change that does not come fails the comparison and does not hang.
  const std::string wait_for =
      "for (let i = 0; i < 500 && matchMedia('(prefers-color-scheme: dark)').matches !== want;"
      " ++i) await new Promise(r => setTimeout(r, 10));"
      "return matchMedia('(prefers-color-scheme: dark)').matches;";
  EXPECT_EQ(app->js("const want = false;" + wait_for), false);
  portal.set(1);
  EXPECT_EQ(app->js("const want = true;" + wait_for), true);
  portal.set(0);
  EXPECT_EQ(app->js("const want = false;" + wait_for), false);
}

TEST_F(WindowTest, ACrashedPageComesBackUntilItKeepsCrashing) {
  auto app = start();
  // Kills the one web process with a signal it cannot catch, and returns the process ids so that
  // the caller can tell a new process from the old one.
  auto kill_page = [&app] {
    std::vector<pid_t> pids = web_processes_below(app->pid());
    EXPECT_EQ(pids.size(), 1u);
    for (pid_t pid : pids) kill(pid, SIGKILL);
    return pids;
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<pid_t> dead = kill_page();
    // start() has already waited for the first "loaded" event; this one announces the page of the
    // restarted web process.
    ASSERT_TRUE(app->wait_event("loaded", 30s)) << app->output();
    EXPECT_EQ(app->js("return await window.__KORVANE__.invoke('test_value');"),
              nlohmann::json({{"answer", 42}, {"text", "zwölf"}}));
    const std::vector<pid_t> now = web_processes_below(app->pid());
    ASSERT_EQ(now.size(), 1u);
    // A different process id proves a real restart; the reply above alone could not tell which
    // process gave it.
    EXPECT_NE(now, dead);
  }
  // The third end within a minute is final, and the log says why.
  kill_page();
  ASSERT_TRUE(app->wait_output("not restarted, it ended 3 times within 60 s", 1)) << app->output();
  // Nothing signals that a restart will not happen, so the test gives it 3 s to appear and then
  // checks that no web process is left.
  EXPECT_FALSE(app->wait_event("loaded", 3s));
  EXPECT_TRUE(web_processes_below(app->pid()).empty());
}

TEST_F(WindowTest, Screenshot) {
  auto app = start();
  // Its fonts in and a frame drawn with them.
  app->js(
      "await document.fonts.ready;"
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r())));"
      "return null;");
  // The picture is written beside the test program, in the build tree, and stays there after the
  // run.
  const auto shot =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "desktop_window.png";
  const std::string command = "import -window root " + shot.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The size rules out an empty or broken file; the picture's content is not compared.
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
  std::printf("screenshot: %s\n", shot.c_str());
}

TEST(StartUp, NoHomeFolderIsFatalBeforeAnyWindow) {
  // Starting a process under another user id takes root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a password entry";
  // Searches upwards from 54000 for an id without a password entry. An id that has one would offer
  // a home folder even with HOME unset, and the start would not fail.
  uid_t uid = 54000;
  while (getpwuid(uid) != nullptr) ++uid;
  // A copy the other user can reach: the build may sit under a folder only
  // its owner can enter (a checkout in a fresh mktemp -d).
  TempDir bin;
  // A folder made for a single user is closed to others; 0755 lets the other user enter it and run
  // the copy.
  std::filesystem::permissions(bin.path(), std::filesystem::perms(0755));
  const auto program = bin / "korvane_desktop_app";
  std::filesystem::copy_file(desktop_app_path(), program);
  AppProcess app(AppStart{.home = {},
                          .args = {"--control", "--scripted"},
                          .uid_without_home = uid,
                          .program = program});
  EXPECT_EQ(app.wait_exit(30s), 1);
  // The output is compared as a whole: the failure text is all the program prints, so it ends
  // before its usual start-up line.
  EXPECT_EQ(app.output(),
            "the platform has a local data directory: "
            "Database(\"no local data directory on this system\")\n");
  EXPECT_FALSE(app.wait_event("loaded", 100ms));
}

TEST(StartUp, ALogFolderThatCannotBeCreatedStopsStartUp) {
  TempDir home;
  // A plain file in the place of a parent folder makes the creation fail for root as well, which
  // removed write permission would not do.
  std::ofstream(home / ".local") << "a file where the folder should be";
  AppProcess app(AppStart{.home = home.path(),
                          .args = {"--scripted"},
                          .uid_without_home = std::nullopt,
                          .program = {}});
  EXPECT_EQ(app.wait_exit(30s), 1);
  const std::string out = app.output();
  // rfind with position 0 tests the beginning of the text. What follows the folder's path is left
  // open, as the reason comes from the system.
  EXPECT_EQ(out.rfind("cannot create the log folder " +
                          (home / ".local/state/app.korvane.desktop").string(),
                      0),
            0u)
      << out;
  EXPECT_FALSE(app.wait_event("loaded", 100ms));
}

TEST(StartUp, AWebSandboxThatCannotStartStopsStartUp) {
  // Inside a user namespace of no mapped user, bubblewrap may not make the
  // namespaces it needs, as on a system without unprivileged ones.
  if (std::system("unshare -U -r true 2>/dev/null") != 0) GTEST_SKIP() << "no user namespaces";
  TempDir home;
  std::filesystem::permissions(home.path(), std::filesystem::perms::all);
  // The program is unshare itself, run twice: the outer one makes a user namespace with a mapped
  // root, the inner one a namespace inside it without any mapping, and the application starts
  // there.
  AppProcess app(
      AppStart{.home = home.path(),
               .args = {"-U", "-r", "unshare", "-U", desktop_app_path().string(), "--scripted"},
               .uid_without_home = std::nullopt,
               .program = "/usr/bin/unshare"});
  EXPECT_EQ(app.wait_exit(30s), 1);
  const std::string out = app.output();
  // The text after "bwrap: " is bubblewrap's own and differs between systems, so the check stops
  // at the prefix.
  EXPECT_NE(out.find("the web view sandbox cannot start: bwrap: "), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_FALSE(app.wait_event("loaded", 100ms));
}

TEST(StartUp, ASandboxProgramOfWebKitsThatCannotStartStopsStartUp) {
  // WebKit starts the session bus proxy only where a session bus is set.
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  TempDir tools;
  const auto bwrap = tools / "bwrap";
  // The temporary stream closes the file at the end of the statement. Linux refuses to execute a
  // file that is still open for writing, so a named stream kept open here would change the
  // failure.
  std::ofstream(bwrap) << "#!/bin/sh\nexit 1\n";
  const auto proxy = tools / "xdg-dbus-proxy";
  std::ofstream(proxy) << "#!/bin/sh\necho 'xdg-dbus-proxy: cannot listen' >&2\nexit 1\n";
  // Newly written files carry no execute permission; without this step the start would fail for
  // another reason than the one expected.
  for (const auto& file : {bwrap, proxy})
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  // Each case replaces one helper and leaves the other as it is. The first fails without a word,
  // so its path and exit code are reported; the second writes to its error output, and that text
  // is passed on.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bwrap", bwrap.string()},
       "the web view sandbox cannot start: " + bwrap.string() + " ended with exit code 1\n"},
      {{"--dbus-proxy", proxy.string()},
       "the web view sandbox cannot start: the session bus proxy did not start: "
       "xdg-dbus-proxy: cannot listen\n"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args[0]);
    TempDir home;
    std::vector<std::string> all = {"--scripted"};
    all.insert(all.end(), args.begin(), args.end());
    AppProcess app(AppStart{
        .home = home.path(), .args = all, .uid_without_home = std::nullopt, .program = {}});
    EXPECT_EQ(app.wait_exit(30s), 1);
    const std::string out = app.output();
    // Only the end is compared, since other start-up lines may come before the failure.
    EXPECT_TRUE(out.ends_with(text)) << out;
    EXPECT_FALSE(app.wait_event("loaded", 100ms));
  }
}

TEST(StartUp, WebProcessesRunInTheSandboxWhateverTheEnvironment) {
  const std::string warning =
      "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set; it is ignored and the web view sandbox "
      "stays on";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool warns;
  };
  const Case cases[] = {
      // WebKit runs its sandbox programs by their full paths.
      {"an empty PATH", {{"PATH", ""}}, false},
      {"the sandbox's off switch", {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}, true},
  };
  // One case; a fatal failure ends only that one.
  const auto check = [&](const Case& c) {
    // Each case gets a fresh home folder and its own process, so nothing carries over from the
    // case before.
    TempDir home;
    AppProcess app(AppStart{.home = home.path(),
                            .args = {"--scripted"},
                            .uid_without_home = std::nullopt,
                            .program = {},
                            .env = c.env});
    ASSERT_TRUE(app.wait_event("loaded", 30s)) << app.output();
    const std::vector<pid_t> web = web_processes_below(app.pid());
    ASSERT_FALSE(web.empty());
    const std::string own = mount_namespace(app.pid());
    // An empty name would differ from any other and let the comparison below pass without proof.
    ASSERT_FALSE(own.empty());
    for (pid_t pid : web) {
      // A sandboxed process has a mount namespace of its own; one started without the sandbox
      // would share the application's.
      EXPECT_NE(mount_namespace(pid), own) << pid;
      std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
      const std::string environ((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
      // The environ file holds the variables a process was started with, separated by zero bytes,
      // which std::string can hold and search across. The switch must be gone from what the web
      // process inherits, not merely be overruled.
      EXPECT_EQ(environ.find("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"), std::string::npos);
    }
    // Compared in both directions: the warning has to appear when the switch is set and stay away
    // when it is not.
    EXPECT_EQ(app.output().find(warning) != std::string::npos, c.warns) << app.output();
    app.request({{"close", true}}, 10s);
    EXPECT_EQ(app.wait_exit(30s), 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

}  // namespace
}  // namespace korvane::testing
