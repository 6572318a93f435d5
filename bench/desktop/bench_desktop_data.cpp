// The desktop with data, side by side with a bare WebKitGTK window in the
// same run, all from exec of the test program on a signed-in home with a
// synced year (365 days, 300 activities):
//  - launch, in paired rounds (the app and the bare window in turn, the
//    order alternating): exec to the four cards' rows in the page (tiles
//    and table, no skeleton), to the three charts, and to the next frame
//    after them ("painted"), next to the bare window's exec to its first
//    message round trip and its next frame; the app's navigation timings
//    show where its launch goes; medians, min-max and the paired ratios;
//  - memory 3 s after that frame, each physical page of the process tree
//    (program, web, network and sandbox processes) counted once, from
//    /proc/PID/pagemap (root), so no other program's WebKit moves it;
//  - memory after render and after use: 100 range changes through the
//    picker, 20 picker openings and 10 syncs against the fake Garmin server
//    interleaved (`--full`: 1,000, 200 and 100); `--minutes M` uses the
//    program for M minutes instead; `--only ranges|two-ranges|syncs|
//    scripts|popover` keeps one kind of use (two-ranges switches between
//    two ranges only, scripts runs the driver's scripts without clicking,
//    popover opens and closes the range picker without picking); with
//    `--pressure` the web processes run with a memory limit they are always
//    past (WebKit should then collect garbage and drop caches each second);
//    each sample comes with the page's element count; with `--gc` the test
//    program serves the Web Inspector protocol (`--inspector`) and each
//    sample is followed by a full collection (Heap.gc), the tree's pages
//    3 s later, the JavaScript heap and the rest of the process as WebKit's
//    Memory domain counts them ("other"), a heap snapshot's live bytes and
//    cells, and at the end the classes whose live cells grew;
//  - ten years (3,650 days written into a copy of the synced home): the
//    commit of a ten-year range through the picker to the cards' rows and
//    to all four cards drawn, the longest frame meanwhile, and a pointer
//    swept across each chart a step a frame (its longest frame); `--full`
//    runs it three times;
//  - `get_sleep` for 365 days from the page's invoke to the parsed rows,
//    next to the sqlite3 shell running the same SELECT on the same file.
// WebKit's compositing is off as in the tests (WEBKIT_DISABLE_COMPOSITING_
// MODE=1); `--compositing on` measures it as users get it, `both` does
// both in one run. `--skip launch,ten-years,use,ipc` leaves parts out.
// `--compare PROGRAM` launches another build of the test program in the
// same rounds (before and after a change); the page's own performance
// marks, if it sets any, are listed with the launch. `--sandboxed-bare`
// adds the bare window with its web process in WebKit's sandbox, as the
// app's run.
// Needs root (frame numbers), a display and a session bus with a Secret
// Service:
//   tests/platform/with_keyring.sh xvfb-run -a -s "-noreset -screen 0 1280x800x24"
//     build/bench/desktop/bench_desktop_data [--runs N] [--compositing off|on|both]
//       [--full] [--minutes M] [--only KIND] [--pressure] [--gc] [--skip PARTS]
//       [--compare PROGRAM] [--sandboxed-bare]
//
// Figures (WebKitGTK 2.50.6, Xvfb 1280x800, a 15-core machine shared with
// other builds and tests: the min-max spread of a paired ratio is about
// +-0.2, and absolute times moved by 100 ms between runs, the bare
// window's with them; medians; the ratios are paired per round). Before:
// the chart library, the library popover and unsandboxed web processes
// (`--runs 8 --gc`, counted use as `--full` where marked). After: our own
// SVG charts, our own popover with the calendar kept, sandboxed web
// processes (`--runs 8 --compositing both --gc --sandboxed-bare --full`;
// ten years run again, three runs, with the range ending today in any
// month and the sweep half a second after the commit; one of three runs
// with compositing on had a 394 ms hover frame). Asking for the font
// faces at once then took the launch's painted ratio from 1.64x to 1.61x
// in a paired run (within the noise; charts to painted 43 -> 22 ms).
//                                    compositing off       compositing on
//                                    before    after       before    after
//   exec to the cards' rows, / bare  1.88x     1.76x       1.85x     1.52x
//     app ms (bare ms)               565 (299) 701 (419)   641 (397) 909 (602)
//   exec to painted, / bare          1.97x     1.90x       1.67x     1.52x
//     paired spread                  0.89-2.25 1.42-1.97   0.66-1.91 0.99-2.06
//   memory after render, / bare      1.40x     1.24x       1.47x     1.33x
//     MiB, whole tree (bare)         302 (215) 268 (216)   415 (283) 378 (283)
//     web process MiB                229       194         348       310
//   use, end / render after a full collection
//     100 changes, 20 openings, 10 syncs  1.35x  -         1.49x     -
//     1,000, 200, 100 (--full)       1.62x     1.39x       -         1.57x
//     MiB                            304->494  270->375    -         372->586
//   ten years, commit to drawn       3667 ms   472 ms      2867 ms   332 ms
//     commit to the rows in the page 3592      347         2807      213
//     longest frame meanwhile        1886      196         2057      158
//     hover sweep, longest frame     676       281         879       29
//     hover sweep, median frame      17        32          89        17
//   get_sleep, 365 days, invoke to rows 4.0 ms, 7.0 ms after; the sqlite3
//     shell 12.0 ms
// The sandbox (--sandboxed-bare: the bare window with its web process in
// WebKit's sandbox) costs the bare window 1.09x at launch (467 against 419
// ms to its reply) and 1.01x in memory: the app's launch ratios against the
// sandboxed bare window are about 1.50x (rows) and 1.59x (painted).
// Where the app's launch goes now (compositing off, medians, ms from exec):
// navigation start 479 (the sandboxed bare window 439, the bare 395), page
// response 495, module parsed and run 571 (the 484 KB script), rows in the
// page 701 (first IPC, auth status, rows, the main screen's commit), charts
// 707, painted 766 (here with the font faces loading lazily: a second
// layout and chart drawing when they arrived). Tried and left: the
// first render in the script's own task (flushSync; first IPC 25 ms
// earlier, the title bar painted 160 ms earlier, rows and painted within
// the noise, +3-4 MiB); no web fonts at all (within the noise).
// Under use, after a collection, the web process grows in the first minute
// (195 -> 262 MiB, compositing off) and then stays level (279-283 MiB over
// the next four minutes of 1,000 changes): code compiled for the new paths
// (unlinked code blocks 901 -> 2628), strings (4.9k -> 25.6k) and WebKit's
// own memory ("other" 39 -> 98 MiB); with compositing on it keeps growing
// slowly (460 -> 500 MiB after collections over four minutes).
//
// The same build on the machine at rest (load about 3; `--runs 8
// --compositing both --skip use,ipc`, the font faces asked for at once):
//                                    compositing off       compositing on
//   exec to the cards' rows, / bare  1.67x (728/435 ms)    1.60x (748/487)
//   exec to painted, / bare          1.70x (1.54-1.95)     1.54x (1.37-1.76)
//   memory after render, / bare      1.24x (267/216 MiB)   1.32x (375/284)
//   ten years, commit to rows        453 ms                291 ms
//     to all four drawn              607 ms                306 ms
//     hover sweep, longest frame     342 ms (median 37)    275 ms (median 17)
// Of the ten-year commit, the rows' arrival is most of it (four reads of
// 3,650 days, which the one read-only connection serialises, and their
// JSON through the bridge; not split further); the charts draw in 150 ms
// after them with compositing off, 15 ms with it on.
// Earlier, VmRSS of the web process alone, 2 minutes of timed use (WebKitGTK
// 2.50.6, Xvfb, `--runs 1 --gc`):
//   kind (steps)          render  end   after gc  JS heap  other  live JS
//   two-ranges (623)      247     489   432       30->43   66->236  13->23
//   popover (921)         245     439   436       30->32   65->251  13->16
//   scripts (325)         244     236   236       30->26   64->58   13->11
//   popover, 5 min (2222) 245     676   674       30->32   65->489  13->16
// A full collection gives back what the charts' re-renders left (650 -> 437
// MiB at one two-ranges sample) but not the rest, and memory pressure does
// not either (popover with --pressure: 245 -> 397, 392 after gc). The live
// JS heap and its cells stay flat (popover: 104.7k -> 107.1k cells), so
// nothing the page's scripts reach is kept; WebKit's own memory grows by
// about 0.2 MiB per open and close of the picker (0.3 MiB per range change),
// outside the JavaScript heap, with no sign of levelling off. Picker
// variants, 90 s of `--only popover`: the Radix popper with a plain
// 42-button table 0.10 MiB per toggle, the popper alone 0.08, the calendar
// in a plain portal levels off (+30 MiB), dismissable layer or focus scope
// alone +12 MiB; the same table added and removed by hand, with
// ResizeObserver, IntersectionObserver or MutationObserver on it, stays
// flat. The calendar positioned by floating-ui alone stays flat too, until
// the popper's custom properties are written on it the way Radix does (0.15);
// registered as non-inherited (ui/src/index.css) the picker grows 0.07 per
// toggle instead of 0.2-0.26 (3 min: 232 -> 378 MiB web, 1590 toggles).
// No change to the content's classes, Portal, transform, position,
// hideWhenDetached, sticky, collisionPadding, contain or auto-focus moved it.
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_process.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/free_port.h"
#include "fixtures/local_day.h"
#include "fixtures/temp_dir.h"
#include "garmin/token_store.h"
#include "inspector_client.h"
#include "journey/page_driver.h"
#include "long_history.h"
#include "page_probes.h"
#include "platform/libsecret_backend.h"
#include "process_memory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvane::bench::TreePages;
using korvane::testing::AppProcess;
using korvane::testing::AppStart;
using korvane::testing::FakeGarmin;
using korvane::testing::local_day;
using korvane::testing::PageDriver;
using korvane::testing::TempDir;

constexpr const char* kCardsShown =
    "const t0 = performance.now();"
    "await until('the cards', () => tile('Steps') && tile('Avg sleep score') &&"
    "  tile('Resting HR (latest)') && document.querySelectorAll('table tbody tr').length > 0,"
    "  60000);"
    "return tile('Steps');";

constexpr int kLongDays = 3650;

struct Options {
  int runs = 5;
  double minutes = 0;  // 0: counted use
  std::string only;
  bool pressure = false;
  bool gc = false;
  bool full = false;
  std::vector<bool> compositing = {false};
  std::set<std::string> skip;
  std::filesystem::path compare;  // another build of the test program, launched beside
  bool sandboxed_bare = false;    // the bare window once more, in WebKit's sandbox
  // Counted use: range changes, picker openings, syncs.
  int changes() const { return full ? 1000 : 100; }
  int popovers() const { return full ? 200 : 20; }
  int syncs() const { return full ? 100 : 10; }
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "median (min-max)" of `v`.
std::string spread(const std::vector<double>& v, const char* format = "{:.0f}") {
  if (v.empty()) return "-";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return fmt::format(fmt::runtime(std::string(format) + " ({}-{})"), median(v),
                     fmt::format(fmt::runtime(format), *lo),
                     fmt::format(fmt::runtime(format), *hi));
}

double mib(long kib) { return kib / 1024.0; }

[[noreturn]] void fail(const std::string& what, AppProcess* app = nullptr) {
  std::fprintf(stderr, "%s\n%s\n", what.c_str(), app ? app->output().c_str() : "");
  std::exit(1);
}

std::vector<std::string> app_args(const FakeGarmin& fake) {
  const auto s = fake.settings();
  return {"--control", "--di",           s.di_base_url,  "--api", s.api_base_url,
          "--ca",      s.ca_bundle_path, "--spacing-ms", "0"};
}

// The settings of one start of `program` on `home`.
AppStart start_of(const std::filesystem::path& program, const std::filesystem::path& home,
                  std::vector<std::string> args, bool compositing = false) {
  return AppStart{.home = home,
                  .args = std::move(args),
                  .uid_without_home = std::nullopt,
                  .program = program,
                  .compositing = compositing};
}

// A signed-in home with a finished first sync, made through the app.
void make_synced_home(FakeGarmin& fake, const std::filesystem::path& home) {
  korvane::garmin::KeychainTokenStore store(
      std::make_shared<korvane::platform::LibsecretBackend>());
  const auto expires = *korvane::garmin::add_seconds(korvane::garmin::system_utc_now(), 86400);
  if (!store.save(fake.issue_tokens(expires))) fail("cannot store the tokens");
  AppProcess app(start_of(KORVANE_DESKTOP_APP, home, app_args(fake)));
  if (!app.wait_event("loaded", 60s)) fail("the program did not load", &app);
  PageDriver page(app, home);
  if (!page.click("Sync now").empty()) fail("no Sync now button:\n" + page.text(), &app);
  if (!page.wait_text("Last synced", 300s).empty()) fail("the sync did not finish", &app);
  app.request({{"close", true}}, 10s);
  if (app.wait_exit(60s) != 0) fail("the program did not exit", &app);
}

// A fresh copy of the synced home.
void copy_home(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::copy(
      from, to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

std::filesystem::path db_of(const std::filesystem::path& home) {
  return home / ".local/share/app.korvane.desktop/garmin.db";
}

// One launch: times from exec (ms), and the process tree's pages 3 s after
// the page was painted.
struct Launch {
  double loaded = 0;  // the program's "loaded" event seen here
  double origin = 0, response = 0, script = 0, interactive = 0, dcl = 0, load = 0, fcp = 0;
  double fonts = 0;  // the last font's response end (0: none loaded)
  int font_count = 0;
  std::map<std::string, double> marks;  // the page's own performance marks, if any
  double rows = 0;  // the app: cards' rows in the page; the bare window: its reply
  double drawn = 0;
  double painted = 0;
  bool early = false;  // the rows were in before the probe looked
  TreePages pages;
};

Launch launch_once(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& home, const std::string& js, bool compositing) {
  const double exec = epoch_ms();
  const auto start = Clock::now();
  AppProcess app(start_of(program, home, args, compositing));
  if (!app.wait_event("loaded", 60s)) fail("did not load: " + program.string(), &app);
  Launch out;
  out.loaded = ms_since(start);
  auto reply = app.request({{"js", js}}, 90s);
  if (!reply.is_object() || !reply.value("ok", false) || !reply["value"].is_object()) {
    fail("unexpected reply " + reply.dump(), &app);
  }
  const auto& v = reply["value"];
  const auto at = [&](const char* key) {
    return v.contains(key) && v[key].is_number() ? v[key].get<double>() - exec : 0.0;
  };
  out.origin = at("origin");
  out.response = at("response");
  out.script = at("script");
  out.fonts = at("fonts");
  out.font_count = v.value("font_count", 0);
  if (v.contains("marks") && v["marks"].is_object()) {
    for (const auto& [name, t] : v["marks"].items()) {
      if (t.is_number()) out.marks[name] = t.get<double>() - exec;
    }
  }
  out.interactive = at("interactive");
  out.dcl = at("dcl");
  out.load = at("load");
  out.fcp = at("fcp");
  out.rows = at("rows");
  out.drawn = at("drawn");
  out.painted = at("painted");
  out.early = v.value("early", false);
  std::this_thread::sleep_for(3s);
  out.pages = korvane::bench::tree_pages(app.pid());
  if (!out.pages.ok) fail("cannot read frame numbers from /proc/PID/pagemap (needs root)");
  // The bare window has no close request; it ends with the AppProcess.
  if (program.filename() != "bench_bare_window") {
    app.request({{"close", true}}, 10s);
    app.wait_exit(20s);
  }
  return out;
}

// Paired rounds of the app (a synced year, exec to its cards), with
// `--compare` another build of the test program, and the bare window
// (exec to its reply), the order turning each round.
void measure_launch(const Options& o, bool compositing, const std::filesystem::path& synced,
                    const std::vector<std::string>& args, const std::filesystem::path& here) {
  struct Subject {
    std::string name;
    std::filesystem::path program;
    bool app;
    std::vector<Launch> runs;
    std::vector<std::string> args = {};
  };
  std::vector<Subject> subjects = {{"app (synced year)", KORVANE_DESKTOP_APP, true, {}}};
  if (!o.compare.empty()) subjects.push_back({"compared app", o.compare, true, {}});
  if (o.sandboxed_bare) {
    subjects.push_back({"bare, sandboxed", here / "bench_bare_window", false, {}, {"--sandbox"}});
  }
  subjects.push_back({"bare window", here / "bench_bare_window", false, {}});
  const std::string app_js = std::string(PageDriver::helpers()) + korvane::bench::kProbeHelpers +
                             korvane::bench::kCardsProbe;
  const std::string bare_js =
      std::string(korvane::bench::kProbeHelpers) + korvane::bench::kBareProbe;
  for (int r = 0; r < o.runs; ++r) {
    for (size_t k = 0; k < subjects.size(); ++k) {
      Subject& s = subjects[(k + static_cast<size_t>(r)) % subjects.size()];
      TempDir home;
      if (s.app) copy_home(synced, home.path());
      s.runs.push_back(launch_once(s.program, s.app ? args : s.args, home.path(),
                                   s.app ? app_js : bare_js, compositing));
    }
  }
  const Subject& bare = subjects.back();
  const auto column = [](const Subject& s, double Launch::*field) {
    std::vector<double> out;
    for (const auto& l : s.runs) out.push_back(l.*field);
    return out;
  };
  const auto ratios = [&](const Subject& s, double Launch::*field) {
    std::vector<double> out;
    for (size_t i = 0; i < s.runs.size(); ++i)
      out.push_back(s.runs[i].*field / bare.runs[i].*field);
    return out;
  };
  const auto pages = [](const Subject& s, long TreePages::*field) {
    std::vector<double> out;
    for (const auto& l : s.runs) out.push_back(mib(l.pages.*field));
    return out;
  };
  const auto header = [&](const char* what) {
    std::printf("  %-34s", what);
    for (const auto& s : subjects) std::printf(" %-20s", s.name.c_str());
    for (size_t i = 0; i + 1 < subjects.size(); ++i) {
      std::printf(" %-17s", fmt::format("ratio {}", i + 1).c_str());
    }
    std::printf("\n");
  };
  const auto row = [&](const char* what, double Launch::*field) {
    std::printf("  %-34s", what);
    for (const auto& s : subjects) std::printf(" %-20s", spread(column(s, field)).c_str());
    for (size_t i = 0; i + 1 < subjects.size(); ++i) {
      std::printf(" %-17s", spread(ratios(subjects[i], field), "{:.2f}").c_str());
    }
    std::printf("\n");
  };
  std::printf(
      "\nlaunch, compositing %s: %d rounds, paired (the order turning each round), ms from "
      "exec, median (min-max); ratios to the bare window, paired per round\n",
      compositing ? "on" : "off", o.runs);
  header("");
  row("page loaded (program's event)", &Launch::loaded);
  row("cards' rows in the page / reply", &Launch::rows);
  row("painted (aims: 1.4x rows, 1.5x)", &Launch::painted);
  for (const auto& s : subjects) {
    if (!s.app) continue;
    int early = 0;
    for (const auto& l : s.runs) early += l.early;
    std::printf(
        "  %s, medians: navigation start %.0f, page response end %.0f, DOMContentLoaded end "
        "%.0f (module parsed and run), load end %.0f, first contentful paint %.0f, rows %.0f, "
        "charts %.0f, painted %.0f%s\n",
        s.name.c_str(), median(column(s, &Launch::origin)), median(column(s, &Launch::response)),
        median(column(s, &Launch::dcl)), median(column(s, &Launch::load)),
        median(column(s, &Launch::fcp)), median(column(s, &Launch::rows)),
        median(column(s, &Launch::drawn)), median(column(s, &Launch::painted)),
        early
            ? fmt::format(" ({} of {} rounds had the rows before the probe)", early, s.runs.size())
                  .c_str()
            : "");
    std::map<double, std::string> marks;
    for (const auto& [name, t] : s.runs.front().marks) {
      std::vector<double> times;
      for (const auto& l : s.runs) {
        if (const auto found = l.marks.find(name); found != l.marks.end()) {
          times.push_back(found->second);
        }
      }
      marks[median(times)] = name;
    }
    if (!marks.empty()) {
      std::printf("    the page's own marks, medians:");
      for (const auto& [t, name] : marks) std::printf(" %s %.0f", name.c_str(), t);
      std::printf("\n");
    }
  }
  for (const auto& s : subjects) {
    if (s.app) continue;
    std::printf("  %s, medians: navigation start %.0f, first contentful paint %.0f\n",
                s.name.c_str(), median(column(s, &Launch::origin)),
                median(column(s, &Launch::fcp)));
  }
  std::printf("  memory 3 s after painted, MiB, each physical page of the process tree once:\n");
  std::printf("  %-34s", "whole tree (aim: 1.3x)");
  for (const auto& s : subjects) {
    std::printf(" %-20s", spread(pages(s, &TreePages::total), "{:.1f}").c_str());
  }
  for (size_t i = 0; i + 1 < subjects.size(); ++i) {
    std::vector<double> ratio;
    for (size_t r = 0; r < bare.runs.size(); ++r) {
      ratio.push_back(static_cast<double>(subjects[i].runs[r].pages.total) /
                      bare.runs[r].pages.total);
    }
    std::printf(" %-17s", spread(ratio, "{:.2f}").c_str());
  }
  std::printf("\n");
  for (const auto& [name, field] :
       {std::pair{"program", &TreePages::program}, std::pair{"web process", &TreePages::web},
        std::pair{"network process", &TreePages::network},
        std::pair{"others (sandbox, proxies)", &TreePages::other}}) {
    std::printf("  %-34s", name);
    for (const auto& s : subjects) std::printf(" %-20s", spread(pages(s, field), "{:.1f}").c_str());
    std::printf("\n");
  }
  std::printf("  processes in the tree:");
  for (const auto& s : subjects) {
    std::printf(" %s %d", s.name.c_str(), s.runs.front().pages.processes);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The range picker's calendar while it is open (a closed one may stay in
// the page, hidden).
constexpr const char* kOpenGrid =
    "const openGrid = () => [...document.querySelectorAll('[role=\"grid\"]')].find(visible);";

// One range change through the picker, then the cards' rows.
bool change_range(PageDriver& page, int i) {
  const int from = 1 + i % 14;
  const int to = from + 3 + i % 10;
  auto done = page.run(
      std::string(kOpenGrid) +
      fmt::format(
          "document.querySelector(\"button[aria-label='Date range']\").click();"
          "await until('the calendar', () => openGrid());"
          "await click('{}', '[role=\"grid\"] td:not([data-outside]) button');"
          "await click('{}', '[role=\"grid\"] td:not([data-outside]) button');"
          "document.dispatchEvent(new KeyboardEvent('keydown', {{key: 'Escape', bubbles: true}}));"
          "await until('the closed picker', () => !openGrid(), 20000);"
          "await until('the cards', () => tile('Steps'), 20000);"
          "return true;",
          from, to));
  return done == true;
}

// The picker opened to its calendar and closed again.
bool toggle_popover(PageDriver& page) {
  auto done = page.run(
      std::string(kOpenGrid) +
      "document.querySelector(\"button[aria-label='Date range']\").click();"
      "await until('the calendar', () => openGrid());"
      "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
      "await until('the closed picker', () => !openGrid(), 20000);"
      "return true;");
  return done == true;
}

bool sync_once(PageDriver& page) {
  if (!page.click("Sync now").empty()) return false;
  page.run("await sleep(300); return null;");
  return page.wait_text("Last synced", 120s).empty();
}

// The process tree's pages after a few quiet seconds (a few pressure
// polls), and the page's element count; with an inspector, the same again
// after a full collection, the JavaScript heap WebKit reports, and a heap
// snapshot's live bytes and cells per class.
struct Sample {
  TreePages pages;
  long nodes = 0;
  bool collected = false;
  TreePages pages_after_gc;
  double js_heap_mib = 0;
  double other_mib = 0;
  double live_mib = 0;
  long cells = 0;
  std::map<std::string, long> classes;
};

// Cells per class and live bytes of a heap snapshot (nodes are id, size,
// class, flags).
void read_snapshot(const std::string& data, Sample& out) {
  const auto snapshot = nlohmann::json::parse(data, nullptr, false);
  if (!snapshot.is_object() || !snapshot.contains("nodes")) return;
  const auto& nodes = snapshot["nodes"];
  const auto& names = snapshot["nodeClassNames"];
  double bytes = 0;
  for (size_t i = 0; i + 3 < nodes.size(); i += 4) {
    bytes += nodes[i + 1].get<double>();
    ++out.classes[names[nodes[i + 2].get<size_t>()].get<std::string>()];
    ++out.cells;
  }
  out.live_mib = bytes / (1024.0 * 1024.0);
}

Sample settled_sample(AppProcess& app, PageDriver& page,
                      korvane::bench::InspectorClient* inspector = nullptr) {
  Sample out;
  std::this_thread::sleep_for(3s);
  out.pages = korvane::bench::tree_pages(app.pid());
  auto nodes = page.run("return document.getElementsByTagName('*').length;");
  out.nodes = nodes.is_number() ? nodes.get<long>() : -1;
  if (inspector == nullptr) return out;
  if (auto gc = inspector->call("Heap.gc"); gc.contains("error")) fail("Heap.gc: " + gc.dump());
  std::this_thread::sleep_for(3s);
  out.collected = true;
  out.pages_after_gc = korvane::bench::tree_pages(app.pid());
  inspector->call("Memory.startTracking");
  const auto update = inspector->wait_event("Memory.trackingUpdate", 10s);
  inspector->call("Memory.stopTracking");
  if (update.is_object() && update.contains("event")) {
    for (const auto& c : update["event"]["categories"]) {
      const double size = c.value("size", 0.0) / 1048576.0;
      if (c.value("type", "") == "javascript") out.js_heap_mib = size;
      if (c.value("type", "") == "other") out.other_mib = size;
    }
  }
  auto snapshot = inspector->call("Heap.snapshot");
  if (snapshot.contains("snapshotData")) read_snapshot(snapshot["snapshotData"], out);
  return out;
}

// Memory after render and after use: range changes, picker openings and
// syncs (counted, or for `--minutes`); then get_sleep for 365 days through
// the page beside the sqlite3 shell.
void measure_use(const Options& o, bool compositing, const std::filesystem::path& synced,
                 const std::vector<std::string>& args, bool with_ipc) {
  TempDir home;
  copy_home(synced, home.path());
  auto use_args = args;
  if (o.pressure) use_args.push_back("--memory-pressure");
  const int inspector_port = o.gc ? korvane::testing::free_loopback_port() : 0;
  if (o.gc && inspector_port == 0) fail("no free port");
  const std::string inspector_at = fmt::format("127.0.0.1:{}", inspector_port);
  if (o.gc) {
    use_args.push_back("--inspector");
    use_args.push_back(inspector_at);
  }
  AppProcess app(start_of(KORVANE_DESKTOP_APP, home.path(), use_args, compositing));
  if (!app.wait_event("loaded", 60s)) fail("the program did not load", &app);
  PageDriver page(app, home.path());
  if (page.run(kCardsShown).is_object()) fail("the cards did not render", &app);
  korvane::bench::InspectorClient inspector_client;
  korvane::bench::InspectorClient* inspector = nullptr;
  if (o.gc) {
    if (auto error = inspector_client.connect(inspector_at, 30s); !error.empty()) fail(error, &app);
    inspector = &inspector_client;
  }
  const Sample rendered = settled_sample(app, page, inspector);
  std::vector<Sample> samples = {rendered};
  const auto started = Clock::now();
  const auto use_until = started + std::chrono::duration<double, std::ratio<60>>(o.minutes);
  auto next_sample = Clock::now() + 30s;
  const bool timed = o.minutes > 0;
  const int want_changes =
      o.only.empty() || o.only == "ranges" || o.only == "two-ranges" || o.only == "scripts"
          ? o.changes()
          : 0;
  const int want_popovers = o.only.empty() || o.only == "popover" ? o.popovers() : 0;
  const int want_syncs = o.only.empty() || o.only == "syncs" ? o.syncs() : 0;
  int changes = 0;
  int popovers = 0;
  int syncs = 0;
  int steps = 0;
  const auto more = [&] {
    if (timed) return Clock::now() < use_until;
    return changes < want_changes || popovers < want_popovers || syncs < want_syncs;
  };
  while (more()) {
    // Counted use interleaves the three kinds evenly over the steps.
    const int total = std::max({want_changes, want_popovers, want_syncs});
    const auto due = [&](int want, int done) {
      return timed ? want > 0 : done < want && done * total <= steps * want;
    };
    if (due(want_changes, changes)) {
      if (o.only == "scripts") {
        // The driver's scripts alone: the same calls a range change makes, no clicks.
        if (page.run("document.querySelector(\"button[aria-label='Date range']\");"
                     "await until('the cards', () => tile('Steps'), 20000); return true;") !=
            true) {
          fail("a script failed", &app);
        }
        page.run("await sleep(150); return null;");
        page.run("await sleep(150); return null;");
      } else if (!change_range(page, o.only == "two-ranges" ? changes % 2 : changes)) {
        // "two-ranges": back and forth between two ranges, no new queries.
        fail("a range change failed:\n" + page.text(), &app);
      }
      ++changes;
    }
    if (due(want_popovers, popovers) && (!timed || o.only == "popover" || steps % 5 == 0)) {
      if (!toggle_popover(page)) fail("the popover did not open and close:\n" + page.text(), &app);
      ++popovers;
    }
    if (due(want_syncs, syncs) && (!timed || o.only == "syncs" || steps % 10 == 0)) {
      if (!sync_once(page)) fail("a sync did not finish", &app);
      ++syncs;
    }
    ++steps;
    if (Clock::now() >= next_sample) {
      samples.push_back(settled_sample(app, page, inspector));
      next_sample = Clock::now() + 30s;
    }
  }
  const double used_minutes = ms_since(started) / 60000.0;
  const Sample used = settled_sample(app, page, inspector);

  std::printf(
      "\nmemory under use, compositing %s%s%s: MiB, each physical page of the process "
      "tree once\n",
      compositing ? "on" : "off", o.pressure ? ", under constant memory pressure" : "",
      o.only.empty() ? "" : (", only " + o.only).c_str());
  std::printf(
      "  after render %.1f; after %d range changes, %d picker openings, %d syncs (%.1f "
      "min) %.1f\n",
      mib(rendered.pages.total), changes, popovers, syncs, used_minutes, mib(used.pages.total));
  std::printf(
      "  program %.1f -> %.1f, web %.1f -> %.1f, network %.1f -> %.1f, others %.1f -> "
      "%.1f\n",
      mib(rendered.pages.program), mib(used.pages.program), mib(rendered.pages.web),
      mib(used.pages.web), mib(rendered.pages.network), mib(used.pages.network),
      mib(rendered.pages.other), mib(used.pages.other));
  std::printf("  samples every 30 s, total MiB (web MiB; elements):");
  for (const Sample& s : samples) {
    std::printf(" %.1f (%.1f; %ld)", mib(s.pages.total), mib(s.pages.web), s.nodes);
  }
  std::printf("\n  end / render %.2fx (aim: 1.10x after a collection)\n",
              static_cast<double>(used.pages.total) / rendered.pages.total);
  if (o.gc) {
    std::printf("  after a full collection at both ends: %.1f -> %.1f MiB, %.2fx (aim: 1.10x)\n",
                mib(rendered.pages_after_gc.total), mib(used.pages_after_gc.total),
                static_cast<double>(used.pages_after_gc.total) / rendered.pages_after_gc.total);
    std::printf("after a full collection (Heap.gc, then 3 s), each sample:\n");
    std::printf("  %8s %9s %9s %9s %9s %9s %9s\n", "sample", "web MiB", "after gc", "JS heap",
                "other", "live MiB", "cells");
    for (size_t i = 0; i < samples.size() + 1; ++i) {
      const Sample& s = i < samples.size() ? samples[i] : used;
      std::printf("  %8s %9.1f %9.1f %9.1f %9.1f %9.1f %9ld\n",
                  i == 0                ? "render"
                  : i == samples.size() ? "end"
                                        : std::to_string(i).c_str(),
                  mib(s.pages.web), mib(s.pages_after_gc.web), s.js_heap_mib, s.other_mib,
                  s.live_mib, s.cells);
    }
    std::vector<std::pair<long, std::string>> grown;
    for (const auto& [name, count] : used.classes) {
      const auto before = rendered.classes.find(name);
      const long delta = count - (before == rendered.classes.end() ? 0 : before->second);
      if (delta != 0) grown.emplace_back(delta, name);
    }
    std::sort(grown.begin(), grown.end(), std::greater<>());
    std::printf("  live cells per class, render -> end (most grown first):");
    for (size_t i = 0; i < std::min<size_t>(grown.size(), 12); ++i) {
      const auto before = rendered.classes.find(grown[i].second);
      std::printf("%s %s %ld -> %ld", i == 0 ? "" : ",", grown[i].second.c_str(),
                  before == rendered.classes.end() ? 0 : before->second,
                  used.classes.at(grown[i].second));
    }
    std::printf("\n");
  }
  std::fflush(stdout);
  if (!with_ipc) {
    app.request({{"close", true}}, 10s);
    app.wait_exit(60s);
    return;
  }

  const std::string from = local_day(364);
  const std::string to = local_day(0);
  auto ipc = page.run(fmt::format(
      "const times = []; let n = 0;"
      "for (let i = 0; i < 21; ++i) {{"
      "  const t0 = performance.now();"
      "  const rows = await window.__KORVANE__.invoke('get_sleep', {{start: '{}', end: '{}'}});"
      "  times.push(performance.now() - t0); n = rows.length;"
      "}}"
      "times.sort((a, b) => a - b); return {{ms: times[10], rows: n}};",
      from, to));
  if (!ipc.is_object() || !ipc.contains("ms")) fail("get_sleep failed: " + ipc.dump(), &app);
  app.request({{"close", true}}, 10s);
  app.wait_exit(60s);

  const std::string command = fmt::format(
      "{} -json '{}' \"SELECT * FROM sleep WHERE day BETWEEN '{}' AND '{}' ORDER BY day DESC\"",
      SQLITE3_SHELL, db_of(home.path()).string(), from, to);
  std::vector<double> shell_ms;
  size_t shell_bytes = 0;
  for (int i = 0; i < 21; ++i) {
    const auto start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) fail("cannot run sqlite3");
    char buf[65536];
    size_t n;
    shell_bytes = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) shell_bytes += n;
    if (pclose(pipe) != 0) fail("sqlite3 failed: " + command);
    shell_ms.push_back(ms_since(start));
  }
  std::printf("\nget_sleep, 365 days (median of 21)\n");
  std::printf("  %-44s %10.2f ms (%d rows)\n", "page invoke to parsed rows",
              ipc["ms"].get<double>(), ipc["rows"].get<int>());
  std::printf("  %-44s %10.2f ms (%zu bytes)\n", "sqlite3 shell, same SELECT", median(shell_ms),
              shell_bytes);
  std::printf("  ratio %.2fx (aim: 2x)\n", ipc["ms"].get<double>() / median(shell_ms));
  std::fflush(stdout);
}

// Ten years: the commit of a 3,650-day range to the four cards drawn, and
// a pointer swept across each chart.
void measure_long_range(const Options& o, bool compositing, const std::filesystem::path& synced,
                        const std::vector<std::string>& args) {
  TempDir long_home;
  copy_home(synced, long_home.path());
  if (auto error = korvane::bench::add_history(db_of(long_home.path()), kLongDays);
      !error.empty()) {
    fail("cannot write the ten-year fixture: " + error);
  }
  const std::string commit = std::string(korvane::bench::kProbeHelpers) +
                             fmt::format(fmt::runtime(korvane::bench::kLongRange), kLongDays);
  const std::string sweep =
      std::string(korvane::bench::kProbeHelpers) + korvane::bench::kHoverSweep;
  std::vector<double> rows, drawn, longest, hover_longest, hover_median;
  std::string range;
  long hover_changes = -1;
  const int runs = o.full ? 3 : 1;
  for (int r = 0; r < runs; ++r) {
    TempDir home;
    copy_home(long_home.path(), home.path());
    AppProcess app(start_of(KORVANE_DESKTOP_APP, home.path(), args, compositing));
    if (!app.wait_event("loaded", 60s)) fail("the program did not load", &app);
    PageDriver page(app, home.path());
    if (page.run(kCardsShown).is_object()) fail("the cards did not render", &app);
    auto done = page.run(commit, 120s);
    if (!done.is_object() || !done.contains("drawn")) fail("ten years: " + done.dump(), &app);
    rows.push_back(done["rows"].get<double>());
    drawn.push_back(done["drawn"].get<double>());
    longest.push_back(done["longest"].get<double>());
    range = done.value("range", "");
    const auto swept = page.run(sweep, 60s);
    const auto hover =
        swept.is_string() ? nlohmann::json::parse(swept.get<std::string>(), nullptr, false) : swept;
    if (!hover.is_array()) fail("hover: " + swept.dump(), &app);
    double worst = 0;
    std::vector<double> medians;
    for (const auto& chart : hover) {
      worst = std::max(worst, chart.value("longest", 0.0));
      medians.push_back(chart.value("median", 0.0));
      const long changes = chart.value("changes", 0L);
      hover_changes = hover_changes < 0 ? changes : std::min(hover_changes, changes);
    }
    hover_longest.push_back(worst);
    hover_median.push_back(median(medians));
    app.request({{"close", true}}, 10s);
    app.wait_exit(20s);
  }
  std::printf("\nten years (%d days, %s), compositing %s, %d run%s, ms, median (min-max)\n",
              kLongDays, range.c_str(), compositing ? "on" : "off", runs, runs > 1 ? "s" : "");
  std::printf("  commit to the cards' rows in the page   %s\n", spread(rows).c_str());
  std::printf("  commit to all four cards drawn          %s (aim: 300)\n", spread(drawn).c_str());
  std::printf("  longest frame meanwhile                 %s\n", spread(longest).c_str());
  std::printf(
      "  hover sweep, longest frame over 3 charts %s (aim: 50); median frame %s; "
      "fewest DOM changes on a chart %ld\n",
      spread(hover_longest).c_str(), spread(hover_median, "{:.1f}").c_str(), hover_changes);
  std::fflush(stdout);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    o.pressure = o.pressure || a == "--pressure";
    o.gc = o.gc || a == "--gc";
    o.full = o.full || a == "--full";
    o.sandboxed_bare = o.sandboxed_bare || a == "--sandboxed-bare";
    if (i + 1 >= argc) continue;
    const std::string next = argv[i + 1];
    if (a == "--only") o.only = next;
    if (a == "--compare") o.compare = next;
    if (a == "--runs") o.runs = std::max(1, std::atoi(next.c_str()));
    if (a == "--minutes") o.minutes = std::max(0.1, std::atof(next.c_str()));
    if (a == "--compositing") {
      if (next == "on") o.compositing = {true};
      if (next == "off") o.compositing = {false};
      if (next == "both") o.compositing = {false, true};
    }
    if (a == "--skip") {
      std::istringstream parts(next);
      for (std::string part; std::getline(parts, part, ',');) o.skip.insert(part);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  FakeGarmin fake;
  fake.fill_sample_data(local_day(364), local_day(0), 300);
  TempDir synced;
  make_synced_home(fake, synced.path());
  const auto args = app_args(fake);
  bool ipc = !o.skip.contains("ipc");
  for (const bool compositing : o.compositing) {
    if (!o.skip.contains("launch")) measure_launch(o, compositing, synced.path(), args, here);
    if (!o.skip.contains("ten-years")) measure_long_range(o, compositing, synced.path(), args);
    if (!o.skip.contains("use")) {
      measure_use(o, compositing, synced.path(), args, ipc);
      ipc = false;
    }
  }
  return 0;
}
