// A full first sync (365 days, 1,000 activities with laps) against the fake
// Garmin server on loopback, with zero request spacing: our own wall and CPU
// time, per stored day, beside the floor that the 300 ms spacing imposes on
// the daily phase (1,110 requests, 333 s).
//
// The fake server runs in a child process forked before any thread exists,
// so the CPU time measured is this process's alone: the sync run's thread,
// its TLS client, SQLite and the JSON work.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "db/dates.h"
#include "fake_garmin/fake_clock.h"
#include "fake_garmin/fake_garmin.h"
#include "platform/curl_http_client.h"
#include "sync/sync_manager.h"

namespace {

using namespace korvane;
using Json = nlohmann::ordered_json;

constexpr const char* kToday = "2026-03-01";
constexpr int kActivities = 1000;
constexpr int kLapsPerActivity = 5;
constexpr int kDays = 365;
constexpr double kSpacingFloorSeconds = 1110 * 0.300;

// What the parent learns about the child's server. main fills it from the pipe before the
// benchmark starts, and the iterations only read it.
struct Server {
  std::string base_url, ca_file;
  garmin::StoredTokens tokens;
};
Server g_server;

// "YYYY-MM-DD?HH:MM:SS" with `sep` between date and time.
std::string date_time_text(std::chrono::sys_seconds t, char sep) {
  // floor rounds towards the past, so the remainder is a time of day from 00:00:00 to 23:59:59.
  auto day = std::chrono::floor<std::chrono::days>(t);
  std::chrono::hh_mm_ss hms{t - day};
  char text[32];
  // A four-digit year gives 10 + 1 + 8 = 19 characters, which fits the buffer with its terminator.
  std::snprintf(text, sizeof text, "%s%c%02d:%02d:%02d", db::format_day(db::Date(day)).c_str(), sep,
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return text;
}

// The child: serves a year of data and 1,000 activities until the parent
// closes its end of `wait_fd`.
[[noreturn]] void serve(int out_fd, int wait_fd) {
  spdlog::set_level(spdlog::level::off);
  testing::FakeGarmin fake;
  fake.fill_sample_data("2025-03-02", kToday, 0);
  std::vector<Json> list;
  const auto today = std::chrono::sys_days(db::parse_day(kToday).value());
  // The step is 364 * 86400 / 1000 = 31449 s in integer division. Activity 0 starts at 20:00 on
  // 2026-03-01 and activity 999 at 04:54:09 on 2025-03-03, so all of them stay inside the window
  // filled above.
  for (int i = 0; i < kActivities; ++i) {
    // Newest first, spread over the window: about 2.7 a day.
    auto start = std::chrono::sys_seconds(today) + std::chrono::hours(20) -
                 std::chrono::seconds(int64_t{i} * (364 * 86400 / kActivities));
    const std::string local = date_time_text(start, ' ');
    // The laps get a start one hour behind the local text, as for a place at UTC+1.
    const std::string gmt = date_time_text(start - std::chrono::hours(1), 'T');
    // Ids fall as i grows, from 30000001000 down to 30000000001, so the newest activity has the
    // highest id.
    const int64_t id = 30000000000 + kActivities - i;
    list.push_back(testing::sample_activity(id, local, i));
    fake.set_splits(std::to_string(id), testing::sample_splits(id, kLapsPerActivity, gmt));
  }
  fake.set_activities(std::move(list));
  testing::FakeClock clock;
  auto t = fake.issue_tokens(garmin::add_seconds(clock.utc_now(), 7 * 86400).value());
  // One value per line, in the order main reads them back. The expiry goes last, so main can take
  // a missing one as a sign that the child failed.
  std::ostringstream info;
  info << fake.base_url() << "\n"
       << fake.ca_file() << "\n"
       << t.access_token << "\n"
       << t.refresh_token << "\n"
       << t.client_id << "\n"
       << t.expires_at.seconds << "\n";
  std::string text = info.str();
  // A short write counts as a failure. Closing the descriptor afterwards gives the parent the end
  // of file that its read loop waits for.
  if (::write(out_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
  ::close(out_fd);
  char c;
  // Nothing is ever written to this pipe. read blocks until the parent's end closes, which also
  // happens if the parent dies, so the server can't outlive it.
  while (::read(wait_fd, &c, 1) > 0) {
  }
  // _exit runs no destructors or exit handlers and flushes no stdio buffers inherited from the
  // parent.
  _exit(0);
}

// Records when the activities phase began and when the run finished.
class TimingSink final : public sync::EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    // Only the first event of the phase sets the time; later progress events leave it alone.
    if (event == sync::kSyncProgressEvent && !activities_at_ && payload["phase"] == "activities") {
      activities_at_ = std::chrono::steady_clock::now();
    }
    if (event == sync::kSyncFinishedEvent) {
      // Both flags change under the lock before the notification, so a woken waiter sees them
      // together.
      ok_ = payload["ok"] == true;
      finished_ = true;
      cv_.notify_all();
    }
  }
  // True only for a run that finished well within five minutes; a timeout and a failed run both
  // give false. The predicate also covers a run that finished before the wait began.
  bool wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::minutes(5), [&] { return finished_; });
    return finished_ && ok_;
  }
  // Without an activities event the answer is the time of this call.
  std::chrono::steady_clock::time_point activities_at() {
    std::lock_guard lock(mu_);
    return activities_at_.value_or(std::chrono::steady_clock::now());
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> activities_at_;
  bool finished_ = false, ok_ = false;
};

// A token store in memory, one per iteration, so each sync starts from the tokens the child issued
// whatever an earlier one saved.
class Tokens final : public garmin::TokenStore {
 public:
  explicit Tokens(garmin::StoredTokens t) : t_(std::move(t)) {}
  Result<std::optional<garmin::StoredTokens>> load() override { return std::optional(t_); }
  Status save(const garmin::StoredTokens& t) override {
    t_ = t;
    return {};
  }
  Status clear() override { return {}; }

 private:
  garmin::StoredTokens t_;
};

// User plus system time of all threads in this process, needed because the sync works on a thread
// other than the caller's.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// Each iteration syncs into a new database in its own folder, so every run is a first sync. Set-up
// and clean-up happen while the timer is paused. The function also keeps its own totals, because
// the counters need the daily phase apart from the rest.
void BM_FirstSync(benchmark::State& state) {
  double wall_total = 0, cpu_total = 0, daily_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/korvane-sync-bench-XXXXXX";
    if (!mkdtemp(folder)) state.SkipWithError("mkdtemp failed");
    auto time = std::make_shared<testing::FakeTime>();
    // The sync must see the same today as the child's data; another date would ask for days the
    // server was not filled with.
    time->clock->set_today(db::parse_day(kToday).value());
    garmin::GarminSettings settings;
    settings.api_base_url = settings.di_base_url = g_server.base_url;
    settings.ca_bundle_path = g_server.ca_file;
    settings.request_spacing = std::chrono::milliseconds(0);
    // Retries stay possible but cost no pause.
    settings.retry_delays.assign(3, std::chrono::milliseconds(0));
    settings.clock = time->clock;
    settings.sleeper = time->sleeper;
    auto options = garmin::http_client_options(settings);
    auto sink = std::make_shared<TimingSink>();
    sync::SyncServices services;
    services.db = std::make_shared<db::Db>(std::string(folder) + "/garmin.db");
    services.tokens = std::make_shared<Tokens>(g_server.tokens);
    services.auth = std::make_shared<garmin::DiAuthClient>(
        settings.di_base_url, std::make_shared<platform::CurlHttpClient>(options));
    services.api = std::make_shared<garmin::GarminApi>(
        settings, std::make_shared<platform::CurlHttpClient>(options));
    services.session = std::make_shared<garmin::Session>(settings.clock);
    services.events = sink;
    services.clock = time->clock;
    services.sleeper = time->sleeper;
    auto manager = std::make_unique<sync::SyncManager>(services);
    state.ResumeTiming();

    // The wall clock is read first here and last below, so the CPU interval lies inside the wall
    // interval.
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    if (!manager->start()) state.SkipWithError("start failed");
    if (!sink->wait()) state.SkipWithError("the sync failed");
    // The finished event can arrive before the run has fully ended; waiting here counts its
    // remaining work in both times.
    manager->cancel_and_wait();
    const double cpu = cpu_seconds() - cpu0;
    const auto wall1 = std::chrono::steady_clock::now();

    state.PauseTiming();
    wall_total += std::chrono::duration<double>(wall1 - wall0).count();
    daily_total += std::chrono::duration<double>(sink->activities_at() - wall0).count();
    cpu_total += cpu;
    manager.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  // The counters are means per iteration. A mean wall time of 3.65 s gives 3.65 / 365 * 1000 = 10
  // ms per day.
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ms_per_day"] = wall_total / n / kDays * 1e3;
  state.counters["cpu_ms_per_day"] = cpu_total / n / kDays * 1e3;
  state.counters["daily_phase_s"] = daily_total / n;
  // A daily phase of 3.33 s shows as 1. The next counter sets the whole sync, activities included,
  // against the same daily floor.
  state.counters["daily_pct_of_333s"] = daily_total / n / kSpacingFloorSeconds * 100;
  state.counters["full_sync_pct_of_333s"] = wall_total / n / kSpacingFloorSeconds * 100;
}
// The work happens off the benchmark's thread, so real time and the CPU time of the whole process
// are the figures that mean something here.
BENCHMARK(BM_FirstSync)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // info carries the server's details from child to parent. hold carries no data: its closing
  // tells the child to stop.
  int info[2], hold[2];
  if (::pipe(info) != 0 || ::pipe(hold) != 0) return 1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(info[0]);
    ::close(hold[1]);
    // Never returns, so the child doesn't reach the benchmark code below.
    serve(info[1], hold[0]);
  }
  ::close(info[1]);
  ::close(hold[0]);
  std::string text;
  char buf[4096];
  // Reads until end of file, which comes only once every write end is closed, hence the parent's
  // own close above.
  for (ssize_t n; (n = ::read(info[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  std::istringstream lines(text);
  std::string expires;
  std::getline(lines, g_server.base_url);
  std::getline(lines, g_server.ca_file);
  std::getline(lines, g_server.tokens.access_token);
  std::getline(lines, g_server.tokens.refresh_token);
  std::getline(lines, g_server.tokens.client_id);
  std::getline(lines, expires);
  // Empty when the child ended before it sent all its lines.
  if (expires.empty()) return 1;
  g_server.tokens.expires_at = {std::stoll(expires), 0};

  spdlog::set_level(spdlog::level::warn);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The server has to last until the benchmarks are over. Closing hold[1] then ends the child's
  // read loop, and only after that can waitpid return; the other order would block for ever.
  benchmark::Shutdown();
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
  std::printf("spacing floor of the daily phase: 1,110 requests x 300 ms = %.0f s\n",
              kSpacingFloorSeconds);
  return 0;
}
