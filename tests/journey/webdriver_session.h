// WebDriverSession: Debian's WebKitWebDriver started as a child on a free
// loopback port, with one session whose browser is `browser` (the driver
// starts it with `args` and automates its main view). The calls are the
// few the journey needs: scripts run in the page (their values may hold
// elements), element clicks and key presses as real input events, and
// screenshots of the page. Every call is bounded; failures come back as
// their text.
//
// One thread (the test's) uses a WebDriverSession.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvane::testing {

class WebDriverSession {
 public:
  // Starts the driver and a session; nullptr with `error` set on failure.
  static std::unique_ptr<WebDriverSession> start(const std::filesystem::path& driver,
                                                 const std::filesystem::path& browser,
                                                 const std::vector<std::string>& args,
                                                 std::string& error);
  // Ends the session (if the browser still answers) and the driver.
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  // Runs `script` as an asynchronous script: its last argument is the
  // function that answers. The answer's JSON (elements as WebDriver
  // references), or {"error": text} for a WebDriver error or a timeout.
  nlohmann::json execute_async(const std::string& script, std::chrono::milliseconds timeout);
  // Clicks an element (a reference from a script's answer) the way a
  // pointer does; the error text or "".
  std::string click(const nlohmann::json& element);
  // Presses and releases one key (a WebDriver key code such as "\uE00C");
  // the error text or "".
  std::string press_key(const std::string& key);
  // Saves the page's rendering as PNG; the error text or "".
  std::string screenshot(const std::filesystem::path& png);
  // The driver's own output so far.
  std::string driver_log() const;

 private:
  WebDriverSession() = default;
  nlohmann::json call(const std::string& method, const std::string& path,
                      const nlohmann::json& body, std::chrono::milliseconds timeout);
  static bool is_error(const nlohmann::json& answer);

  pid_t driver_pid_ = -1;
  int port_ = 0;
  std::string session_;
  std::filesystem::path log_;
};

}  // namespace korvane::testing
