// The whole journey in the real window (Xvfb, a private D-Bus session with
// gnome-keyring), driven as a person would through the real main page by
// WebKitWebDriver, which starts the desktop test program (the shipped `run`
// against the HTTPS fake Garmin server), clicks and reads the page and takes
// its screenshots; the sign-in window has a web context of its own, which
// the driver cannot reach: the test program fills that page. HOME and
// XDG_CONFIG_HOME are one temporary folder. Six steps:
// sign-in, the first sync and the cards, connecting Claude Desktop and
// reading the same rows through the configured MCP server, the debug panel,
// signing out with the data deleted, and quitting during a second sync.
// A screenshot of each step is saved under the build folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/connect/executable.h"
#include "app_process.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/local_day.h"
#include "fixtures/temp_dir.h"
#include "garmin/token_store.h"
#include "page_driver.h"
#include "platform/libsecret_backend.h"
#include "update/signing.h"
#include "update/update_server.h"
#include "webdriver_session.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// These sizes both fill the fake server and serve as the expected row counts after the first sync,
// so the two must stay in step.
constexpr int kFixtureDays = 365;
constexpr int kFixtureActivities = 300;

// "12 Mar 2026" (the range picker's form) as "2026-03-12".
std::string iso_day(const std::string& shown) {
  // strptime stops after the year and the rest of the string is not checked. Text that does not
  // match gives an empty string.
  std::tm tm{};
  if (strptime(shown.c_str(), "%d %b %Y", &tm) == nullptr) return "";
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
  return out;
}

// The page's number form: rounded half up, grouped by thousands.
std::string grouped(double x) {
  // Adding 0.5 and taking the floor sends halves upward: 2.5 becomes 3 and -2.5 becomes -2,
  // whereas std::round would give -3.
  const long long n = static_cast<long long>(std::floor(x + 0.5));
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Commas go in from the right, so an insertion does not shift the places still to come. For
  // 1234567, i is 4 and then 1, giving 1234,567 and then 1,234,567. The loop stops at 0, so 123
  // gets no leading comma.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return n < 0 ? "-" + digits : digits;
}

// One value of a read-only query on the database file; "" for NULL or when
// the file cannot be read.
std::string db_value(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* conn = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The application may be writing to the same file, so a locked database is retried for up to 5
    // seconds before the query gives up.
    sqlite3_busy_timeout(conn, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
      // The text belongs to the statement and is valid only until it is finalized, so it is copied
      // first. One step is taken: a query with several rows yields its first.
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  // SQLite wants the handle closed even when opening failed, and both finalize and close accept
  // null.
  sqlite3_close(conn);
  return out;
}

// Both ends are included. Plain text comparison works because YYYY-MM-DD sorts in date order. The
// values are pasted in without escaping, so they must be dates and not free text.
std::string between(const std::string& from, const std::string& to) {
  return " BETWEEN '" + from + "' AND '" + to + "'";
}

// What the four cards should show for [from, to], from the synced file.
nlohmann::json expected_cards(const std::filesystem::path& db, const std::string& from,
                              const std::string& to) {
  // sum and avg over no rows are NULL, which db_value returns as an empty string. The card then
  // shows an en dash and not 0, and the checks below keep std::stod away from empty text.
  const std::string steps =
      db_value(db, "SELECT sum(steps) FROM daily_summary WHERE day" + between(from, to));
  const std::string score =
      db_value(db, "SELECT avg(score) FROM sleep WHERE day" + between(from, to));
  // Newest day first, with nulls left out: since db_value takes the first row, this is the latest
  // day in the range that has a value, which need not be the last day.
  const std::string rhr =
      db_value(db, "SELECT resting_heart_rate FROM resting_hr WHERE day" + between(from, to) +
                       " AND resting_heart_rate IS NOT NULL ORDER BY day DESC");
  // With two arguments SQLite's min is a scalar function, so this caps the count at 20, the number
  // of table rows expected on the page. A range with 35 activities gives 20.
  const std::string activities =
      db_value(db, "SELECT min(count(*), 20) FROM activities WHERE substr(start_time, 1, 10)" +
                       between(from, to));
  return {{"steps", steps.empty() ? "\u2013" : grouped(std::stod(steps))},
          {"score", score.empty() ? "\u2013" : grouped(std::stod(score))},
          {"rhr", rhr.empty() ? "\u2013" : grouped(std::stod(rhr)) + " bpm"},
          {"activities", std::stoi(activities.empty() ? "0" : activities)}};
}

// Waits (bounded) until the cards show `expected`; what they show.
nlohmann::json shown_cards(PageDriver& page, const nlohmann::json& expected) {
  return page.run(
      "const want = " + expected.dump() +
          ";"
          "const now = () => ({steps: tile('Steps'), score: tile('Avg sleep score'),"
          "  rhr: tile('Resting HR (latest)'),"
          "  activities: [...document.querySelectorAll('main table tbody tr')].length});"
          "try { await until('the cards', () => JSON.stringify(now()) === JSON.stringify(want),"
          " 20000); } catch (e) {}"
          "return now();",
      40s);
}

// A file that cannot be opened yields an empty string, which callers notice because the text they
// look for is missing or the JSON does not parse.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `command` with sh; its standard output (its status in `status`).
std::string capture(const std::string& command, int& status) {
  // Standard error is not captured and stays on the test's own. The status is -1 when the pipe
  // cannot be opened or the command did not exit normally, for instance when a signal ended it.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// A folder outside the temporary places for the copy of `korvane` that the
// connection names (the build folder, when it is not itself temporary).
std::optional<std::filesystem::path> exe_folder() {
  // Tried in order: the build folder first, then a folder named after this process, so that two
  // runs do not share it.
  const std::vector<std::filesystem::path> candidates = {
      std::filesystem::path(KORVANE_JOURNEY_OUT) / "bin",
      std::filesystem::path("/var/cache") / ("korvane-journey-" + std::to_string(getpid())),
  };
  for (const auto& dir : candidates) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) continue;
    // The folder must exist before it can be made canonical, hence the creation above. With links
    // resolved, the path in the saved configuration and the comparison in TearDown use one
    // spelling.
    const auto canonical = std::filesystem::canonical(dir, ec);
    if (ec) continue;
    // The same check as the application's decides, so a folder accepted here is one the Connect
    // step can work with.
    if (!connect::exe_problem(canonical / "korvane")) return canonical;
  }
  return std::nullopt;
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test uses a real keyring, so it runs only where the variable says a private one is set
    // up. The skip ends SetUp, but TearDown still runs and therefore asks for the variable again.
    if (!std::getenv("KORVANE_KEYRING_TEST")) GTEST_SKIP() << "run under with_keyring.sh";
    // The cards' default range ends today: a run must not straddle local
    // midnight, so one that would waits for it first.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Seconds left in the local day. At 23:56:40 that is 86400 - 86200 = 200, under the 300-second
    // limit, so the test sleeps 202 seconds and starts just after midnight.
    const int to_midnight = 86400 - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    if (to_midnight < 300) std::this_thread::sleep_for(std::chrono::seconds(to_midnight + 2));
    // Both ends are included: from 364 days ago to today makes the 365 days counted later.
    fake_.fill_sample_data(local_day(kFixtureDays - 1), local_day(0), kFixtureActivities);
    // Access tokens last one hour at first. Step 4 raises this to a day to make a refresh visible.
    fake_.set_token_lifetimes(3600, 86400 * 30);
    // Just the description of a newer release is served. The archive it names is not, because step
    // 4 stops at the notice that an update is available.
    updates_.serve(
        "/trevalo/latest.json", 200,
        nlohmann::json{
            {"version", "0.3.0"},
            {"notes", "Faster sync"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64-tar",
               {{"url", updates_.base_url() + "/releases/korvane-0.3.0-linux-x86_64.tar.gz"},
                {"signature", update_key_.sign_base64("not served")}}}}}}
            .dump(),
        "application/json");
    // The configuration already has another server and an unrelated setting. Step 3 checks that
    // connecting adds its own entry and keeps both.
    std::filesystem::create_directories(home_ / ".config/Claude");
    std::ofstream(home_ / ".config/Claude/claude_desktop_config.json")
        << R"({"mcpServers": {"notes": {"command": "/usr/bin/notes-server", "args": ["--stdio"]}},)"
        << R"( "theme": "dark"})";
    if (auto dir = exe_folder()) {
      exe_ = *dir / "korvane";
      std::filesystem::copy_file(KORVANE_BINARY, exe_,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  void TearDown() override {
    // Without the variable the keyring could be the developer's own, so it is cleared only in a
    // real run. A failure to clear is ignored, as the test's result is already known.
    if (std::getenv("KORVANE_KEYRING_TEST")) (void)store().clear();
    // A copy outside the build folder goes with the test.
    std::error_code ec;
    const auto out = std::filesystem::canonical(KORVANE_JOURNEY_OUT, ec);
    // The copy in the build folder is kept and overwritten by the next run. A copy elsewhere is
    // removed together with the folder made for it.
    if (!exe_.empty() && exe_.parent_path() != out / "bin") {
      std::filesystem::remove_all(exe_.parent_path(), ec);
    }
  }

  // Each call builds a new store with an empty cache. The application writes the keyring from
  // another process, so a store kept from earlier could return outdated tokens.
  static garmin::KeychainTokenStore store() {
    return garmin::KeychainTokenStore(std::make_shared<platform::LibsecretBackend>());
  }

  std::unique_ptr<AppProcess> start() {
    const garmin::GarminSettings s = fake_.sign_in_settings();
    const auto leaf = home_ / "leaf.pem";
    if (!std::filesystem::exists(leaf)) std::ofstream(leaf) << fake_.server_cert_pem();
    std::vector<std::string> args = {"--control",      "--di",         s.di_base_url,
                                     "--api",          s.api_base_url, "--ca",
                                     s.ca_bundle_path, "--spacing-ms", "0"};
    // The sign-in pages are the fake's; the sign-in window trusts its leaf.
    for (const std::string& arg :
         {std::string("--sign-in-host"), s.sign_in_host, std::string("--web-host"),
          s.connect_web_host, std::string("--trust"), std::string("127.0.0.1"), leaf.string(),
          std::string("--update-endpoint"), updates_.base_url() + "/trevalo/latest.json",
          std::string("--update-pubkey"), update_key_.public_key_base64(),
          std::string("--update-ca"), updates_.ca_file()}) {
      args.push_back(arg);
    }
    if (!exe_.empty()) {
      args.push_back("--exe");
      args.push_back(exe_.string());
    }
    std::string error;
    auto app = std::make_unique<AppProcess>(AppStart{
        .home = home_.path(),
        .args = args,
        .uid_without_home = std::nullopt,
        .start_elsewhere = [&](const std::filesystem::path& launcher) {
          webdriver_ =
              WebDriverSession::start(KORVANE_WEBDRIVER, launcher, {"--automation"}, error);
          return webdriver_ != nullptr;
        }});
    EXPECT_TRUE(webdriver_) << error;
    EXPECT_TRUE(app->wait_event("loaded", 30s)) << app->output();
    return app;
  }

  PageDriver driver(AppProcess& app) { return PageDriver(app, shots_, webdriver_.get()); }

  // Signs in from the sign-in card: "Sign in with Garmin" opens the sign-in
  // window on the fake's page, which this test fills and submits through
  // the test program (WebKit's API: the page has a web context of its own);
  // the window closes. The page must carry no session cookie.
  void sign_in(AppProcess& app, const std::string& shot) {
    PageDriver page = driver(app);
    EXPECT_EQ(page.wait_text("Sign in with Garmin"), "") << page.text();
    page.screenshot(shot + "_card");
    ASSERT_EQ(page.click("Sign in with Garmin"), "");
    std::string body;
    for (int i = 0; i < 200 && body.find("session: ") == std::string::npos; ++i) {
      auto answer = app.request({{"login_js",
                                  "return document.readyState === 'complete' && document.body"
                                  " ? document.body.innerText : '';"}},
                                10s);
      if (answer.value("ok", false) && answer["value"].is_string()) body = answer["value"];
      if (body.find("session: ") == std::string::npos) std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(body.find("session: none"), std::string::npos) << body;
    auto window = app.request({{"login_window", true}}, 10s);
    EXPECT_EQ(window["count"], 1) << window.dump();
    EXPECT_EQ(window["title"], "Sign in to Garmin");
    page.screen_shot(shot + "_window");
    const char* submit =
        "document.getElementById('username').value = 'runner@example.test';"
        "document.getElementById('password').value = 'correct horse';"
        "document.getElementById('login-form').submit();"
        "return true;";
    ASSERT_EQ(app.request({{"login_js", submit}}, 10s).value("ok", false), true);
    int open = 1;
    for (int i = 0; i < 300 && open != 0; ++i) {
      open = app.request({{"login_window", true}}, 10s).value("count", -1);
      if (open != 0) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(open, 0) << "the sign-in window is still open";
  }

  std::filesystem::path db_path() const {
    return home_ / ".local/share/app.korvane.desktop/garmin.db";
  }

  FakeGarmin fake_;
  UpdateServer updates_;
  MinisignKeyPair update_key_;
  TempDir home_;
  std::filesystem::path exe_;
  std::unique_ptr<WebDriverSession> webdriver_;
  const std::filesystem::path shots_ = std::filesystem::path(KORVANE_JOURNEY_OUT) / "screenshots";
};

TEST_F(Journey, FromSignInToQuitDuringASecondSync) {
  auto app = start();

  // 1. The sign-in card, the sign-in, the profile's name in the title.
  sign_in(*app, "1_sign_in");
  {
    PageDriver page = driver(*app);
    EXPECT_EQ(page.run("return await until('the title', () => document.querySelector('header h1')"
                       "?.textContent === 'runner');"),
              true)
        << page.title();
    page.screenshot("1_signed_in");
  }

  // 2. The first sync and the four cards.
  {
    PageDriver page = driver(*app);
    EXPECT_EQ(page.wait_text("Sync your last 12 months"), "") << page.text();
    page.screenshot("2_first_sync_card");
    // Every progress text the sync bar shows, sampled while it runs.
    page.run(
        "window.__progress = [];"
        "window.__sampler = setInterval(() => {"
        "  for (const s of document.querySelectorAll('[role=status]')) {"
        "    const t = s.textContent.trim();"
        "    if (t && !window.__progress.includes(t)) window.__progress.push(t);"
        "  }"
        "}, 20); return null;");
    ASSERT_EQ(page.click("Sync now"), "");
    EXPECT_EQ(page.run("return await until('a progress text', () => window.__progress.length > 0,"
                       " 20000) && true;"),
              true);
    page.screenshot("2_syncing");
    EXPECT_EQ(page.wait_text("Last synced", 240s), "") << page.text();
    auto progress = page.run("clearInterval(window.__sampler); return window.__progress;");
    std::printf("progress texts: %s\n", progress.dump().c_str());
    EXPECT_GE(progress.size(), 2u) << progress.dump();

    const std::string days = db_value(db_path(), "SELECT count(*) FROM daily_summary");
    EXPECT_EQ(days, std::to_string(kFixtureDays));
    EXPECT_EQ(db_value(db_path(), "SELECT count(*) FROM activities"),
              std::to_string(kFixtureActivities));

    const std::string from = local_day(6);
    const std::string to = local_day(0);
    auto want = expected_cards(db_path(), from, to);
    EXPECT_EQ(shown_cards(page, want), want) << from << " .. " << to;
    page.screenshot("2_cards_default_range");

    // A picked range: the 2nd to the 12th of the month the calendar opens on.
    ASSERT_EQ(page.click_css("button[aria-label='Date range']"), "");
    ASSERT_EQ(page.run("await until('the calendar', () => document.querySelector("
                       "'[role=dialog] table')); return true;"),
              true);
    ASSERT_EQ(page.click("2", "[role=dialog] td:not([data-outside]) button"), "");
    ASSERT_EQ(page.click("12", "[role=dialog] td:not([data-outside]) button"), "");
    page.screenshot("2_range_picker");
    ASSERT_EQ(page.press_escape(), "");
    auto label = page.run(
        "await until('the calendar to close', () => !document.querySelector("
        "'[role=dialog] table'));"
        "return document.querySelector(\"button[aria-label='Date range']\").textContent;");
    ASSERT_TRUE(label.is_string()) << label.dump();
    const std::string shown = label.get<std::string>();
    const size_t dash = shown.find("\u2013");
    ASSERT_NE(dash, std::string::npos) << shown;
    const std::string picked_from = iso_day(shown.substr(0, dash - 1));
    const std::string picked_to = iso_day(shown.substr(dash + 4));
    EXPECT_EQ(picked_from.substr(8), "02") << shown;
    EXPECT_EQ(picked_to.substr(8), "12") << shown;
    auto picked = expected_cards(db_path(), picked_from, picked_to);
    EXPECT_NE(picked, want);
    EXPECT_EQ(shown_cards(page, picked), picked) << picked_from << " .. " << picked_to;
    page.screenshot("2_cards_picked_range");
  }

  // 3. Connecting Claude Desktop, then the configured server's rows.
  {
    PageDriver page = driver(*app);
    const auto config = home_ / ".config/Claude/claude_desktop_config.json";
    ASSERT_EQ(page.click("Connect to your AI"), "");
    if (exe_.empty()) {
      std::printf("step 3: no folder outside the temporary places for the executable\n");
    } else {
      ASSERT_EQ(page.click("Connect", "[role=dialog] button"), "") << page.text();
      EXPECT_EQ(page.wait_text("Connected. One more step: restart Claude Desktop."), "")
          << page.text();
      page.screenshot("3_connected");
      auto saved = nlohmann::json::parse(read_file(config), nullptr, false);
      ASSERT_TRUE(saved.is_object()) << read_file(config);
      EXPECT_EQ(saved["mcpServers"]["notes"]["command"], "/usr/bin/notes-server");
      EXPECT_EQ(saved["mcpServers"]["korvane"]["command"], exe_.string());
      EXPECT_EQ(saved["theme"], "dark");
      bool backup = false;
      for (const auto& e : std::filesystem::directory_iterator(config.parent_path())) {
        if (e.path() != config && read_file(e.path()).find("notes-server") != std::string::npos)
          backup = true;
      }
      EXPECT_TRUE(backup) << "no backup beside " << config;

      // The rows the sleep card shows (the picked range) through the page,
      // and through the configured MCP server started by the SDK client.
      auto range = page.run(
          "const t = document.querySelector(\"button[aria-label='Date range']\").textContent;"
          "return t;");
      const std::string shown = range.get<std::string>();
      const size_t dash = shown.find("\u2013");
      const std::string from = iso_day(shown.substr(0, dash - 1));
      const std::string to = iso_day(shown.substr(dash + 4));
      auto card_rows = page.run("return await window.__KORVANE__.invoke('get_sleep', {start: '" +
                                from + "', end: '" + to + "'});");
      int status = 0;
      const std::string text =
          capture("HOME=" + shell_quote(home_.path().string()) + " " + shell_quote(KORVANE_NODE) +
                      " " + shell_quote(KORVANE_CONFIGURED_SERVER) + " " +
                      shell_quote(config.string()) + " korvane get_sleep " +
                      shell_quote(nlohmann::json{{"start_date", from}, {"end_date", to}}.dump()),
                  status);
      ASSERT_EQ(status, 0) << text;
      auto mcp = nlohmann::json::parse(text, nullptr, false);
      ASSERT_FALSE(mcp.is_discarded()) << text;
      if (mcp.is_object()) {
        for (auto& [key, value] : mcp.items()) {
          if (value.is_array()) mcp = value;
        }
      }
      ASSERT_TRUE(card_rows.is_array()) << card_rows.dump();
      EXPECT_EQ(mcp.size(), card_rows.size()) << text;
      for (size_t i = 0; i < std::min(mcp.size(), card_rows.size()); ++i) {
        EXPECT_EQ(mcp[i]["day"], card_rows[i]["day"]);
        EXPECT_EQ(mcp[i]["score"], card_rows[i]["score"]);
      }
    }
    EXPECT_EQ(page.press_escape(), "");
    EXPECT_EQ(page.run("return await until('the dialog to close', () =>"
                       " !document.querySelector('[role=dialog]')) && true;"),
              true);
  }

  // 4. The debug panel: a forced refresh, the update check.
  {
    PageDriver page = driver(*app);
    ASSERT_EQ(page.click("Debug"), "");
    auto before = page.run(
        "return (await until('the expiry', () => document.querySelector("
        "'[data-testid=token-expiry]'))).textContent;");
    fake_.set_token_lifetimes(86400, 86400 * 30);
    ASSERT_EQ(page.click("Refresh token"), "");
    auto after =
        page.run("const b = " + before.dump() +
                 ";"
                 "await until('a new expiry', () => document.querySelector("
                 "'[data-testid=token-expiry]').textContent !== b, 20000);"
                 "return document.querySelector('[data-testid=token-expiry]').textContent;");
    EXPECT_TRUE(after.is_string()) << after.dump() << " (before: " << before.dump() << ")";
    EXPECT_NE(after, before);
    std::printf("token expiry: %s -> %s\n", before.dump().c_str(), after.dump().c_str());
    const size_t checks = updates_.requests().size();
    ASSERT_EQ(page.click("Check for updates"), "");
    // The start-up check found the offer already: this click's own request.
    for (int i = 0; i < 200 && updates_.requests().size() <= checks; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(updates_.requests().size(), checks);
    EXPECT_EQ(page.wait_text("Update 0.3.0 available"), "") << page.text();
    page.screenshot("4_debug_panel");
  }

  // 5. Signing out with the synced data deleted.
  {
    PageDriver page = driver(*app);
    ASSERT_EQ(page.click("Sign out"), "");
    ASSERT_EQ(page.click("Also delete my synced data", "[role=dialog] label"), "");
    page.screenshot("5_sign_out_dialog");
    ASSERT_EQ(page.click("Sign out", "[role=dialog] button"), "");
    EXPECT_EQ(page.wait_text("Sign in with Garmin"), "") << page.text();
    page.screenshot("5_signed_out");
    if (std::filesystem::exists(db_path())) {
      for (const char* table : {"daily_summary", "sleep", "resting_hr", "hrv", "activities"}) {
        EXPECT_EQ(db_value(db_path(), std::string("SELECT count(*) FROM ") + table), "0") << table;
      }
    }
    auto tokens = store().load();
    ASSERT_TRUE(tokens) << tokens.error().display();
    EXPECT_FALSE(tokens->has_value());
    // The sign-in window's cookies: the next sign-in page (step 6) shows no
    // session.
  }

  // 6. Quitting during a second sync; the next start finds every committed day.
  sign_in(*app, "6_sign_in_again");
  std::set<std::string> committed;
  {
    PageDriver page = driver(*app);
    constexpr std::string_view kDaily = "/usersummary-service/usersummary/daily/*";
    const size_t before = fake_.count(kDaily);
    ASSERT_EQ(page.click("Sync now"), "");
    ASSERT_TRUE(fake_.wait_for_requests(kDaily, before + 40, 60s));
    auto held = fake_.hold_next(std::string(kDaily));
    ASSERT_TRUE(held.wait_until_held(30s));
    page.screenshot("6_second_sync_running");
    app->request({{"close", true}}, 10s);
    EXPECT_EQ(app->wait_exit(60s), 0) << app->output();
    held.release();
  }
  {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn, "SELECT day FROM daily_summary", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      committed.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
  }
  std::printf("committed days before the restart: %zu\n", committed.size());
  EXPECT_GT(committed.size(), 0u);
  EXPECT_LT(committed.size(), static_cast<size_t>(kFixtureDays));
  app = start();
  {
    PageDriver page = driver(*app);
    auto rows = page.run("return await window.__KORVANE__.invoke('get_daily_summary', {start: '" +
                         local_day(kFixtureDays + 10) + "', end: '" + local_day(0) + "'});");
    ASSERT_TRUE(rows.is_array()) << rows.dump();
    std::set<std::string> found;
    for (const auto& r : rows) found.insert(r["day"].get<std::string>());
    for (const auto& day : committed) EXPECT_TRUE(found.count(day)) << day;
    page.screenshot("6_after_restart");
    app->request({{"close", true}}, 10s);
    EXPECT_EQ(app->wait_exit(60s), 0) << app->output();
  }
}

}  // namespace
}  // namespace korvane::testing
