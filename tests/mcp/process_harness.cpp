/*
 * Starts the binary with its three standard streams on pipes and drives both directions from one
 * thread through a single poll step. Input is queued and sent as the child's stdin accepts it,
 * while the same step collects stdout and stderr, so a full pipe cannot leave parent and child
 * waiting for each other. Stdout goes into two buffers: one that line reads consume and one that
 * is returned whole at the end. Finishing sends the queued rest, closes stdin and reads until the
 * child has exited and both output pipes are at their end, or kills it at the deadline.
 */
#include "process_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace korvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Close-on-exec keeps the parent's ends out of the child, while the dup2 copies on 0, 1 and 2 stay
// open there. A child that inherited the write end of its own stdin would never see the end of
// input.
void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// The -1 left behind marks the stream as closed for the loops below and makes a second call
// harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string korvane_binary() { return KORVANE_BINARY; }

std::vector<std::string> ProcessResult::lines() const {
  std::vector<std::string> out_lines;
  size_t start = 0;
  // "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a", because start then equals the size and
  // the loop ends.
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) {
      out_lines.push_back(out.substr(start));
      break;
    }
    out_lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return out_lines;
}

Child::Child(const RunOptions& options) {
  // Writing to a child that has exited must be an error here, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::string binary = korvane_binary();
  std::vector<std::string> argv_text = {binary};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  // The pointers lead into argv_text, which must be complete before this point: growing it later
  // could move the strings.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + options.home.string();
  char* envp[] = {home.data(), nullptr};

  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  // Without O_NONBLOCK, a write larger than the free space in the pipe would block and leave the
  // child's output unread.
  fcntl(in_, F_SETFL, O_NONBLOCK);
  fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
  if (options.stdout_closed) close_stdout();
}

Child::~Child() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Does one round only: at most one read per output stream and one write, so callers loop until
// their own condition holds.
void Child::pump(std::chrono::milliseconds wait, bool with_pending_input) {
  pollfd fds[3];
  int n = 0;
  int out_index = -1, err_index = -1, in_index = -1;
  if (out_ >= 0) fds[out_index = n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[err_index = n++] = {err_, POLLIN, 0};
  if (with_pending_input && in_ >= 0 && !pending_input_.empty()) {
    fds[in_index = n++] = {in_, POLLOUT, 0};
  }
  if (n == 0) {
    // With both outputs closed there is nothing to poll; the sleep keeps finish from spinning
    // while it waits for the exit.
    std::this_thread::sleep_for(wait);
    return;
  }
  if (::poll(fds, n, static_cast<int>(wait.count())) <= 0) return;
  char buffer[65536];
  auto drain = [&](int index, int& fd, std::string& sink, std::string* lines) {
    // A hangup must lead to a read as well: its result of 0 is what closes the descriptor and
    // marks the end of the stream.
    if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      sink.append(buffer, static_cast<size_t>(got));
      if (lines) lines->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      close_fd(fd);
    }
  };
  drain(out_index, out_, all_out_, &out_buffer_);
  drain(err_index, err_, all_err_, nullptr);
  if (in_index >= 0 && (fds[in_index].revents & (POLLOUT | POLLERR | POLLHUP))) {
    ssize_t put = ::write(in_, pending_input_.data(), pending_input_.size());
    if (put > 0) {
      pending_input_.erase(0, static_cast<size_t>(put));
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      pending_input_.clear();  // the child closed its stdin
    }
  }
}

// Returns once the pipe has taken everything, or after ten seconds with the rest still queued for
// later pump calls. No line feed is added.
void Child::write(std::string_view bytes) {
  pending_input_.append(bytes);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!pending_input_.empty() && in_ >= 0 && Clock::now() < deadline) {
    pump(std::chrono::milliseconds(50), true);
  }
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    // The buffer is searched before the deadline is checked, so a line that has already arrived is
    // returned even with a zero timeout.
    size_t end = out_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_buffer_.substr(0, end);
      out_buffer_.erase(0, end + 1);
      return line;
    }
    if (out_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pump(std::chrono::milliseconds(20), true);
  }
}

void Child::close_stdin() {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!pending_input_.empty() && in_ >= 0 && Clock::now() < deadline) {
    pump(std::chrono::milliseconds(50), true);
  }
  close_fd(in_);
}

void Child::close_stdout() { close_fd(out_); }

ProcessResult Child::finish(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  ProcessResult result;
  // Feed the rest of the input while reading, then close stdin.
  while (!pending_input_.empty() && in_ >= 0 && Clock::now() < deadline) {
    pump(std::chrono::milliseconds(20), true);
  }
  close_fd(in_);
  int status = 0;
  bool exited = false;
  while (Clock::now() < deadline) {
    pump(std::chrono::milliseconds(5), false);
    if (!exited) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited = true;
        pid_ = -1;
      }
    }
    // The exit alone is not enough, since output may still sit in the pipes; both must have
    // reached their end.
    if (exited && out_ < 0 && err_ < 0) break;
  }
  if (!exited) {
    result.timed_out = true;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  // Includes the lines that read_line has already handed out.
  result.out = all_out_;
  result.err = all_err_;
  return result;
}

ProcessResult run_korvane(std::string_view input, const RunOptions& options) {
  Child child(options);
  child.write(input);
  return child.finish(options.timeout);
}

}  // namespace korvane::testing
