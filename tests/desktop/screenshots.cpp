// Screenshots of the real main window for a person to look at: the desktop
// test program under Xvfb with tokens in a private keyring, the fake Garmin
// server and a garmin.db holding ten years of days. For a week, a year and
// ten years of that data, at 720x520, 820x760, 1100x760 and 1920x1080, in
// the light and the dark theme; then a hovered chart tooltip and the open
// range picker. Built with the tests, not run by ctest; run it as
//   tests/platform/with_keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24"
//       build/tests/desktop/desktop_screenshots
// (one command line).
// The pictures land in KORVANE_SCREENSHOTS (default: the folder
// "screenshots" next to this program), named <range>-<width>x<height>-<theme>.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "app_process.h"
#include "db/sync_state.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/fixture_db.h"
#include "fixtures/local_day.h"
#include "fixtures/temp_dir.h"
#include "garmin/instant.h"
#include "garmin/token_store.h"
#include "page_helpers.h"
#include "platform/libsecret_backend.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using db::SqlValue;

constexpr int kDays = 3653;  // ten years, today included

struct Size {
  int width;
  int height;
};
constexpr Size kSizes[] = {{720, 520}, {820, 760}, {1100, 760}, {1920, 1080}};

std::string clock_text(int seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

// Days that look lived: weekly and seasonal swings, a few missing values,
// an activity every third day (one with a long sport name), all synced.
void fill_ten_years(db::Connection& c) {
  exec(c, "BEGIN");
  for (int k = 0; k < kDays; ++k) {
    const std::string day = local_day(k);
    const double week = std::sin(k * 2 * M_PI / 7);
    const double season = std::sin(k * 2 * M_PI / 365);
    insert_row(c, db::kDailySummaryTable,
               {{"day", day},
                {"steps", int64_t{12000 + static_cast<int64_t>(4000 * week + 1500 * season)}},
                {"calories_total", int64_t{2600 + static_cast<int64_t>(300 * week)}},
                {"bb_max", int64_t{85 + k % 15}},
                {"bb_min", int64_t{5 + k % 20}},
                {"stress_avg", int64_t{30 + k % 12}}});
    insert_row(c, db::kSleepTable,
               {{"day", day},
                {"deep_sleep", clock_text(4800 + 900 * (k % 5))},
                {"light_sleep", clock_text(13000 + 1200 * (k % 4))},
                {"rem_sleep", clock_text(5400 + 600 * (k % 3))},
                {"awake", clock_text(600 + 300 * (k % 4))},
                {"score", int64_t{72 + k % 20}}});
    insert_row(c, db::kRestingHrTable,
               {{"day", day}, {"resting_heart_rate", 52.0 + 3 * week + 2 * season}});
    if (k % 11 != 5) {
      insert_row(c, db::kHrvTable,
                 {{"day", day}, {"last_night_avg", int64_t{55 + static_cast<int64_t>(8 * week)}}});
    }
    insert_sync_day(c, day, k == 0 ? "provisional" : "final");
    if (k % 3 == 1) {
      const bool long_name = k == 4;
      insert_row(c, db::kActivitiesTable,
                 {{"activity_id", std::to_string(10000 + k)},
                  {"name", "Activity " + std::to_string(k)},
                  {"type", std::string(k % 2 ? "running" : "cycling")},
                  {"sport", std::string(long_name ? "BACKCOUNTRY_SKIING_AND_SNOWSHOEING"
                                                  : (k % 2 ? "RUNNING" : "CYCLING"))},
                  {"start_time", day + "T07:00:00"},
                  {"elapsed_time", clock_text(1800 + 60 * (k % 90))},
                  {"distance", k % 2 ? 8.0 + k % 7 : 35.0 + k % 40},
                  {"avg_hr", int64_t{130 + k % 30}}});
    }
  }
  exec(c, "COMMIT");
  mark_first_sync_done(c, garmin::format_instant(garmin::system_utc_now()), "82345001");
}

// After sleep and until: `cardsShown()` is true once no card is loading; `pick(fromIso, toIso)`
// opens the range picker, walks its months to each day and clicks it.
const std::string kHelpers = std::string(kWaitHelpers) + R"JS(
const cardsShown = () => {
  const cards = [...document.querySelectorAll('main [aria-busy]')];
  return cards.length === 4 && cards.every(c => c.getAttribute('aria-busy') === 'false');
};
const dayButton = async (iso) => {
  for (let i = 0; i < 140; ++i) {
    const b = document.querySelector(`[role="dialog"] td[data-day="${iso}"]:not([data-outside]) button`);
    if (b) return b;
    const shown = document.querySelector('[role="dialog"] td[data-day]:not([data-outside])');
    if (!shown) { await sleep(50); continue; }
    const back = shown.getAttribute('data-day').slice(0, 7) > iso.slice(0, 7);
    document.querySelector(`[role="dialog"] button[aria-label*="${back ? 'Previous' : 'Next'}"]`).click();
    await sleep(10);
  }
  return null;
};
const openPicker = async () => {
  if (!document.querySelector('[role="dialog"]'))
    document.querySelector('button[aria-label="Date range"]').click();
  return !!(await until(() => document.querySelector('[role="dialog"] table'), 5000));
};
const pick = async (fromIso, toIso) => {
  if (!(await openPicker())) return 'no calendar';
  for (const iso of [fromIso, toIso]) {
    const b = await dayButton(iso);
    if (!b) return 'no day ' + iso;
    b.click();
    await sleep(50);
  }
  return 'picked';
};
)JS";

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KORVANE_KEYRING_TEST")) GTEST_SKIP() << "run under with_keyring.sh";
    const char* dir = std::getenv("KORVANE_SCREENSHOTS");
    out_ = dir && *dir
               ? std::filesystem::path(dir)
               : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    std::filesystem::create_directories(out_);
    ASSERT_TRUE(store_.clear());
  }
  void TearDown() override {
    if (std::getenv("KORVANE_KEYRING_TEST")) (void)store_.clear();
  }

  nlohmann::json js(const std::string& body, std::chrono::milliseconds timeout = 60s) {
    return app_->js(kHelpers + body, timeout);
  }

  void resize(Size s) {
    ASSERT_TRUE(app_->request({{"resize", {s.width, s.height}}}, 5s).is_object());
    EXPECT_EQ(js("return !!(await until(() => innerWidth === " + std::to_string(s.width) +
                 " && innerHeight === " + std::to_string(s.height) + ", 5000));"),
              true)
        << s.width << "x" << s.height;
  }

  // Saves the window's corner of the screen (the window sits at its top left).
  void capture(const std::string& name, Size s) {
    const auto file = out_ / (name + ".png");
    const std::string command = "import -window root -crop " + std::to_string(s.width) + "x" +
                                std::to_string(s.height) + "+0+0 +repage " + file.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::printf("screenshot: %s\n", file.c_str());
  }

  // Waits for the cards and a quiet page, then saves the window's corner.
  void shoot(const std::string& name, Size s) {
    EXPECT_EQ(js("return !!(await until(cardsShown, 60000));"), true) << name;
    js("await sleep(1500); await new Promise(r => requestAnimationFrame(() => r()));"
       " return true;");
    capture(name, s);
  }

  void set_theme(const std::string& theme) {
    js("if (document.documentElement.classList.contains('dark') !== (" +
       std::string(theme == "dark" ? "true" : "false") +
       ")) { document.querySelector('header button[role=\"switch\"]').click(); await sleep(600); }"
       " return true;");
  }

  garmin::KeychainTokenStore store_{std::make_shared<platform::LibsecretBackend>()};
  FakeGarmin fake_;
  TempDir home_;
  std::filesystem::path out_;
  std::unique_ptr<AppProcess> app_;
};

TEST_F(Screenshots, MainScreenAtEverySizeRangeAndTheme) {
  fake_.set_profile(
      {{"displayName", "trailfox"}, {"profileId", 82345001}, {"fullName", "Ada Trailfox"}});
  auto saved =
      store_.save(fake_.issue_tokens(garmin::add_seconds(garmin::system_utc_now(), 86400).value()));
  ASSERT_TRUE(saved) << saved.error().display();
  {
    db::Connection c = create_db(db_path_in_home(home_.path()));
    fill_ten_years(c);
  }
  if (HasFatalFailure()) return;
  app_ = std::make_unique<AppProcess>(
      AppStart{.home = home_.path(),
               .args = {"--di", fake_.base_url(), "--api", fake_.base_url(), "--ca",
                        fake_.ca_file(), "--spacing-ms", "0"},
               .uid_without_home = std::nullopt,
               .program = {}});
  ASSERT_TRUE(app_->wait_event("loaded", 30s)) << app_->output();

  const struct {
    const char* name;
    int days;  // 0: the default range
  } ranges[] = {{"week", 0}, {"year", 365}, {"ten-years", kDays}};
  for (const auto& range : ranges) {
    if (range.days > 0) {
      EXPECT_EQ(js("const p = await pick('" + local_day(range.days - 1) + "', '" + local_day(0) +
                   "');"
                   "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', "
                   "bubbles: true}));"
                   "await until(() => !document.querySelector('[role=\"dialog\"]'), 3000);"
                   "return p;"),
                "picked")
          << range.name;
    }
    for (const char* theme : {"light", "dark"}) {
      set_theme(theme);
      for (Size s : kSizes) {
        resize(s);
        shoot(std::string(range.name) + "-" + std::to_string(s.width) + "x" +
                  std::to_string(s.height) + "-" + theme,
              s);
      }
    }
  }

  // A year again, hovered over the steps chart three quarters along, in
  // both themes at the default size.
  EXPECT_EQ(js("const p = await pick('" + local_day(364) + "', '" + local_day(0) +
               "');"
               "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: "
               "true}));"
               "return p;"),
            "picked");
  for (const char* theme : {"light", "dark"}) {
    set_theme(theme);
    resize({1100, 760});
    shoot("year-1100x760-" + std::string(theme) + "-unhovered", {1100, 760});
    auto hovered = js(R"JS(
      const card = [...document.querySelectorAll('main h2')]
          .find(h => h.textContent === 'Daily summary').closest('[aria-busy]');
      const chart = [...card.querySelectorAll('svg')].sort((a, b) =>
          b.getBoundingClientRect().width - a.getBoundingClientRect().width)[0];
      const r = chart.getBoundingClientRect();
      const at = {clientX: r.left + r.width * 0.75, clientY: r.top + r.height / 2, bubbles: true};
      for (const type of ['pointerover', 'pointerenter', 'mouseover', 'pointermove', 'mousemove'])
        chart.dispatchEvent(new (type.startsWith('pointer') ? PointerEvent : MouseEvent)(type, at));
      await sleep(300);
      return card.innerText;
    )JS");
    EXPECT_TRUE(hovered.is_string()) << hovered.dump();
    capture("tooltip-1100x760-" + std::string(theme), {1100, 760});
  }

  // The open range picker with a week marked, in both themes.
  for (const char* theme : {"light", "dark"}) {
    set_theme(theme);
    EXPECT_EQ(js("return await pick('" + local_day(9) + "', '" + local_day(3) + "');"), "picked")
        << app_->output();
    js("await sleep(300); return true;");
    capture("picker-1100x760-" + std::string(theme), {1100, 760});
    js("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
       "return true;");
  }

  // The sign-out dialog, whose footer meets its edges.
  for (const char* theme : {"light", "dark"}) {
    set_theme(theme);
    auto dialog =
        js("[...document.querySelectorAll('header button')].find(b => b.textContent.trim() === "
           "'Sign out').click();"
           "const d = await until(() => document.querySelector('[role=\"dialog\"]'), 5000);"
           "await sleep(400);"
           "return d ? d.scrollWidth > d.clientWidth && ['auto', "
           "'scroll'].includes(getComputedStyle(d).overflowX) : null;");
    EXPECT_EQ(dialog, false) << "the dialog scrolls sideways";
    capture("sign-out-1100x760-" + std::string(theme), {1100, 760});
    js("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
       "await sleep(300); return true;");
  }
}

}  // namespace
}  // namespace korvane::testing
