// The main screen in a real window (Xvfb, a private D-Bus session with
// gnome-keyring): the desktop test program with tokens in the Secret
// Service, a garmin.db whose first sync is complete and the fake Garmin
// server answering the profile. The page's cards, charts and table come
// from the real commands; the range picker is clicked like a person would;
// screenshots in both themes land next to the test binary. A fresh home
// shows the sign-in card instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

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

constexpr int kDays = 14;  // fixture days: today and the 13 before it

// The fixture's days and the page's range both count from today: a run
// that would straddle local midnight waits for it first (under 30 s).
void wait_past_midnight() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  const int left = 86400 - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  if (left < 30) std::this_thread::sleep_for(std::chrono::seconds(left + 1));
}

// The range button's text for the days `from_ago` to `to_ago` days back.
std::string range_label(int from_ago, int to_ago) {
  return local_day(from_ago, "%-d %b %Y") + " \u2013 " + local_day(to_ago, "%-d %b %Y");
}

// Day k (k days ago) holds steps 8000 + 250k, calories 2000 + 10k, body
// battery 60 + k / 5 + k, stress 20 + k, sleep score 70 + k, resting HR
// 50 + k and HRV 40 + k (none today). Four activities, 1, 3, 8 and 12 days
// ago. The first sync completed just now, so no scheduled sync is due.
void fill_recent_days(db::Connection& c) {
  for (int k = 0; k < kDays; ++k) {
    const std::string day = local_day(k);
    insert_row(c, db::kDailySummaryTable,
               {{"day", day},
                {"steps", int64_t{8000 + 250 * k}},
                {"calories_total", int64_t{2000 + 10 * k}},
                {"bb_max", int64_t{60 + k}},
                {"bb_min", int64_t{5 + k}},
                {"stress_avg", int64_t{20 + k}}});
    insert_row(c, db::kSleepTable,
               {{"day", day},
                {"deep_sleep", std::string("01:30:00")},
                {"light_sleep", std::string("04:00:00")},
                {"rem_sleep", std::string("01:45:00")},
                {"awake", std::string("00:20:00")},
                {"score", int64_t{70 + k}}});
    insert_row(c, db::kRestingHrTable,
               {{"day", day}, {"resting_heart_rate", 50.0 + static_cast<double>(k)}});
    if (k != 0) {
      insert_row(c, db::kHrvTable, {{"day", day}, {"last_night_avg", int64_t{40 + k}}});
    }
    insert_sync_day(c, day, k == 0 ? "provisional" : "final");
  }
  struct Activity {
    const char* id;
    int days_ago;
    std::optional<std::string> sport;
    std::string type;
    double distance;
    std::string elapsed;
    std::optional<int64_t> avg_hr;
  };
  const Activity activities[] = {
      {"9001", 1, "RUNNING", "running", 10.456, "01:02:05", 151},
      {"9002", 3, std::nullopt, "cycling", 42.0, "01:30:00", std::nullopt},
      {"9003", 8, "RUNNING", "running", 5.0, "00:30:00", 140},
      {"9004", 12, "LAP_SWIMMING", "swimming", 1.5, "00:45:10", 120},
  };
  for (const auto& a : activities) {
    std::map<std::string, SqlValue> row = {{"activity_id", std::string(a.id)},
                                           {"name", std::string("Activity ") + a.id},
                                           {"type", a.type},
                                           {"start_time", local_day(a.days_ago) + "T07:00:00"},
                                           {"elapsed_time", a.elapsed},
                                           {"distance", a.distance}};
    if (a.sport) row["sport"] = *a.sport;
    if (a.avg_hr) row["avg_hr"] = *a.avg_hr;
    insert_row(c, db::kActivitiesTable, row);
  }
  mark_first_sync_done(c, garmin::format_instant(garmin::system_utc_now()), "82345001");
}

// Page helpers, after sleep and until: `card(title)` is the data card with
// that title; `screen()` reads what the main screen shows, or null while a
// card is still loading.
const std::string kHelpers = std::string(kWaitHelpers) + R"JS(
const card = (title) => [...document.querySelectorAll('main h2')]
    .find(h => h.textContent === title)?.closest('[aria-busy]');
const tiles = (c) => Object.fromEntries([...c.querySelectorAll('span.text-xs')]
    .map(s => [s.textContent, s.nextElementSibling?.textContent ?? null]));
const screen = () => {
  const out = {title: document.querySelector('header h1')?.textContent ?? null,
               range: document.querySelector('button[aria-label="Date range"]')?.textContent ?? null};
  for (const t of ['Daily summary', 'Sleep', 'Heart', 'Recent activities']) {
    const c = card(t);
    if (!c || c.getAttribute('aria-busy') === 'true') return null;
  }
  for (const t of ['Daily summary', 'Sleep', 'Heart']) {
    const c = card(t);
    out[t] = {
      tiles: tiles(c),
      charts: c.querySelectorAll('[data-chart]').length,
      bars: [...c.querySelectorAll('[data-chart]:not([data-chart="lines"]) path[data-series]')]
          .reduce((n, p) => n + ((p.getAttribute('d') ?? '').match(/M/g) ?? []).length, 0),
      lines: [...c.querySelectorAll('[data-chart="lines"] path[data-series]')]
          .filter(p => (p.getAttribute('d') ?? '').length > 10).length,
      ticks: [...c.querySelectorAll('[data-chart] text')].map(t => t.textContent),
    };
  }
  out.activities = [...card('Recent activities').querySelectorAll('tbody tr')]
      .map(tr => [...tr.cells].map(td => td.textContent));
  out.syncBar = [...document.querySelectorAll('main span, main p')]
      .map(e => e.textContent).find(t => t.startsWith('Last synced')) ?? null;
  return out;
};
)JS";

// Waits until the main screen shows `steps` as its steps tile, the
// profile's name as its title and the sync status in its bar; what it
// shows then (or at the timeout).
nlohmann::json screen_with_steps(AppProcess& app, const std::string& steps) {
  return app.js(
      kHelpers +
          "const s = await until(() => { const s = screen();"
          " return s && s['Daily summary'].tiles.Steps === '" +
          steps +
          "' && s.title !== 'Korvane' && s.syncBar ? s : null; });"
          // At rest for a screenshot: fonts in, charts drawn at their width.
          "await document.fonts.ready;"
          "await until(() => [...document.querySelectorAll('main [data-chart]')].every(c =>"
          "  Math.abs(c.querySelector('svg').width.baseVal.value -"
          "           c.getBoundingClientRect().width) < 0.5));"
          "await still();"
          "return s ?? screen() ?? document.body.innerText;",
      30s);
}

std::filesystem::path screenshot(const std::string& name) {
  const auto shot = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
  const std::string command = "import -window root " + shot.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::printf("screenshot: %s\n", shot.c_str());
  return shot;
}

class MainScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KORVANE_KEYRING_TEST")) GTEST_SKIP() << "run under with_keyring.sh";
    ASSERT_TRUE(store_.clear());
  }
  void TearDown() override {
    if (std::getenv("KORVANE_KEYRING_TEST")) (void)store_.clear();
  }

  std::unique_ptr<AppProcess> start(bool compositing = false) {
    auto app = std::make_unique<AppProcess>(
        AppStart{.home = home_.path(),
                 .args = {"--di", fake_.base_url(), "--api", fake_.base_url(), "--ca",
                          fake_.ca_file(), "--spacing-ms", "0"},
                 .uid_without_home = std::nullopt,
                 .program = {},
                 .compositing = compositing});
    EXPECT_TRUE(app->wait_event("loaded", 30s)) << app->output();
    return app;
  }

  // Tokens for the fake, stored the way the app stores them.
  void sign_in() {
    auto saved = store_.save(
        fake_.issue_tokens(garmin::add_seconds(garmin::system_utc_now(), 86400).value()));
    ASSERT_TRUE(saved) << saved.error().display();
  }

  garmin::KeychainTokenStore store_{std::make_shared<platform::LibsecretBackend>()};
  FakeGarmin fake_;
  TempDir home_;
};

TEST_F(MainScreen, ShowsTheSyncedDataAndFollowsTheRangePicker) {
  fake_.set_profile(
      {{"displayName", "trailfox"}, {"profileId", 82345001}, {"fullName", "Ada Trailfox"}});
  wait_past_midnight();
  sign_in();
  {
    db::Connection c = create_db(db_path_in_home(home_.path()));
    fill_recent_days(c);
  }
  if (HasFatalFailure()) return;
  auto app = start();

  // The default range: the last seven days, today included (k = 0..6).
  auto shown = screen_with_steps(*app, "61,250");
  ASSERT_TRUE(shown.is_object()) << shown.dump() << app->output();
  EXPECT_EQ(shown["title"], "trailfox");
  EXPECT_EQ(shown["range"], range_label(6, 0));
  EXPECT_EQ(shown["syncBar"], "Last synced less than a minute ago");
  // 7 * 8000 + 250 * (0 + ... + 6); 7 * 2000 + 10 * 21; max 66, min 5; mean 23.
  EXPECT_EQ(shown["Daily summary"]["tiles"], nlohmann::json({{"Steps", "61,250"},
                                                             {"Calories", "14,210"},
                                                             {"Body battery", "66 / 5"},
                                                             {"Stress avg", "23"}}));
  EXPECT_EQ(shown["Sleep"]["tiles"], nlohmann::json({{"Avg sleep score", "73"}}));
  // Today has no HRV: the latest one is yesterday's.
  EXPECT_EQ(shown["Heart"]["tiles"],
            nlohmann::json({{"Resting HR (latest)", "50 bpm"}, {"HRV (latest)", "41 ms"}}));
  for (const char* title : {"Daily summary", "Sleep", "Heart"}) {
    EXPECT_EQ(shown[title]["charts"], 1) << title;
  }
  EXPECT_EQ(shown["Daily summary"]["bars"], 7);
  EXPECT_EQ(shown["Sleep"]["bars"], 28);  // four stages a night
  EXPECT_EQ(shown["Heart"]["lines"], 2);
  // The x axis runs oldest first; labels that do not fit may be skipped.
  const auto ticks = shown["Daily summary"]["ticks"];
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front(), local_day(6, "%m-%d"));
  EXPECT_EQ(shown["activities"],
            nlohmann::json({{local_day(1), "RUNNING", "10.46 km", "1:02:05", "151"},
                            {local_day(3), "cycling", "42.00 km", "1:30:00", "\u2013"}}));
  EXPECT_EQ(app->js("return document.documentElement.classList.contains('dark');"), false);
  const auto light = screenshot("main_screen_light.png");
  EXPECT_GT(std::filesystem::file_size(light), 10000u);

  // The week before: open the picker, click 13 days ago, then 7 days ago
  // (going back a month when the calendar does not show the day), close it.
  auto picked = app->js(kHelpers + R"JS(
    document.querySelector('button[aria-label="Date range"]').click();
    const clickDay = async (iso) => {
      for (let i = 0; i < 3; ++i) {
        const b = await until(() => document.querySelector(`td[data-day="${iso}"] button`), 1500);
        if (b) {
          b.click();
          // Marked as an end of the range once the click is handled.
          return !!(await until(() => document.querySelector(`td[data-day="${iso}"]`)
              .className.includes('bg-primary'), 1500));
        }
        document.querySelector('button[aria-label="Go to the Previous Month"]')?.click();
      }
      return false;
    };
    const first = await clickDay(')JS" +
                        local_day(13) + R"JS(');
    const second = await clickDay(')JS" +
                        local_day(7) + R"JS(');
    const label = () => document.querySelector('button[aria-label="Date range"]').textContent;
    await until(() => label() === )JS" +
                        nlohmann::json(range_label(13, 7)).dump() + R"JS(, 3000);
    return [first, second, label()];
  )JS");
  EXPECT_EQ(picked, nlohmann::json({true, true, range_label(13, 7)}));
  // The calendar stays open after the commit, the picked week marked.
  screenshot("main_screen_range_picker.png");
  auto closed = app->js(kHelpers + R"JS(
    document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
    return !!(await until(() => !document.querySelector('[role="dialog"] td[data-day]'), 3000));
  )JS");
  EXPECT_EQ(closed, true);

  // k = 7..13: 7 * 8000 + 250 * 70; 7 * 2000 + 10 * 70; max 73, min 12;
  // mean 30; sleep mean 80; the latest heart values are from 7 days ago.
  shown = screen_with_steps(*app, "73,500");
  ASSERT_TRUE(shown.is_object()) << shown.dump() << app->output();
  EXPECT_EQ(shown["range"], range_label(13, 7));
  EXPECT_EQ(shown["Daily summary"]["tiles"], nlohmann::json({{"Steps", "73,500"},
                                                             {"Calories", "14,700"},
                                                             {"Body battery", "73 / 12"},
                                                             {"Stress avg", "30"}}));
  EXPECT_EQ(shown["Sleep"]["tiles"], nlohmann::json({{"Avg sleep score", "80"}}));
  EXPECT_EQ(shown["Heart"]["tiles"],
            nlohmann::json({{"Resting HR (latest)", "57 bpm"}, {"HRV (latest)", "47 ms"}}));
  EXPECT_EQ(shown["Daily summary"]["bars"], 7);
  EXPECT_EQ(shown["activities"],
            nlohmann::json({{local_day(8), "RUNNING", "5.00 km", "30:00", "140"},
                            {local_day(12), "LAP_SWIMMING", "1.50 km", "45:10", "120"}}));

  // The theme switch in the title bar.
  auto dark = app->js(kHelpers +
                      "document.querySelector('header button[role=\"switch\"]').click();"
                      "const on = await until(() => document.documentElement.classList"
                      ".contains('dark'), 3000);"
                      "await still();"  // the switch's and the colours' transitions
                      "return [!!on, localStorage.getItem('theme')];");
  EXPECT_EQ(dark, nlohmann::json({true, "dark"}));
  const auto dark_shot = screenshot("main_screen_dark.png");
  EXPECT_GT(std::filesystem::file_size(dark_shot), 10000u);

  // The sign-out dialog's footer strip meets its edges: WebKit counts the
  // end padding past it as overflow, which must not make the dialog
  // scroll sideways.
  auto sideways = app->js(kHelpers + R"JS(
    [...document.querySelectorAll('header button')].find(b => b.textContent.trim() === 'Sign out')
        .click();
    const d = await until(() => document.querySelector('[role="dialog"]'), 5000);
    if (!d) return 'no dialog';
    if (!(await still(d))) return 'the dialog keeps moving';
    const scrolls = d.scrollWidth > d.clientWidth &&
        ['auto', 'scroll'].includes(getComputedStyle(d).overflowX);
    document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
    return scrolls;
  )JS");
  EXPECT_EQ(sideways, false);

  // Nothing the page asked for was refused: the profile came from the fake.
  EXPECT_GE(fake_.count(FakeGarmin::kProfilePath), 1u);
}

// Signed in, nothing synced yet: the first-sync card instead of the cards.
TEST_F(MainScreen, SignedInWithNothingSyncedShowsTheFirstSyncCard) {
  sign_in();
  auto app = start();
  auto shown =
      app->js(kHelpers +
              "const h = await until(() => [...document.querySelectorAll('main h2')]"
              "  .find(h => h.textContent === 'Sync your last 12 months'));"
              "await until(() => document.querySelector('header h1').textContent !== "
              "'Korvane', 5000);"
              "const b = [...document.querySelectorAll('main button')]"
              "  .find(b => b.textContent.trim() === 'Sync now');"
              "return h ? [document.querySelector('header h1').textContent, !!b && !b.disabled,"
              "  !!card('Daily summary'),"
              "  !!document.querySelector('button[aria-label=\"Date range\"]')]"
              " : document.body.innerText;");
  EXPECT_EQ(shown, nlohmann::json({"runner", true, false, false})) << app->output();
  screenshot("main_screen_first_sync.png");
}

// What `make run` shows on a first start: no tokens, no database.
TEST_F(MainScreen, AFreshHomeShowsTheSignInCard) {
  auto app = start();
  auto card = app->js(kHelpers +
                      "const b = await until(() => [...document.querySelectorAll('button')]"
                      "  .find(b => b.textContent.trim() === 'Sign in with Garmin'));"
                      "return b ? [document.querySelector('header h1').textContent, b.disabled,"
                      "  !!document.querySelector('main h2'),"
                      "  document.body.innerText.includes(\"This app never sees your password.\")]"
                      " : document.body.innerText;");
  EXPECT_EQ(card, nlohmann::json({"Korvane", false, false, true})) << app->output();
  screenshot("main_screen_signed_out.png");
}

// The window's pixels as 8-bit RGB rows (it sits at the screen's top left),
// saved as `name` too; empty when the capture failed.
std::vector<unsigned char> window_pixels(const std::string& name, int width, int height) {
  const auto shot = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
  const auto raw = std::filesystem::path(shot).replace_extension(".rgb");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string command = "import -window root -crop " + size + "+0+0 +repage " +
                              shot.string() + " && convert " + shot.string() +
                              " -depth 8 rgb:" + raw.string();
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<unsigned char> pixels((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(raw);
  if (pixels.size() != static_cast<size_t>(width) * height * 3) return {};
  return pixels;
}

// The heart chart's box in the window and, per series, its colour in sRGB
// and the x extent of its path, once the chart's width is the frame's.
const std::string kHeartChart = kHelpers + R"JS(
const frame = await until(() => {
  const f = card('Heart')?.querySelector('[data-chart="lines"]');
  const svgs = f ? [...f.querySelectorAll('svg')] : [];
  const w = f?.getBoundingClientRect().width;
  return svgs.length && svgs.every(s => Math.abs(s.width.baseVal.value - w) < 0.5) ? f : null;
});
if (!frame) return 'no heart chart';
frame.scrollIntoView({block: 'center'});
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const srgb = (color) => {
  const g = document.createElement('canvas').getContext('2d', {willReadFrequently: true});
  g.fillStyle = color;
  g.fillRect(0, 0, 1, 1);
  return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
};
const r = frame.getBoundingClientRect();
return {left: r.left, top: r.top, width: r.width,
        series: [...frame.querySelectorAll('path[data-series]')].map(p => {
          const b = p.getBBox();
          return {key: p.dataset.series, color: srgb(getComputedStyle(p).stroke),
                  from: r.left + b.x, to: r.left + b.x + b.width};
        })};
)JS";

// The columns between `from` and `to` (window pixels) where no pixel of the
// plot's rows below `top` has `color`, as "a-b" runs; empty when the line is
// seen in every column.
std::string unpainted_columns(const std::vector<unsigned char>& pixels, int width, int top,
                              int from, int to, const nlohmann::json& color) {
  std::string runs;
  int run_start = -1;
  for (int x = from; x <= to + 1; ++x) {
    bool seen = x > to;
    for (int y = top + 2; !seen && y <= top + 100; ++y) {
      const unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      int off = 0;
      for (int c = 0; c < 3; ++c) off = std::max(off, std::abs(p[c] - color[c].get<int>()));
      seen = off <= 40;
    }
    if (!seen && run_start < 0) run_start = x;
    if (seen && run_start >= 0) {
      runs += (runs.empty() ? "" : " ") + std::to_string(run_start) + "-" + std::to_string(x - 1);
      run_start = -1;
    }
  }
  return runs;
}

// With WebKit's compositing on, as users get it: after the window shrinks
// (and the heart card, now alone in its row, grows wider) the whole line of
// each series is on screen, to the chart's right end.
TEST_F(MainScreen, ChartsAreDrawnWholeAfterTheWindowShrinks) {
  wait_past_midnight();
  sign_in();
  {
    db::Connection c = create_db(db_path_in_home(home_.path()));
    fill_recent_days(c);
  }
  if (HasFatalFailure()) return;
  auto app = start(/*compositing=*/true);
  for (const auto& [width, height] : {std::pair{1100, 760}, std::pair{720, 520}}) {
    ASSERT_TRUE(app->request({{"resize", {width, height}}}, 5s).is_object());
    EXPECT_EQ(
        app->js(kHelpers + "return !!(await until(() => innerWidth === " + std::to_string(width) +
                " && innerHeight === " + std::to_string(height) + ", 5000));"),
        true)
        << width << "x" << height;
    auto shown = screen_with_steps(*app, "61,250");
    ASSERT_TRUE(shown.is_object()) << shown.dump() << app->output();
  }

  // The series' colours on screen, bounded: a frame may still be on its way.
  std::string missing;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto chart = app->js(kHeartChart);
    ASSERT_TRUE(chart.is_object()) << chart.dump();
    ASSERT_EQ(chart["series"].size(), 2u) << chart.dump();
    const auto pixels = window_pixels("main_screen_shrunk_heart.png", 720, 520);
    ASSERT_FALSE(pixels.empty());
    const int top = static_cast<int>(chart["top"].get<double>());
    const double right = chart["left"].get<double>() + chart["width"].get<double>();
    // Resting HR has today's value, whose point sits 20 px inside the
    // chart's right edge; HRV ends a day earlier.
    EXPECT_GT(chart["series"][0]["to"].get<double>(), right - 21) << chart.dump();
    missing.clear();
    for (const auto& s : chart["series"]) {
      const std::string runs =
          unpainted_columns(pixels, 720, top, static_cast<int>(s["from"].get<double>()) + 2,
                            static_cast<int>(s["to"].get<double>()) - 2, s["color"]);
      if (!runs.empty()) missing += s["key"].get<std::string>() + ": " + runs + "; ";
    }
    if (missing.empty()) break;
    app->js(kWaitHelpers + std::string("await sleep(400); return true;"));
  }
  EXPECT_EQ(missing, "") << "series columns not on screen";
}

}  // namespace
}  // namespace korvane::testing
