// AppProcess: the desktop test program started as a child with its own
// HOME, driven through its request and answer descriptors (desktop_app.cpp).
// Every wait is bounded. One thread (the test's) uses an AppProcess.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::testing {

struct AppStart {
  std::filesystem::path home;
  std::vector<std::string> args;
  // Run as this user id (with no password entry) and without HOME.
  std::optional<uid_t> uid_without_home;
  // Another program speaking the same protocol (default: the test program).
  std::filesystem::path program = {};
  // Another process starts the program (a WebDriver): called with a script
  // that runs it with these settings, its channels on named pipes and its
  // output in a file (in a folder of its own), and with the arguments the
  // caller adds; false if it could not be started. The program is then no
  // child of this process; the script records its status.
  std::function<bool(const std::filesystem::path& launcher)> start_elsewhere = {};
  // WebKit's accelerated compositing as users get it; off by default
  // (WEBKIT_DISABLE_COMPOSITING_MODE=1), which Xvfb draws most reliably.
  bool compositing = false;
  // Environment variables set for the program, after the ones above.
  std::vector<std::pair<std::string, std::string>> env = {};
};

class AppProcess {
 public:
  explicit AppProcess(const AppStart& start);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Waits for {"event": name}; false on timeout or exit.
  bool wait_event(const std::string& name, std::chrono::milliseconds timeout);
  // Sends a request and waits for its answer (null JSON on timeout).
  nlohmann::json request(nlohmann::json request, std::chrono::milliseconds timeout);
  // Runs `js` as an async function body in the main page (or the page of
  // the window labelled `window`); its value, or the error text as
  // {"error": ...}.
  nlohmann::json js(const std::string& js,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20),
                    const std::string& window = "main");
  // Waits for the exit; its status (-1 on timeout, then the child is killed).
  int wait_exit(std::chrono::milliseconds timeout);
  // Everything the child wrote on stdout and stderr so far (after exit: all).
  std::string output();
  // Waits until the output holds `text` at least `n` times; false when it
  // does not within `timeout`.
  bool wait_output(std::string_view text, size_t n = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
  pid_t pid() const { return pid_; }

 private:
  std::optional<nlohmann::json> next_message(std::chrono::milliseconds timeout);
  void drain_output();
  void start_through(const AppStart& start, const std::vector<std::string>& args);
  int wait_exit_elsewhere(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int request_fd_ = -1;
  int answer_fd_ = -1;
  int output_fd_ = -1;
  std::string answers_;
  std::string output_;
  std::vector<nlohmann::json> pending_;
  int64_t next_id_ = 1;
  std::optional<int> status_;
  // The named pipes' folder when another process started the program.
  std::filesystem::path relay_;
};

// The WebKit web processes below `ancestor` in the process tree (sandboxed
// ones sit under bubblewrap), in pid order.
std::vector<pid_t> web_processes_below(pid_t ancestor);

// The mount namespace of `pid` ("mnt:[...]"), or empty when it is gone.
std::string mount_namespace(pid_t pid);

// The test program's path (next to the test binary).
std::filesystem::path desktop_app_path();

// `s` as one word for sh, in single quotes.
std::string shell_quote(const std::string& s);

}  // namespace korvane::testing
