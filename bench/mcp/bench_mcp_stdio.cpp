// Start-to-answer of `korvane --mcp-stdio` for `tools/call get_sleep`, side
// by side with the sqlite3 shell running the same SELECT on the same file,
// and the peak memory of the MCP process, over two fixtures: one year of
// days, and ten years of days with 20,000 activities.
//
//   bench_mcp_stdio [--runs N] [--binary PATH]
//
// --binary runs another build of korvane (for comparing link options).
// Each run starts a fresh process (as an MCP client does), writes initialize,
// notifications/initialized and the tool call at once, and stops the clock
// when the answer line arrives. The shell prints the rows as JSON and the
// clock stops at the end of its output.
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/dates.h"
#include "db/open.h"
#include "db/sync_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSleepSelect =
    "SELECT day, start, \"end\", total_sleep, deep_sleep, light_sleep, rem_sleep, awake, "
    "avg_spo2, avg_rr, avg_stress, score, qualifier FROM sleep WHERE 1 = 1 ORDER BY day DESC";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_mcp_stdio: %s\n", what.c_str());
  std::exit(1);
}

void check(const korvane::Status& s, const char* what) {
  if (!s) die(std::string(what) + ": " + s.error().display());
}

// `days` days of the four day tables and `activities` activities (one lap
// each), each row with a raw_json of a realistic size, at the application's
// path under `home`.
std::filesystem::path make_db(const std::filesystem::path& home, int days, int activities) {
  using namespace korvane;
  std::filesystem::path path = home / ".local/share/app.korvane.desktop/garmin.db";
  auto c = db::open_read_write(path);
  if (!c) die(c.error().display());
  check(c->exec("BEGIN"), "begin");
  std::string padding(1500, 'x');
  db::Date first = std::chrono::year(2016) / std::chrono::January / std::chrono::day(1);
  db::Date day = first;
  for (int i = 0; i < days; ++i) {
    std::string d = db::format_day(day);
    std::string raw = fmt::format(R"({{"calendarDate":"{}","pad":"{}"}})", d, padding);
    check(db::upsert(*c, db::kSleepTable,
                     {d, d + "T22:41:00", d + "T06:52:00", std::string("07:31:00"),
                      std::string("01:22:00"), std::string("04:05:00"), std::string("01:49:00"),
                      std::string("00:15:00"), 95.0, 14.2, 21.5, int64_t{70 + i % 25},
                      std::string("GOOD"), raw}),
          "sleep");
    check(db::upsert(*c, db::kRestingHrTable, {d, 50.0 + i % 7, raw}), "resting_hr");
    check(db::upsert(*c, db::kHrvTable,
                     {d, int64_t{60}, int64_t{55 + i % 9}, int64_t{90}, int64_t{48}, int64_t{70},
                      std::string("BALANCED"), raw}),
          "hrv");
    std::vector<db::SqlValue> summary(db::kDailySummaryTable.columns.size(), std::monostate{});
    summary.front() = d;
    summary.back() = raw;
    check(db::upsert(*c, db::kDailySummaryTable, summary), "daily_summary");
    day = std::chrono::sys_days(day) + std::chrono::days(1);
  }
  for (int i = 0; i < activities; ++i) {
    // Two a day, newest last, from the first day on.
    std::string d = db::format_day(std::chrono::sys_days(first) + std::chrono::days(i / 2));
    std::string start = d + (i % 2 ? "T17:30:00Z" : "T06:30:00Z");
    std::string id = std::to_string(20000000000 + i);
    std::string raw = fmt::format(R"({{"activityId":{},"pad":"{}"}})", id, padding);
    std::vector<db::SqlValue> row(db::kActivitiesTable.columns.size(), std::monostate{});
    row[0] = id;
    row[1] = std::string("Morning Run");
    row.back() = raw;
    for (size_t k = 0; k < db::kActivitiesTable.columns.size(); ++k) {
      std::string_view name = db::kActivitiesTable.columns[k];
      if (name == "start_time") row[k] = start;
      if (name == "sport") row[k] = std::string("running");
      if (name == "elapsed_time") row[k] = std::string("00:45:00");
      if (name == "distance") row[k] = 8.2;
    }
    check(db::upsert(*c, db::kActivitiesTable, row), "activities");
    auto lap = c->prepare(
        "INSERT INTO activity_laps (activity_id, lap, start_time, elapsed_time, distance, "
        "raw_json) VALUES (?1, 1, ?2, '00:45:00', 8.2, ?3)");
    if (!lap) die(lap.error().display());
    check(lap->bind_all({id, start, raw}), "bind lap");
    if (auto stepped = lap->step(); !stepped) die(stepped.error().display());
  }
  check(c->exec("COMMIT"), "commit");
  return path;
}

struct Child {
  pid_t pid = -1;
  int in = -1;   // our end of its stdin, or -1
  int out = -1;  // our end of its stdout
};

Child spawn(const std::vector<std::string>& args, char** envp, bool with_stdin) {
  int in[2] = {-1, -1}, out[2];
  if ((with_stdin && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (with_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) die(std::string("posix_spawn ") + args[0] + ": " + std::strerror(rc));
  if (with_stdin) {
    ::close(in[0]);
    child.in = in[1];
  }
  ::close(out[1]);
  child.out = out[0];
  return child;
}

// Waits for the child; its user and system CPU time in ms. (Its
// ru_maxrss is no use: a spawned child starts from the parent's figure.)
double reap(const Child& child) {
  int status = 0;
  rusage usage{};
  if (wait4(child.pid, &status, 0, &usage) != child.pid) die("wait4");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a child failed");
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The peak resident set (VmHWM) of a live process, in KiB.
long peak_rss_kib(pid_t pid) {
  std::FILE* f = std::fopen(fmt::format("/proc/{}/status", pid).c_str(), "r");
  if (f == nullptr) die("cannot read /proc/<pid>/status");
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(f);
  if (kib < 0) die("no VmHWM");
  return kib;
}

struct Sample {
  double ms;  // wall time from start to the answer
  double cpu_ms;
  long max_rss_kib = 0;  // the MCP process only
};

Sample run_mcp(const std::string& korvane, char** envp) {
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_sleep","arguments":{}}})"
      "\n";
  auto start = Clock::now();
  Child child = spawn({korvane, "--mcp-stdio"}, envp, true);
  if (::write(child.in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    die("write");
  }
  std::string out;
  char buffer[65536];
  size_t lines = 0;
  while (lines < 2) {
    ssize_t n = ::read(child.out, buffer, sizeof buffer);
    if (n <= 0) die("the MCP process ended before answering");
    for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    out.append(buffer, static_cast<size_t>(n));
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (out.find(R"("id":2,"result":{"content")") == std::string::npos) die("unexpected answer");
  long rss = peak_rss_kib(child.pid);  // still running: its stdin is open
  ::close(child.in);
  ::close(child.out);
  double cpu = reap(child);
  return {ms, cpu, rss};
}

Sample run_shell(const std::string& shell, const std::string& db_path, char** envp) {
  auto start = Clock::now();
  Child child = spawn({shell, "-readonly", "-json", db_path, kSleepSelect}, envp, false);
  char buffer[65536];
  size_t bytes = 0;
  while (true) {
    ssize_t n = ::read(child.out, buffer, sizeof buffer);
    if (n < 0) die("read");
    if (n == 0) break;
    bytes += static_cast<size_t>(n);
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (bytes < 1000) die("the sqlite3 shell printed too little");
  ::close(child.out);
  double cpu = reap(child);
  return {ms, cpu};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figures {
  double mcp_median, shell_median;
};

// Runs both sides `runs` times over a fixture of `days` days and
// `activities` activities and prints their figures.
Figures measure(const std::string& korvane, int runs, int days, int activities) {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
  std::filesystem::path home = pattern;
  std::filesystem::path db_path = make_db(home, days, activities);
  std::string home_env = "HOME=" + home.string();
  char* envp[] = {home_env.data(), nullptr};

  std::vector<double> mcp_ms, shell_ms, mcp_cpu, shell_cpu;
  long mcp_rss = 0;
  run_mcp(korvane, envp);  // warm the page cache and the loader
  run_shell(SQLITE3_SHELL, db_path.string(), envp);
  for (int i = 0; i < runs; ++i) {
    Sample m = run_mcp(korvane, envp);
    Sample s = run_shell(SQLITE3_SHELL, db_path.string(), envp);
    mcp_ms.push_back(m.ms);
    shell_ms.push_back(s.ms);
    mcp_cpu.push_back(m.cpu_ms);
    shell_cpu.push_back(s.cpu_ms);
    mcp_rss = std::max(mcp_rss, m.max_rss_kib);
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);

  double mcp_median = median(mcp_ms), shell_median = median(shell_ms);
  std::printf(
      "get_sleep over %d days (%d activities stored), %d runs each (process start to "
      "answer)\n",
      days, activities, runs);
  auto row = [](const char* name, const std::vector<double>& wall, const std::vector<double>& cpu) {
    std::printf("  %-34s median %7.3f ms   min %7.3f ms   CPU median %7.3f ms\n", name,
                median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu));
  };
  row("korvane --mcp-stdio (tools/call)", mcp_ms, mcp_cpu);
  row("sqlite3 -readonly -json (SELECT)", shell_ms, shell_cpu);
  std::printf("  ratio of medians: %.2fx (aim: under 1.5x)\n", mcp_median / shell_median);
  std::printf("  MCP peak memory (VmHWM): %.2f MiB\n", mcp_rss / 1024.0);
  return {mcp_median, shell_median};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 60;
  std::string korvane = KORVANE_BINARY;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--binary") == 0 && i + 1 < argc) {
      korvane = argv[++i];
    } else {
      die("usage: bench_mcp_stdio [--runs N] [--binary PATH]");
    }
  }
  measure(korvane, runs, 365, 0);
  measure(korvane, runs, 3650, 20000);
  return 0;
}
