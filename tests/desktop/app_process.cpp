/*
 * Starts a program, either by fork and exec with three pipes or through a launcher script with
 * named pipes, and then talks to it in JSON lines. request() and wait_event() both read through
 * next_message(), and a message one of them does not want goes into pending_, which wait_event()
 * searches first. drain_output() gathers the program's output in output_. relay_ is set only in
 * launcher mode and decides how output, exit and cleanup are handled; status_, once set, marks the
 * process as finished.
 */
#include "app_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "fixtures/process_table.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// dup2 that also works when `fd` already is `target` (it keeps O_CLOEXEC then).
void move_fd(int fd, int target) {
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    // The copy dup2 makes has close-on-exec clear, so `target` stays open through execv while the
    // original closes.
    dup2(fd, target);
  }
}

// Never negative, because poll takes a negative timeout as "wait forever". Part milliseconds are
// cut off, so 0.9 ms left counts as 0.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The number a file holds, once it exists (bounded).
std::optional<int> read_number(const std::filesystem::path& file, Clock::time_point deadline) {
  // The file is tried before the clock is checked, so even a deadline already past gets one
  // attempt.
  for (;;) {
    std::ifstream in(file);
    int n = 0;
    if (in >> n) return n;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote added
  // and the word opened again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::filesystem::path desktop_app_path() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "korvane_desktop_app";
}

AppProcess::AppProcess(const AppStart& start) {
  // Without this, writing a request to a program that has exited would kill the test process; now
  // write() fails and request() returns null. The setting holds for the whole process, and an
  // ignored signal stays ignored across exec.
  signal(SIGPIPE, SIG_IGN);
  const std::string program =
      start.program.empty() ? desktop_app_path().string() : start.program.string();
  std::vector<std::string> args = {program};
  if (start.program.empty()) args.push_back("--control");
  args.insert(args.end(), start.args.begin(), start.args.end());
  if (start.start_elsewhere) {
    start_through(start, args);
    return;
  }
  int requests[2];
  int answers[2];
  int output[2];
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0 ||
      pipe2(output, O_CLOEXEC) != 0) {
    return;
  }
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
      // The group goes first: after setuid has given up root, setgid would no longer be allowed.
      if (setgid(*start.uid_without_home) != 0 || setuid(*start.uid_without_home) != 0) _exit(126);
    } else {
      setenv("HOME", start.home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (start.home / ".config").c_str(), 1);
      setenv("XDG_DATA_HOME", (start.home / ".local/share").c_str(), 1);
    }
    if (start.compositing) {
      unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    } else {
      setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    }
    // Set last, so these override the values chosen above.
    for (const auto& [name, value] : start.env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held answers[1] itself, reading answer_fd_
  // would never report the end of the stream after the child exits.
  close(requests[0]);
  close(answers[1]);
  close(output[1]);
  request_fd_ = requests[1];
  answer_fd_ = answers[0];
  output_fd_ = output[0];
  // drain_output() reads until nothing is left, which would block on an empty pipe. The flag
  // belongs to the read end, so the child's writes still block as usual.
  fcntl(output_fd_, F_SETFL, O_NONBLOCK);
}

// The launcher runs the program in the background with the channels on
// named pipes (held open here for reading and writing, so neither side's
// open blocks) and its output appended to a file, records its pid, waits
// for it and records its status.
void AppProcess::start_through(const AppStart& start, const std::vector<std::string>& args) {
  char folder[] = "/tmp/korvane-app-XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  relay_ = folder;
  for (const char* name : {"requests", "answers"}) {
    if (mkfifo((relay_ / name).c_str(), 0600) != 0) return;
  }
  request_fd_ = open((relay_ / "requests").c_str(), O_RDWR | O_CLOEXEC);
  // Since this process also holds the writing side, the program's exit does not show as end of
  // file here; next_message() then ends by its timeout.
  answer_fd_ = open((relay_ / "answers").c_str(), O_RDWR | O_CLOEXEC);
  // A file, not a pipe: nothing here reads between requests, and a full
  // pipe would stop the program at its next log line.
  output_fd_ = open((relay_ / "output").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const auto at = [this](const char* name) { return shell_quote((relay_ / name).string()); };
  // The added variables for the program alone (PATH may be among them).
  std::string command = start.env.empty() ? "" : "/usr/bin/env ";
  // env replaces itself with the program by exec, so the pid the script records is still the
  // program's.
  for (const auto& [name, value] : start.env) command += shell_quote(name + "=" + value) + " ";
  for (const auto& a : args) command += shell_quote(a) + " ";
  const auto launcher = relay_ / "launch";
  {
    // The pid and status are written to a .part file and then renamed, so read_number() cannot see
    // a half-written number. The enclosing block closes the script before it is run, which flushes
    // it; a file still open for writing may also be refused by exec.
    std::ofstream script(launcher);
    script << "#!/bin/sh\n"
           << "export HOME=" << shell_quote(start.home.string())
           << " XDG_CONFIG_HOME=" << shell_quote((start.home / ".config").string())
           << " XDG_DATA_HOME=" << shell_quote((start.home / ".local/share").string())
           << (start.compositing ? "\nunset WEBKIT_DISABLE_COMPOSITING_MODE\n"
                                 : " WEBKIT_DISABLE_COMPOSITING_MODE=1\n")
           << command << "\"$@\" 3<" << at("requests") << " 4>" << at("answers") << " >>"
           << at("output") << " 2>&1 &\n"
           << "echo $! > " << at("pid.part") << " && mv " << at("pid.part") << " " << at("pid")
           << "\n"
           << "wait $!\n"
           << "echo $? > " << at("status.part") << " && mv " << at("status.part") << " "
           << at("status") << "\n";
  }
  chmod(launcher.c_str(), 0700);
  if (!start.start_elsewhere(launcher)) return;
  pid_ = read_number(relay_ / "pid", Clock::now() + std::chrono::seconds(30)).value_or(-1);
}

AppProcess::~AppProcess() {
  // With status_ set the process is already gone and its pid may belong to another one, so no
  // signal is sent.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    // Only a child of this process can be waited for; in launcher mode the script does that.
    if (relay_.empty()) waitpid(pid_, nullptr, 0);
  }
  for (int fd : {request_fd_, answer_fd_, output_fd_}) {
    if (fd >= 0) close(fd);
  }
  if (!relay_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(relay_, ec);
  }
}

int AppProcess::wait_exit_elsewhere(std::chrono::milliseconds timeout) {
  if (const auto status = read_number(relay_ / "status", Clock::now() + timeout)) {
    status_ = *status;
  } else {
    if (pid_ > 0) kill(pid_, SIGKILL);
    status_ = -1;
  }
  drain_output();
  return *status_;
}

void AppProcess::drain_output() {
  char buf[65536];
  for (;;) {
    // An empty pipe gives -1 and the end of a file or closed pipe gives 0; both end the loop. In
    // launcher mode the descriptor's own file offset makes each call go on where the last stopped.
    const ssize_t n = read(output_fd_, buf, sizeof buf);
    if (n <= 0) return;
    output_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<nlohmann::json> AppProcess::next_message(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // A read may bring several lines or part of one, so answers_ keeps the rest: from {"id":1}, a
    // newline and {"ev, the first object is returned and {"ev waits for more bytes.
    const size_t newline = answers_.find('\n');
    if (newline != std::string::npos) {
      auto message = nlohmann::json::parse(answers_.substr(0, newline), nullptr, false);
      answers_.erase(0, newline + 1);
      return message;
    }
    // A file is always readable: it is read in output() instead.
    pollfd fds[2] = {{answer_fd_, POLLIN, 0}, {relay_.empty() ? output_fd_ : -1, POLLIN, 0}};
    const int ready = poll(fds, 2, std::min(remaining_ms(deadline), 200));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    // Done while waiting for an answer, since a program blocked on a full output pipe would never
    // send one. In launcher mode the entry's descriptor is -1, which poll skips.
    if (fds[1].revents & POLLIN) drain_output();
    // A hang-up can come with unread data, so the end is taken from read() returning 0, not from
    // POLLHUP.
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
  // Events that arrived during an earlier request() are found here. Each call uses up one, so two
  // equal events satisfy two calls.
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
    // Ids start at 1, so a message without an id, such as an event, reads as 0 and never matches.
    // A late answer to an earlier request has a different id and is set aside too.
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
  // A child can be reaped only once, so later calls return the stored status.
  if (status_) return *status_;
  if (!relay_.empty()) return wait_exit_elsewhere(timeout);
  const auto deadline = Clock::now() + timeout;
  while (remaining_ms(deadline) > 0) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A death by signal is given the way a shell does: signal 11 becomes 128 + 11 = 139.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      drain_output();
      return *status_;
    }
    // Keeps the output pipe from filling up, which could block the child before it reaches its
    // exit.
    drain_output();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  status_ = -1;
  return -1;
}

std::string AppProcess::output() {
  drain_output();
  return output_;
}

// Counts from the start of all output, not from the call, so waiting for a second occurrence needs
// n = 2. Matches do not overlap: "aa" is seen twice in "aaaa".
bool AppProcess::wait_output(std::string_view text, size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain_output();
    size_t seen = 0;
    for (size_t at = output_.find(text); at != std::string::npos;
         at = output_.find(text, at + text.size()))
      ++seen;
    if (seen >= n) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<pid_t> web_processes_below(pid_t ancestor) {
  const ProcessTable table = read_process_table();
  std::vector<pid_t> out;
  for (const pid_t pid : descendants(table, ancestor)) {
    // Linux keeps only 15 characters of a process name, so the 16-letter "WebKitWebProcess"
    // appears without its last s.
    if (table.at(pid).name.rfind("WebKitWebProces", 0) == 0) out.push_back(pid);
  }
  return out;
}

std::string mount_namespace(pid_t pid) {
  std::error_code ec;
  // Two processes share a mount namespace exactly when these link texts are equal. Any failure to
  // read the link, not just a vanished process, gives the empty string.
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ec);
  return ec ? std::string() : target.string();
}

}  // namespace korvane::testing
