// The desktop with data, side by side with a bare WebKitGTK window in the
// same run:
//  - launch to the main screen showing data: from exec of the test program
//    on a signed-in home with a synced year (365 days, 300 activities) to
//    the moment the four cards have rendered their rows, next to the bare
//    window's exec to its first reply;
//  - memory (VmRSS) of the program plus its WebKit web and network
//    processes once the cards have rendered, and after repeated range
//    changes and syncs against the fake Garmin server (`--minutes`, default
//    3: a scaled-down stand-in for an hour of use; `--only ranges` or
//    `--only syncs` keeps one kind of use, `--only two-ranges` switches
//    between two ranges only, `--only scripts` runs the
//    driver's scripts without clicking, `--only popover` opens and closes
//    the range picker without picking); with `--pressure` the web
//    processes run with a memory limit they are always past (WebKit's
//    memory pressure settings: it should collect garbage and drop caches
//    each second); each sample comes with the page's element count;
//    with `--gc` the test program serves the Web Inspector protocol
//    (`--inspector`) and each sample is followed by a full collection
//    (Heap.gc), the web process's RSS 3 s later, the JavaScript heap and
//    the rest of the process as WebKit's Memory domain counts them
//    ("other"), a heap snapshot's live bytes and cells, and at the end
//    the classes whose live cells grew;
//  - `get_sleep` for 365 days from the page's invoke to the parsed rows,
//    next to the sqlite3 shell running the same SELECT on the same file.
// Needs a display and a session bus with a Secret Service:
//   tests/platform/with_keyring.sh xvfb-run -a -s "-screen 0 1280x800x24"
//     build/bench/desktop/bench_desktop_data [--runs N] [--minutes M]
//       [--only ranges|two-ranges|syncs|scripts|popover] [--pressure] [--gc]
//
// Web process, MiB, 2 minutes (WebKitGTK 2.50.6, Xvfb, `--runs 1 --gc`):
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
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_process.h"
#include "fake_garmin/fake_garmin.h"
#include "fixtures/free_port.h"
#include "fixtures/temp_dir.h"
#include "garmin/token_store.h"
#include "inspector_client.h"
#include "journey/page_driver.h"
#include "platform/libsecret_backend.h"
#include "process_memory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvane::testing::AppProcess;
using korvane::testing::AppStart;
using korvane::testing::FakeGarmin;
using korvane::testing::PageDriver;
using korvane::testing::TempDir;

constexpr const char* kCardsShown =
    "const t0 = performance.now();"
    "await until('the cards', () => tile('Steps') && tile('Avg sleep score') &&"
    "  tile('Resting HR (latest)') && document.querySelectorAll('table tbody tr').length > 0,"
    "  60000);"
    "return tile('Steps');";

std::string local_day(int days_ago) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days_ago) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
  return out;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& what, AppProcess* app = nullptr) {
  std::fprintf(stderr, "%s\n%s\n", what.c_str(), app ? app->output().c_str() : "");
  std::exit(1);
}

std::vector<std::string> app_args(const FakeGarmin& fake) {
  const auto s = fake.settings();
  return {"--control", "--di",           s.di_base_url,  "--api", s.api_base_url,
          "--ca",      s.ca_bundle_path, "--spacing-ms", "0"};
}

// A signed-in home with a finished first sync, made through the app.
void make_synced_home(FakeGarmin& fake, const std::filesystem::path& home) {
  korvane::garmin::KeychainTokenStore store(
      std::make_shared<korvane::platform::LibsecretBackend>());
  const auto expires = *korvane::garmin::add_seconds(korvane::garmin::system_utc_now(), 86400);
  if (!store.save(fake.issue_tokens(expires))) fail("cannot store the tokens");
  AppProcess app(AppStart{.home = home,
                          .args = app_args(fake),
                          .uid_without_home = std::nullopt,
                          .program = KORVANE_DESKTOP_APP});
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

// Exec to the cards' rows (the app) or to the first reply (the bare window).
double launch_ms(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& home, const std::string& js) {
  const auto start = Clock::now();
  AppProcess app(
      AppStart{.home = home, .args = args, .uid_without_home = std::nullopt, .program = program});
  if (!app.wait_event("loaded", 60s)) fail("did not load: " + program.string(), &app);
  auto reply = app.request({{"js", js}}, 60s);
  const double ms = ms_since(start);
  if (!reply.is_object() || !reply.value("ok", false) || reply["value"].is_null()) {
    fail("unexpected reply " + reply.dump(), &app);
  }
  return ms;
}

// One range change through the picker, then the cards' rows.
bool change_range(PageDriver& page, int i) {
  const int from = 1 + i % 14;
  const int to = from + 3 + i % 10;
  auto done = page.run(fmt::format(
      "document.querySelector(\"button[aria-label='Date range']\").click();"
      "await until('the calendar', () => document.querySelector("
      "'[data-radix-popper-content-wrapper] table'));"
      "await click('{}', '[data-radix-popper-content-wrapper] td:not([data-outside]) button');"
      "await click('{}', '[data-radix-popper-content-wrapper] td:not([data-outside]) button');"
      "document.dispatchEvent(new KeyboardEvent('keydown', {{key: 'Escape', bubbles: true}}));"
      "await until('the cards', () => tile('Steps'), 20000);"
      "return true;",
      from, to));
  return done == true;
}

// The picker opened to its calendar and closed again.
bool toggle_popover(PageDriver& page) {
  auto done = page.run(
      "document.querySelector(\"button[aria-label='Date range']\").click();"
      "await until('the calendar', () => document.querySelector("
      "'[data-radix-popper-content-wrapper] table'));"
      "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
      "await until('the closed picker', () => !document.querySelector("
      "'[data-radix-popper-content-wrapper]'), 20000);"
      "return true;");
  return done == true;
}

// Resident memory after a few quiet seconds (a few pressure polls), and
// the page's element count; with an inspector, the same again after a full
// collection, the JavaScript heap WebKit reports, and a heap snapshot's
// live bytes and cells per class.
struct Sample {
  korvane::bench::TreeRss rss;
  long nodes = 0;
  bool collected = false;
  korvane::bench::TreeRss rss_after_gc;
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
  out.rss = korvane::bench::tree_rss_parts(app.pid());
  auto nodes = page.run("return document.getElementsByTagName('*').length;");
  out.nodes = nodes.is_number() ? nodes.get<long>() : -1;
  if (inspector == nullptr) return out;
  if (auto gc = inspector->call("Heap.gc"); gc.contains("error")) fail("Heap.gc: " + gc.dump());
  std::this_thread::sleep_for(3s);
  out.collected = true;
  out.rss_after_gc = korvane::bench::tree_rss_parts(app.pid());
  inspector->call("Memory.startTracking");
  const auto update = inspector->wait_event("Memory.trackingUpdate", 10s);
  inspector->call("Memory.stopTracking");
  if (update.is_object() && update.contains("event")) {
    for (const auto& c : update["event"]["categories"]) {
      const double mib = c.value("size", 0.0) / 1048576.0;
      if (c.value("type", "") == "javascript") out.js_heap_mib = mib;
      if (c.value("type", "") == "other") out.other_mib = mib;
    }
  }
  auto snapshot = inspector->call("Heap.snapshot");
  if (snapshot.contains("snapshotData")) read_snapshot(snapshot["snapshotData"], out);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  double minutes = 3;
  std::string only;
  bool pressure = false;
  bool gc = false;
  for (int i = 1; i < argc; ++i) {
    pressure = pressure || std::string(argv[i]) == "--pressure";
    gc = gc || std::string(argv[i]) == "--gc";
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--minutes") minutes = std::max(0.1, std::atof(argv[i + 1]));
  }
  const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  FakeGarmin fake;
  fake.fill_sample_data(local_day(364), local_day(0), 300);
  TempDir synced;
  make_synced_home(fake, synced.path());
  const auto args = app_args(fake);

  // Launch to the main screen showing data, beside the bare window.
  std::vector<double> app_ms;
  std::vector<double> bare_ms;
  for (int r = 0; r < runs; ++r) {
    TempDir home;
    copy_home(synced.path(), home.path());
    app_ms.push_back(launch_ms(KORVANE_DESKTOP_APP, args, home.path(),
                               std::string(korvane::testing::PageDriver::helpers()) + kCardsShown));
    TempDir bare_home;
    bare_ms.push_back(launch_ms(here / "bench_bare_window", {}, bare_home.path(), ""));
  }
  const double launch_app = median(app_ms);
  const double launch_bare = median(bare_ms);

  // Memory after render and after repeated range changes and syncs; then
  // get_sleep for 365 days through the page.
  TempDir home;
  copy_home(synced.path(), home.path());
  auto use_args = args;
  if (pressure) use_args.push_back("--memory-pressure");
  const int inspector_port = gc ? korvane::testing::free_loopback_port() : 0;
  if (gc && inspector_port == 0) fail("no free port");
  const std::string inspector_at = fmt::format("127.0.0.1:{}", inspector_port);
  if (gc) {
    use_args.push_back("--inspector");
    use_args.push_back(inspector_at);
  }
  AppProcess app(AppStart{.home = home.path(),
                          .args = use_args,
                          .uid_without_home = std::nullopt,
                          .program = KORVANE_DESKTOP_APP});
  if (!app.wait_event("loaded", 60s)) fail("the program did not load", &app);
  PageDriver page(app, home.path());
  if (page.run(kCardsShown).is_object()) fail("the cards did not render", &app);
  korvane::bench::InspectorClient inspector_client;
  korvane::bench::InspectorClient* inspector = nullptr;
  if (gc) {
    if (auto error = inspector_client.connect(inspector_at, 30s); !error.empty()) fail(error, &app);
    inspector = &inspector_client;
  }
  const Sample rendered = settled_sample(app, page, inspector);
  const double rendered_mib = rendered.rss.total() / 1024.0;
  std::vector<Sample> samples = {rendered};
  const auto use_until = Clock::now() + std::chrono::duration<double, std::ratio<60>>(minutes);
  auto next_sample = Clock::now() + 30s;
  int changes = 0;
  int syncs = 0;
  int steps = 0;
  while (Clock::now() < use_until) {
    if (only == "scripts") {
      // The driver's scripts alone: the same calls a range change makes, no clicks.
      if (page.run("document.querySelector(\"button[aria-label='Date range']\");"
                   "await until('the cards', () => tile('Steps'), 20000); return true;") != true) {
        fail("a script failed", &app);
      }
      page.run("await sleep(150); return null;");
      page.run("await sleep(150); return null;");
      ++changes;
    } else if (only == "popover") {
      // The picker opened and closed, no range change.
      if (!toggle_popover(page)) fail("the popover did not open and close:\n" + page.text(), &app);
      ++changes;
    } else if (only != "syncs") {
      // "two-ranges": back and forth between two ranges, no new queries.
      if (!change_range(page, only == "two-ranges" ? changes % 2 : changes))
        fail("a range change failed:\n" + page.text(), &app);
      ++changes;
    }
    ++steps;
    if (only == "syncs" || (only.empty() && steps % 10 == 0)) {
      if (!page.click("Sync now").empty()) fail("no Sync now button", &app);
      page.run("await sleep(300); return null;");
      if (!page.wait_text("Last synced", 120s).empty()) fail("a sync did not finish", &app);
      ++syncs;
    }
    if (Clock::now() >= next_sample) {
      samples.push_back(settled_sample(app, page, inspector));
      next_sample = Clock::now() + 30s;
    }
  }
  const Sample used = settled_sample(app, page, inspector);
  const double used_mib = used.rss.total() / 1024.0;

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

  const auto db = home.path() / ".local/share/app.korvane.desktop/garmin.db";
  const std::string command = fmt::format(
      "{} -json '{}' \"SELECT * FROM sleep WHERE day BETWEEN '{}' AND '{}' ORDER BY day DESC\"",
      SQLITE3_SHELL, db.string(), from, to);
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

  std::printf("launch to the cards' rows (median of %d)\n", runs);
  std::printf("  %-44s %10.1f ms\n", "korvane (test program, synced year)", launch_app);
  std::printf("  %-44s %10.1f ms\n", "bare WebKitGTK window (exec to first reply)", launch_bare);
  std::printf("  ratio %.2fx (aim: 1.5x)\n", launch_app / launch_bare);
  std::printf("memory: program + web + network processes%s%s\n",
              pressure ? ", under constant memory pressure" : "",
              only.empty() ? "" : (" (only " + only + ")").c_str());
  std::printf(
      "  after render %.1f MiB; after %.1f min of use (%d range changes, %d syncs) %.1f MiB\n",
      rendered_mib, minutes, changes, syncs, used_mib);
  std::printf("  program %.1f -> %.1f, web %.1f -> %.1f, network %.1f -> %.1f MiB\n",
              rendered.rss.program / 1024.0, used.rss.program / 1024.0, rendered.rss.web / 1024.0,
              used.rss.web / 1024.0, rendered.rss.network / 1024.0, used.rss.network / 1024.0);
  std::printf("  samples every 30 s, total MiB (web MiB; elements):");
  for (const Sample& s : samples) {
    std::printf(" %.1f (%.1f; %ld)", s.rss.total() / 1024.0, s.rss.web / 1024.0, s.nodes);
  }
  std::printf("\n  ratio %.2fx (aim: no growth beyond noise)\n", used_mib / rendered_mib);
  if (gc) {
    std::printf("after a full collection (Heap.gc, then 3 s), each sample:\n");
    std::printf("  %8s %9s %9s %9s %9s %9s %9s\n", "sample", "web MiB", "after gc", "JS heap",
                "other", "live MiB", "cells");
    for (size_t i = 0; i < samples.size() + 1; ++i) {
      const Sample& s = i < samples.size() ? samples[i] : used;
      std::printf("  %8s %9.1f %9.1f %9.1f %9.1f %9.1f %9ld\n",
                  i == 0                ? "render"
                  : i == samples.size() ? "end"
                                        : std::to_string(i).c_str(),
                  s.rss.web / 1024.0, s.rss_after_gc.web / 1024.0, s.js_heap_mib, s.other_mib,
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
  std::printf("get_sleep, 365 days (median of 21)\n");
  std::printf("  %-44s %10.2f ms (%d rows)\n", "page invoke to parsed rows",
              ipc["ms"].get<double>(), ipc["rows"].get<int>());
  std::printf("  %-44s %10.2f ms (%zu bytes)\n", "sqlite3 shell, same SELECT", median(shell_ms),
              shell_bytes);
  std::printf("  ratio %.2fx (aim: 2x)\n", ipc["ms"].get<double>() / median(shell_ms));
  return 0;
}
