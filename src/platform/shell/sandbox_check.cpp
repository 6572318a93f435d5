#include "platform/shell/sandbox_check.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "db/result.h"

namespace korvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a check's child may take to end (or the proxy to be ready), and
// to end once the proxy is told to.
constexpr auto kStartLimit = 20s;
constexpr auto kEndLimit = 5s;
// The descriptor on which the proxy reports that it listens.
constexpr int kReadyFd = 3;

std::string cannot_start(std::string_view why) {
  return fmt::format("the web view sandbox cannot start: {}", why);
}

// How a child ended: its exit code, or the signal that ended it.
std::string describe_end(const std::string& program, int status) {
  if (WIFEXITED(status))
    return fmt::format("{} ended with exit code {}", program, WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return fmt::format("{} ended by signal {} ({})", program, WTERMSIG(status),
                       g_strsignal(WTERMSIG(status)));
  }
  return fmt::format("{} ended with wait status {}", program, status);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

struct Child {
  GPid pid = 0;
  int err = -1;  // its standard error, non-blocking
};

// Starts `argv` with standard input and output on /dev/null, standard error
// on a pipe and, when `ready` is not -1, `ready` as descriptor kReadyFd;
// every other descriptor stays behind.
Result<Child, std::string> spawn(const std::vector<std::string>& argv, int ready) {
  std::vector<gchar*> args;
  for (const auto& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  const gint source_fds[] = {ready};
  const gint target_fds[] = {kReadyFd};
  const gsize n_fds = ready >= 0 ? 1 : 0;
  const auto flags = static_cast<GSpawnFlags>(
      G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
  Child child;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes_and_fds(nullptr, args.data(), nullptr, flags, nullptr, nullptr, -1,
                                        -1, -1, source_fds, target_fds, n_fds, &child.pid, nullptr,
                                        nullptr, &child.err, &error)) {
    std::string text = error != nullptr ? error->message : "it does not run";
    g_clear_error(&error);
    return text;
  }
  fcntl(child.err, F_SETFL, fcntl(child.err, F_GETFL) | O_NONBLOCK);
  return child;
}

enum class Progress { Ready, Ended, TimedOut };

// Follows a child until `ready` (when not -1) gives its byte (Ready), until
// the child has closed `ready`, or without one its standard error (Ended),
// or until `deadline`; its standard error collects in `err_text`.
Progress follow(const Child& child, int ready, Clock::time_point deadline, std::string& err_text) {
  bool err_open = true;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return Progress::TimedOut;
    pollfd fds[2] = {{err_open ? child.err : -1, POLLIN, 0}, {ready, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      return Progress::Ended;
    }
    if (fds[0].revents != 0) {
      char buf[4096];
      const ssize_t n = read(child.err, buf, sizeof buf);
      if (n > 0) {
        err_text.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        err_open = false;
        if (ready < 0) return Progress::Ended;
      }
    }
    if (ready >= 0 && fds[1].revents != 0) {
      char byte = 0;
      const ssize_t n = read(ready, &byte, 1);
      if (n == 1) return Progress::Ready;
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) return Progress::Ended;
    }
  }
}

// The child's wait status once it has ended; killed when it has not ended
// within `limit`.
int reap(const Child& child, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (done < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      kill(child.pid, SIGKILL);
      while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  g_spawn_close_pid(child.pid);
  return status;
}

// Runs `argv` to its end: none when it ends with exit code 0, else what
// went wrong (its standard error, or how it ended).
std::optional<std::string> run_to_end(const std::vector<std::string>& argv) {
  auto child = spawn(argv, -1);
  if (!child) return child.error();
  std::string err;
  const Progress progress = follow(*child, -1, Clock::now() + kStartLimit, err);
  close(child->err);
  const int status = reap(*child, progress == Progress::TimedOut ? 0s : kEndLimit);
  if (progress == Progress::TimedOut) {
    return fmt::format("{} did not end within {} s", argv[0], kStartLimit.count());
  }
  if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  // bwrap names the cause (no user namespaces, a limit reached).
  const std::string text = trimmed(err);
  return text.empty() ? describe_end(argv[0], status) : text;
}

// Starts the proxy of `argv` and ends it again once it is ready: none then,
// else what went wrong.
std::optional<std::string> start_and_end(const std::vector<std::string>& argv,
                                         const std::string& program) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return fmt::format("no pipe: {}", g_strerror(errno));
  auto child = spawn(argv, ready[1]);
  close(ready[1]);
  if (!child) {
    close(ready[0]);
    return child.error();
  }
  const auto deadline = Clock::now() + kStartLimit;
  std::string err;
  const Progress progress = follow(*child, ready[0], deadline, err);
  // The proxy ends when its ready descriptor's other end closes.
  close(ready[0]);
  if (progress == Progress::Ended) follow(*child, -1, deadline, err);
  close(child->err);
  const int status = reap(*child, progress == Progress::TimedOut ? 0s : kEndLimit);
  if (progress == Progress::Ready) return std::nullopt;
  if (progress == Progress::TimedOut) {
    return fmt::format("it was not ready within {} s", kStartLimit.count());
  }
  const std::string text = trimmed(err);
  return text.empty() ? describe_end(program, status) : text;
}

// The folder of a unix socket address's "path" (WebKit makes it reachable
// in the proxy's sandbox), or none.
std::optional<std::string> socket_folder(std::string_view address) {
  if (!address.starts_with("unix:")) return std::nullopt;
  address.remove_prefix(5);
  while (!address.empty()) {
    const size_t comma = address.find(',');
    const std::string_view pair = address.substr(0, comma);
    if (pair.starts_with("path=")) {
      const auto folder = std::filesystem::path(pair.substr(5)).parent_path();
      if (folder.empty()) return std::nullopt;
      return folder.string();
    }
    if (comma == std::string_view::npos) break;
    address.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

// The proxy as WebKit starts it: under bubblewrap, listening on a socket of
// its own for the session bus, reporting on a descriptor when it listens.
std::optional<std::string> proxy_problem(const SandboxTools& tools, const std::string& bus) {
  const std::string proxy = tools.dbus_proxy.string();
  if (!g_file_test(proxy.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    return cannot_start(fmt::format("the session bus proxy is not installed at {}", proxy));
  }
  GError* error = nullptr;
  gchar* made = g_dir_make_tmp("korvane-bus-XXXXXX", &error);
  if (made == nullptr) {
    std::string text = cannot_start(fmt::format("no folder to try the session bus proxy in: {}",
                                                error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
    return text;
  }
  const std::string folder = made;
  g_free(made);
  const std::string socket = folder + "/bus";
  std::vector<std::string> argv = {tools.bwrap.string(),
                                   "--unshare-user-try",
                                   "--unshare-pid",
                                   "--unshare-ipc",
                                   "--unshare-uts",
                                   "--die-with-parent",
                                   "--ro-bind",
                                   "/",
                                   "/",
                                   "--dev",
                                   "/dev",
                                   "--proc",
                                   "/proc"};
  if (auto bus_folder = socket_folder(bus))
    argv.insert(argv.end(), {"--bind", *bus_folder, *bus_folder});
  argv.insert(argv.end(), {"--bind", folder, folder, "--", proxy, fmt::format("--fd={}", kReadyFd),
                           bus, socket, "--filter"});
  auto problem = start_and_end(argv, fmt::format("{} (under {})", proxy, tools.bwrap.string()));
  g_remove(socket.c_str());
  g_rmdir(folder.c_str());
  if (problem) return cannot_start("the session bus proxy did not start: " + *problem);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> web_sandbox_problem(const SandboxTools& tools,
                                               const std::optional<std::string>& session_bus) {
  const std::string bwrap = tools.bwrap.string();
  if (!g_file_test(bwrap.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    return cannot_start(fmt::format("bubblewrap is not installed at {}", bwrap));
  }
  // The namespaces WebKit asks bubblewrap for.
  if (auto problem = run_to_end({bwrap, "--unshare-user-try", "--unshare-pid", "--unshare-ipc",
                                 "--unshare-uts", "--unshare-net", "--ro-bind", "/", "/", "--dev",
                                 "/dev", "--proc", "/proc", "/bin/true"})) {
    return cannot_start(*problem);
  }
  if (session_bus) return proxy_problem(tools, *session_bus);
  return std::nullopt;
}

bool remove_sandbox_off_switch() {
  if (std::getenv(kSandboxOffSwitch) == nullptr) return false;
  unsetenv(kSandboxOffSwitch);
  return true;
}

}  // namespace korvane::platform
