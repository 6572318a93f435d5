// The update flow in a real window (Xvfb, a private D-Bus session with
// gnome-keyring), signed in with a fixture database: the debug section's
// "Check for updates" against a loopback HTTPS update server offers a newer
// version, "Install & restart" installs it into the folder of the running
// program (a copy of the test program in a scratch folder of the build tree)
// and the process restarts into the new `korvane` with its own arguments; a
// tampered archive installs nothing and shows the failure toast.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "app_process.h"
#include "db/sync_state.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/fixture_db.h"
#include "fixtures/temp_dir.h"
#include "garmin/instant.h"
#include "garmin/token_store.h"
#include "page_helpers.h"
#include "platform/libsecret_backend.h"
#include "update/installation.h"
#include "update/signing.h"
#include "update/tgz.h"
#include "update/update_server.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kManifestPath = "/trevalo/latest.json";
constexpr const char* kArchivePath = "/download/korvane-0.3.0.tar.gz";
const std::string kNewModuleBytes = "desktop module 0.3.0\n";

// Page helpers: a bounded poll, the open debug section, the toasts by title.
const std::string kPage = std::string(kWaitHelpers) + R"js(
const buttonIn = (root, text) =>
  root && [...root.querySelectorAll('button')].find(b => b.textContent.trim() === text);
const toastTitled = (text) =>
  [...document.querySelectorAll('[data-sonner-toast]')].find(t =>
    t.querySelector('[data-title]')?.textContent.trim() === text);
const section = () => document.querySelector('[data-testid="update-debug"]');
)js";

std::string iso_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

fs::path build_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

void screenshot(const std::string& name) {
  const auto shot = build_folder() / name;
  ASSERT_EQ(std::system(("import -window root " + shot.string()).c_str()), 0);
  EXPECT_GT(fs::file_size(shot), 1000u);
  std::printf("screenshot: %s\n", shot.c_str());
}

class UpdateWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Signed in: tokens in the Secret Service and a database whose first
    // sync is done and whose last success is now, so no sync is due.
    auto saved = store_.save(
        fake_.issue_tokens(garmin::add_seconds(garmin::system_utc_now(), 86400).value()));
    ASSERT_TRUE(saved) << saved.error().display();
    {
      db::Connection c = create_db(db_path_in_home(home_.path()));
      fill_sample_data(c);
      ASSERT_TRUE(db::set_state(c, db::kLastSuccessAt, iso_now(), iso_now()));
    }

    // The installed program: a copy of the test program beside an old
    // module, in a scratch folder of the build tree.
    std::string pattern = (build_folder() / "update-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    install_dir_ = pattern;
    fs::copy_file(desktop_app_path(), program());
    fs::permissions(program(), static_cast<fs::perms>(0755));
    std::ofstream(install_dir_ / "libkorvane-desktop.so", std::ios::binary) << kOldModule;
    fs::permissions(install_dir_ / "libkorvane-desktop.so", static_cast<fs::perms>(0755));
    old_program_ = read_bytes(program());

    // The new `korvane`: records the path it ran as and its arguments.
    record_ = home_ / "restarted-with";
    new_program_ = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record_.string() + "'\n";
    server_.serve(kManifestPath, 204, "");
  }

  void TearDown() override {
    ASSERT_TRUE(store_.clear());
    std::error_code ec;
    fs::remove_all(install_dir_, ec);
  }

  fs::path program() const { return install_dir_ / "korvane"; }

  std::vector<std::string> args() const {
    return {"--control",
            "--di",
            fake_.base_url(),
            "--api",
            fake_.base_url(),
            "--ca",
            fake_.ca_file(),
            "--update-endpoint",
            server_.base_url() + kManifestPath,
            "--update-pubkey",
            key_.public_key_base64(),
            "--update-ca",
            server_.ca_file()};
  }

  std::unique_ptr<AppProcess> start() {
    auto app = std::make_unique<AppProcess>(AppStart{.home = home_.path(),
                                                     .args = args(),
                                                     .uid_without_home = std::nullopt,
                                                     .program = program()});
    EXPECT_TRUE(app->wait_event("loaded", 30s)) << app->output();
    return app;
  }

  // Offers 0.3.0 with `served` as the archive and `signature` as its
  // signature file.
  void publish(const std::string& served, const std::string& signature) {
    server_.serve(kArchivePath, 200, served);
    const nlohmann::json manifest = {
        {"version", "0.3.0"},
        {"notes", "Faster sync"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64-tar",
           {{"url", server_.base_url() + kArchivePath}, {"signature", base64(signature)}}}}}};
    server_.serve(kManifestPath, 200, manifest.dump(), "application/json");
  }

  // Waits (bounded) until the update server has seen a request for `path`.
  bool requested(const std::string& path, const std::string& accept) {
    for (int i = 0; i < 200; ++i) {
      for (const auto& r : server_.requests()) {
        if (r.path == path && r.accept == accept) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The signed-in main screen with the debug panel open.
  void open_debug_section(AppProcess& app) {
    auto opened =
        app.js(kPage +
                   "const trigger = await until(() => buttonIn(document, 'Debug'), 20000);"
                   "if (!trigger) return 'no debug panel: ' + document.body.innerText;"
                   "trigger.click();"
                   "const s = await until(section, 5000);"
                   "if (!s) return 'no update section';"
                   "s.scrollIntoView();"
                   "return await until(() => s.querySelector('p').textContent === "
                   "'Version: 0.2.1' && 'open', 5000);",
               30s);
    ASSERT_EQ(opened, "open") << opened.dump() << app.output();
  }

  void expect_old_files() {
    EXPECT_EQ(read_bytes(program()), old_program_);
    EXPECT_EQ(read_bytes(install_dir_ / "libkorvane-desktop.so"), kOldModule);
    EXPECT_EQ(names_in(install_dir_), (std::set<std::string>{"korvane", "libkorvane-desktop.so"}));
  }

  FakeGarmin fake_;
  garmin::KeychainTokenStore store_{std::make_shared<platform::LibsecretBackend>()};
  TempDir home_;
  UpdateServer server_;
  MinisignKeyPair key_;
  fs::path install_dir_;
  std::string old_program_;
  std::string new_program_;
  fs::path record_;
};

TEST_F(UpdateWindow, CheckForUpdatesOffersAndInstallRestartsIntoTheNewVersion) {
  auto app = start();
  open_debug_section(*app);

  // Nothing published yet: the start-up check and the button find nothing.
  auto none = app->js(kPage +
                          "buttonIn(section(), 'Check for updates').click();"
                          "const r = await until(() => section().innerText.includes('Up to date'), "
                          "15000);"
                          "return [!!r, !!toastTitled('Update 0.3.0 available')];",
                      30s);
  EXPECT_EQ(none, nlohmann::json({true, false})) << app->output();

  const std::string archive = update_tgz(new_program_, kNewModuleBytes);
  publish(archive, key_.sign(archive));
  auto offered = app->js(kPage +
                             "buttonIn(section(), 'Check for updates').click();"
                             "const r = await until(() => section().innerText.includes("
                             "'Update 0.3.0 available') && toastTitled('Update 0.3.0 available'), "
                             "15000);"
                             "if (!r) return section().innerText;"
                             "if (!(await still(r))) return 'the offer keeps moving';"
                             "return buttonIn(r, 'Install & restart') ? 'offered' : r.innerText;",
                         30s);
  ASSERT_EQ(offered, "offered") << offered.dump() << app->output();
  screenshot("update_window_offer.png");

  auto pressed = app->js(kPage +
                         "buttonIn(toastTitled('Update 0.3.0 available'), "
                         "'Install & restart').click(); return 'pressed';");
  ASSERT_EQ(pressed, "pressed");

  // The installed stand-in runs in place of the process and ends it.
  ASSERT_EQ(app->wait_exit(60s), 0) << app->output();
  EXPECT_TRUE(requested(kArchivePath, "application/octet-stream"));
  EXPECT_EQ(read_bytes(program()), new_program_);
  EXPECT_EQ(read_bytes(install_dir_ / "libkorvane-desktop.so"), kNewModuleBytes);
  EXPECT_EQ(mode_of(program()), 0755u);
  EXPECT_EQ(mode_of(install_dir_ / "libkorvane-desktop.so"), 0755u);
  EXPECT_EQ(names_in(install_dir_), (std::set<std::string>{"korvane", "libkorvane-desktop.so"}));

  std::vector<std::string> expected = {program().string()};
  for (auto& a : args()) expected.push_back(a);
  std::string recorded;
  for (const auto& line : expected) recorded += line + "\n";
  EXPECT_EQ(read_bytes(record_), recorded) << app->output();

  // The version being installed outlived the restart: the old program,
  // started on the same home as if the new one had not taken, says so.
  AppProcess old(AppStart{
      .home = home_.path(),
      .args = {"--di", fake_.base_url(), "--api", fake_.base_url(), "--ca", fake_.ca_file()},
      .uid_without_home = std::nullopt,
      .program = {}});
  ASSERT_TRUE(old.wait_event("loaded", 30s)) << old.output();
  auto told = old.js(kPage +
                         "const t = await until(() => toastTitled(\"The update could not be "
                         "installed. You're still on version 0.2.1.\"), 15000);"
                         "return [!!t, localStorage.getItem('installing-version')];",
                     30s);
  EXPECT_EQ(told, nlohmann::json({true, nullptr})) << told.dump() << old.output();
  old.request({{"close", true}}, 10s);
  EXPECT_EQ(old.wait_exit(20s), 0) << old.output();
}

TEST_F(UpdateWindow, ATamperedArchiveInstallsNothingAndShowsTheFailure) {
  const std::string archive = update_tgz(new_program_, kNewModuleBytes);
  std::string tampered = archive;
  tampered[tampered.size() / 2] ^= 0x01;
  publish(tampered, key_.sign(archive));

  // The start-up check makes the offer.
  auto app = start();
  auto offered = app->js(kPage +
                             "const t = await until(() => toastTitled('Update 0.3.0 available'), "
                             "20000);"
                             "return t && buttonIn(t, 'Install & restart') ? 'offered' : "
                             "document.body.innerText;",
                         30s);
  ASSERT_EQ(offered, "offered") << offered.dump() << app->output();
  open_debug_section(*app);

  auto failed = app->js(
      kPage +
          "buttonIn(toastTitled('Update 0.3.0 available'), 'Install & restart').click();"
          "const text = \"The update could not be installed. You're still on version 0.2.1.\";"
          "const t = await until(() => toastTitled(text), 30000);"
          "if (!t) return document.body.innerText;"
          "await until(() => !toastTitled('Update 0.3.0 available'), 5000);"
          "await still(t);"
          "return [t.dataset.type, !!toastTitled('Update 0.3.0 available'),"
          "        localStorage.getItem('installing-version')];",
      45s);
  EXPECT_EQ(failed, nlohmann::json({"error", false, nullptr})) << failed.dump() << app->output();
  screenshot("update_window_install_failed.png");

  EXPECT_TRUE(requested(kArchivePath, "application/octet-stream"));
  expect_old_files();
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_NE(
      app->output().find("update to 0.3.0 failed: the update archive's signature is not valid"),
      std::string::npos)
      << app->output();

  // The program still runs the old version and ends normally.
  EXPECT_EQ(app->js("return await window.__KORVANE__.invoke('shell:app_version');"), "0.2.1");
  app->request({{"close", true}}, 10s);
  EXPECT_EQ(app->wait_exit(20s), 0) << app->output();
  expect_old_files();
}

}  // namespace
}  // namespace korvane::testing
