// LoginRig: an AppContext for the sign-in, wired to the HTTPS fake Garmin
// server: real libcurl clients, the real token store over an in-memory (or
// a given) secret backend, the fake shell, an event recorder and a spawner
// that keeps the sign-in tasks for the test to run.
//
// Threads: built and used by the test thread; the recorder and the
// spawner's tasks may run on others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/login/login_tasks.h"
#include "fake_garmin/fake_clock.h"
#include "fake_garmin/fake_garmin.h"
#include "fake_garmin/memory_secret_backend.h"
#include "fake_shell.h"
#include "garmin/secret_backend.h"

namespace korvane::testing {

struct Event {
  std::string name;
  nlohmann::ordered_json payload;
};

class EventRecorder final : public sync::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::vector<Event> events() const;
  size_t count(std::string_view name) const;
  bool wait_for(std::string_view name, size_t n = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Runs inside emit, on the emitting thread, before the event is recorded.
  void on_emit(std::function<void(std::string_view)> fn);

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
  std::function<void(std::string_view)> on_emit_;
};

// Keeps the spawned tasks; `run_all` runs them on threads of their own and
// joins them.
class TaskRecorder {
 public:
  app::LoginTaskSpawner spawner();
  size_t spawned() const;
  // Starts every kept task on its own thread; `join` waits for them.
  void start_all();
  void join();
  void run_all() {
    start_all();
    join();
  }

 private:
  mutable std::mutex mu_;
  std::vector<app::LoginTask> tasks_;
  size_t spawned_ = 0;
  std::vector<std::jthread> threads_;
};

struct LoginRig {
  explicit LoginRig(std::shared_ptr<garmin::SecretBackend> secrets = nullptr);
  ~LoginRig();

  FakeGarmin fake;
  FakeTime time;
  std::shared_ptr<MemorySecretBackend> memory = std::make_shared<MemorySecretBackend>();
  std::shared_ptr<garmin::SecretBackend> backend;
  FakeShell shell;
  std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
  TaskRecorder tasks;
  std::shared_ptr<app::AppContext> ctx = std::make_shared<app::AppContext>();

  // The navigation handler of the open sign-in window (it must be open),
  // for a navigation of its main frame that the sign-in page started.
  app::NavigationDecision navigate(const std::string& url);
  // What the fake's sign-in form answers to a POST (as a browser sends it,
  // with `cookie` when not empty).
  struct FormAnswer {
    int status = 0;
    std::string location, set_cookie, body;
  };
  FormAnswer post_sign_in_form();
  // The body of the sign-in page, with `cookie` when not empty.
  std::string get_sign_in_page(const std::string& cookie = "");
};

}  // namespace korvane::testing
