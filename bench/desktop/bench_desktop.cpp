// The desktop's start-up time and memory, side by side with a bare
// WebKitGTK window in the same run:
//  - time from exec to the page's first IPC reply: the program is started,
//    its page loads, the page invokes "shell:app_version" (the bare window:
//    one message with reply) and the clock stops when the reply is back;
//  - resident memory (VmRSS) of the program plus its WebKit web process,
//    once the reply is in.
// Needs a display and a session bus:
//   tests/platform/with_keyring.sh xvfb-run -a -s "-noreset -screen 0 1280x800x24"
//     build/bench/desktop/bench_desktop [--runs N]
// The desktop side is the test program (the same `run` and module code as
// libkorvane-desktop.so) with its scripted commands.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_process.h"
#include "fixtures/temp_dir.h"
#include "process_memory.h"

namespace {

using namespace std::chrono_literals;
using korvane::testing::AppProcess;
using korvane::testing::AppStart;

using korvane::bench::tree_rss_kib;

struct Sample {
  double loaded_ms = 0;
  double ms = 0;
  long rss = 0;
};

Sample run_once(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::string& js) {
  korvane::testing::TempDir home;
  const auto start = std::chrono::steady_clock::now();
  AppProcess app(AppStart{
      .home = home.path(), .args = args, .uid_without_home = std::nullopt, .program = program});
  if (!app.wait_event("loaded", 60s)) {
    std::fprintf(stderr, "%s did not load:\n%s\n", program.c_str(), app.output().c_str());
    std::exit(1);
  }
  const auto loaded = std::chrono::steady_clock::now();
  auto reply = app.request({{"js", js}}, 30s);
  const auto stop = std::chrono::steady_clock::now();
  if (!reply.is_object() || !reply.value("ok", false) || reply["value"] != "0.2.1") {
    std::fprintf(stderr, "%s: unexpected reply %s\n", program.c_str(), reply.dump().c_str());
    std::exit(1);
  }
  Sample s;
  s.loaded_ms = std::chrono::duration<double, std::milli>(loaded - start).count();
  s.ms = std::chrono::duration<double, std::milli>(stop - start).count();
  std::this_thread::sleep_for(300ms);
  s.rss = tree_rss_kib(app.pid());
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  struct Subject {
    const char* name;
    std::filesystem::path program;
    std::vector<std::string> args;
    std::string js;
  };
  const Subject subjects[] = {
      {"korvane (test program, same run)",
       KORVANE_DESKTOP_APP,
       {"--control", "--scripted"},
       "return await window.__KORVANE__.invoke('shell:app_version');"},
      {"bare WebKitGTK window", here / "bench_bare_window", {}, ""},
  };
  std::printf("%-36s %14s %14s %14s\n", "program", "page loaded ms", "first reply ms", "RSS MiB");
  double times[2] = {0, 0};
  double rss[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    std::vector<double> loaded;
    std::vector<double> ms;
    std::vector<double> mib;
    for (int r = 0; r < runs; ++r) {
      Sample s = run_once(subjects[i].program, subjects[i].args, subjects[i].js);
      loaded.push_back(s.loaded_ms);
      ms.push_back(s.ms);
      mib.push_back(s.rss / 1024.0);
    }
    times[i] = median(ms);
    rss[i] = median(mib);
    std::printf("%-36s %14.1f %14.1f %14.1f\n", subjects[i].name, median(loaded), times[i], rss[i]);
  }
  std::printf("ratio (korvane / bare): time %.2fx, memory %.2fx (aim: 1.3x)\n", times[0] / times[1],
              rss[0] / rss[1]);
  return 0;
}
