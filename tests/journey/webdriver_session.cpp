/*
 * Runs a WebDriver server as a child process and talks to it in JSON over loopback HTTP. start
 * forks the driver, polls until it answers, then opens the one session whose id goes into later
 * request paths. Page operations hand a path and body to call, which folds transport, parse and
 * protocol failures into one {"error": text} object that is_error recognises. The destructor ends
 * the session first, then the process.
 */
#include "webdriver_session.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/free_port.h"
#include "garmin/text.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The W3C element reference key.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// WebDriver's standard Base64 through the URL-safe decoder.
std::optional<std::string> decode_base64(std::string text) {
  // Padding goes and the two differing letters are mapped: "YQ==" becomes "YQ" and "ab+/" becomes
  // "ab-_".
  std::erase(text, '=');
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return garmin::base64url_decode(text);
}

}  // namespace

std::unique_ptr<WebDriverSession> WebDriverSession::start(const std::filesystem::path& driver,
                                                          const std::filesystem::path& browser,
                                                          const std::vector<std::string>& args,
                                                          std::string& error) {
  // From here an early return destroys s, and the destructor cleans up whatever stage was reached:
  // an empty session_ or a driver_pid_ below 1 skips that step.
  std::unique_ptr<WebDriverSession> s(new WebDriverSession());
  s->port_ = free_loopback_port();
  if (s->port_ == 0) {
    error = "no free loopback port";
    return nullptr;
  }
  s->log_ = browser.parent_path() / "webdriver.log";
  const std::string port_arg = "--port=" + std::to_string(s->port_);
  s->driver_pid_ = fork();
  if (s->driver_pid_ == 0) {
    // O_APPEND keeps what earlier drivers logged beside the same browser. If the open fails, the
    // child goes on with its inherited output.
    const int log = open(s->log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execl(driver.c_str(), driver.c_str(), port_arg.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent, which notices the failure when polling runs out.
    _exit(127);
  }
  if (s->driver_pid_ < 0) {
    error = "could not start " + driver.string();
    return nullptr;
  }
  // The driver answers its status once it listens.
  const auto deadline = Clock::now() + 20s;
  bool ready = false;
  while (!ready && Clock::now() < deadline) {
    // A refused connection is an error answer too, so polling goes on. The deadline is checked
    // between tries, so the last one may run past it.
    ready = !is_error(s->call("GET", "/status", nullptr, 2s));
    if (!ready) std::this_thread::sleep_for(50ms);
  }
  if (!ready) {
    error = "the driver did not answer: " + s->driver_log();
    return nullptr;
  }
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", browser.string()}, {"args", args}}}}}}}};
  auto created = s->call("POST", "/session", capabilities, 90s);
  if (is_error(created) || !created["value"].contains("sessionId")) {
    error = "no session: " + created.dump() + "\n" + s->driver_log();
    return nullptr;
  }
  s->session_ = created["value"]["sessionId"];
  return s;
}

WebDriverSession::~WebDriverSession() {
  // The driver must still be running to take this request, so it comes before SIGTERM.
  if (!session_.empty()) (void)call("DELETE", "/session/" + session_, nullptr, 5s);
  if (driver_pid_ > 0) {
    kill(driver_pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      // A hundred tries 20 ms apart give the driver about two seconds; waitpid also reaps it, so
      // no zombie stays behind.
      if (waitpid(driver_pid_, nullptr, WNOHANG) == driver_pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    kill(driver_pid_, SIGKILL);
    waitpid(driver_pid_, nullptr, 0);
  }
}

// Only the top level counts: a successful answer carries its result under "value", so a page value
// with an "error" member does not match here.
bool WebDriverSession::is_error(const nlohmann::json& answer) {
  return !answer.is_object() || answer.contains("error");
}

nlohmann::json WebDriverSession::call(const std::string& method, const std::string& path,
                                      const nlohmann::json& body,
                                      std::chrono::milliseconds timeout) {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(2, 0);
  // Whole seconds rounded down, plus one: 2500 ms gives 3 s, and less than a second gives 1, not
  // 0.
  client.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(timeout).count() + 1, 0);
  const std::string text = body.is_null() ? "{}" : body.dump();
  httplib::Result result = method == "GET" ? client.Get(path.c_str())
                           : method == "DELETE"
                               ? client.Delete(path.c_str())
                               : client.Post(path.c_str(), text, "application/json");
  if (!result) return {{"error", method + " " + path + ": " + httplib::to_string(result.error())}};
  auto answer = nlohmann::json::parse(result->body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    return {{"error", method + " " + path + ": " + std::to_string(result->status) + " " +
                          result->body.substr(0, 300)}};
  }
  // A 404 whose value holds error "no such element" and message "gone" becomes {"error": "no such
  // element: gone"}.
  if (result->status != 200) {
    const auto& value = answer["value"];
    return {{"error", value.value("error", "error") + ": " + value.value("message", "")}};
  }
  return answer;
}

nlohmann::json WebDriverSession::execute_async(const std::string& script,
                                               std::chrono::milliseconds timeout) {
  const std::string base = "/session/" + session_;
  auto set = call("POST", base + "/timeouts", {{"script", timeout.count()}}, 5s);
  if (is_error(set)) return set;
  // The HTTP wait outlasts the script timeout set just before, so the driver's own timeout report
  // arrives first: a 60 s script gets a 71 s read limit.
  auto answer = call("POST", base + "/execute/async",
                     {{"script", script}, {"args", nlohmann::json::array()}}, timeout + 10s);
  if (is_error(answer)) return answer;
  return answer["value"];
}

std::string WebDriverSession::click(const nlohmann::json& element) {
  if (!element.is_object() || !element.contains(kElementKey)) {
    return "not an element: " + element.dump();
  }
  const std::string id = element[kElementKey];
  auto answer = call("POST", "/session/" + session_ + "/element/" + id + "/click",
                     nlohmann::json::object(), 30s);
  return is_error(answer) ? answer["error"].get<std::string>() : "";
}

std::string WebDriverSession::press_key(const std::string& key) {
  // Both key events belong to one input source and run in order. After success the actions are
  // deleted, which releases input state the driver still holds for the session.
  const nlohmann::json actions = {
      {"actions",
       {{{"type", "key"},
         {"id", "keyboard"},
         {"actions",
          {{{"type", "keyDown"}, {"value", key}}, {{"type", "keyUp"}, {"value", key}}}}}}}};
  auto answer = call("POST", "/session/" + session_ + "/actions", actions, 30s);
  if (is_error(answer)) return answer["error"];
  (void)call("DELETE", "/session/" + session_ + "/actions", nullptr, 10s);
  return "";
}

std::string WebDriverSession::screenshot(const std::filesystem::path& png) {
  auto answer = call("GET", "/session/" + session_ + "/screenshot", nullptr, 30s);
  if (is_error(answer)) return answer["error"];
  if (!answer["value"].is_string()) return "no image: " + answer.dump().substr(0, 200);
  const auto bytes = decode_base64(answer["value"].get<std::string>());
  if (!bytes) return "the image is not Base64";
  std::ofstream(png, std::ios::binary) << *bytes;
  return "";
}

std::string WebDriverSession::driver_log() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace korvane::testing
