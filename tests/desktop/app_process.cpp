/*
 * Starts a child program with three pipes: requests to its descriptor 3, answers from its
 * descriptor 4, and stdout and stderr together on the third. Answers and events share one stream
 * of JSON lines, which `next_message` splits; `wait_event` and `request` take the message they
 * want and park the rest in `pending_`. The waiting loops also empty the output pipe, since a
 * child blocked on a full pipe could neither answer nor exit. Once `status_` is set the child has
 * been reaped, and its pid must not be used again.
 */
#include "app_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// dup2 that also works when `fd` already is `target` (it keeps O_CLOEXEC then).
void move_fd(int fd, int target) {
  if (fd == target) {
    // Without this the descriptor would close at execv. The dup2 branch needs no such step, as its
    // copy starts without close-on-exec.
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

// Never negative, because poll takes a negative timeout as "wait forever". Parts of a millisecond
// are cut off, so 0.4 ms left counts as expired.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::filesystem::path desktop_app_path() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "korvane_desktop_app";
}

AppProcess::AppProcess(const AppStart& start) {
  // Writing to a child that has died then fails with an error in `request` instead of killing the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  int requests[2];
  int answers[2];
  int output[2];
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0 ||
      pipe2(output, O_CLOEXEC) != 0) {
    return;
  }
  const std::string program =
      start.program.empty() ? desktop_app_path().string() : start.program.string();
  std::vector<std::string> args = {program};
  if (start.program.empty()) args.push_back("--control");
  args.insert(args.end(), start.args.begin(), start.args.end());
  pid_ = fork();
  if (pid_ == 0) {
    // Move the answer end out of the way first: it may sit on 3.
    const int answer_end = fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
    move_fd(requests[0], 3);
    move_fd(answer_end, 4);
    move_fd(output[1], 1);
    move_fd(output[1], 2);
    if (start.uid_without_home) {
      unsetenv("HOME");
      // The group goes first: once the user id is no longer root, setgid would be refused.
      if (setgid(*start.uid_without_home) != 0 || setuid(*start.uid_without_home) != 0) _exit(126);
    } else {
      setenv("HOME", start.home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (start.home / ".config").c_str(), 1);
      setenv("XDG_DATA_HOME", (start.home / ".local/share").c_str(), 1);
    }
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv failed. `_exit` skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, or `answer_fd_` would never report end of
  // file after the child exits.
  close(requests[0]);
  close(answers[1]);
  close(output[1]);
  request_fd_ = requests[1];
  answer_fd_ = answers[0];
  output_fd_ = output[0];
  // `drain_output` reads until nothing is left, so its last read must fail at once and not block.
  fcntl(output_fd_, F_SETFL, O_NONBLOCK);
}

AppProcess::~AppProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {request_fd_, answer_fd_, output_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void AppProcess::drain_output() {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(output_fd_, buf, sizeof buf);
    if (n <= 0) return;
    output_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<nlohmann::json> AppProcess::next_message(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const size_t newline = answers_.find('\n');
    if (newline != std::string::npos) {
      auto message = nlohmann::json::parse(answers_.substr(0, newline), nullptr, false);
      answers_.erase(0, newline + 1);
      return message;
    }
    pollfd fds[2] = {{answer_fd_, POLLIN, 0}, {output_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, std::min(remaining_ms(deadline), 200));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (fds[1].revents & POLLIN) drain_output();
    // A hangup can arrive with data still in the pipe, so it is read like any input; only a read
    // of 0 bytes ends the stream.
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[65536];
      const ssize_t n = read(answer_fd_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      answers_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (remaining_ms(deadline) == 0) return std::nullopt;
  }
}

bool AppProcess::wait_event(const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The event may have arrived while an earlier call was waiting for something else. A match is
  // removed, so each event satisfies one wait.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->value("event", "") == name) {
      pending_.erase(it);
      return true;
    }
  }
  while (remaining_ms(deadline) > 0) {
    auto message = next_message(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!message) return false;
    if (message->value("event", "") == name) return true;
    pending_.push_back(std::move(*message));
  }
  return false;
}

nlohmann::json AppProcess::request(nlohmann::json request, std::chrono::milliseconds timeout) {
  const int64_t id = next_id_++;
  request["id"] = id;
  const std::string line = request.dump() + "\n";
  if (write(request_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return nullptr;
  }
  const auto deadline = Clock::now() + timeout;
  while (remaining_ms(deadline) > 0) {
    auto message = next_message(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!message) return nullptr;
    // Events carry no id and default to 0, which can't match because ids start at 1.
    if (message->is_object() && message->value("id", int64_t{0}) == id) return *message;
    pending_.push_back(std::move(*message));
  }
  return nullptr;
}

nlohmann::json AppProcess::js(const std::string& js, std::chrono::milliseconds timeout,
                              const std::string& window) {
  auto answer = request({{"js", js}, {"window", window}}, timeout);
  if (!answer.is_object()) return {{"error", "no answer"}};
  if (!answer.value("ok", false)) return {{"error", answer.value("error", "")}};
  return answer["value"];
}

int AppProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  const auto deadline = Clock::now() + timeout;
  while (remaining_ms(deadline) > 0) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by signal maps above 128, as in a shell: SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      drain_output();
      return *status_;
    }
    drain_output();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Remembered so that later calls return -1 at once and the destructor doesn't signal a reaped
  // pid.
  status_ = -1;
  return -1;
}

std::string AppProcess::output() {
  drain_output();
  return output_;
}

}  // namespace korvane::testing
