// AppRig: the desktop's command layer over real parts: the dispatch from
// make_invoke_handler, a temporary HOME (XDG_CONFIG_HOME inside it, so no
// test touches a real Claude configuration) holding garmin.db, the real
// token store over an in-memory secret backend, the libcurl client speaking
// HTTPS to the fake Garmin server (zero spacing and retry delays, fixed
// clock), the real session, REST client and sync manager, and a FakeShell
// whose events come through the application's own event sink.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/shell.h"
#include "fake_garmin/fake_clock.h"
#include "fake_garmin/fake_garmin.h"
#include "fake_garmin/memory_secret_backend.h"
#include "fake_shell.h"
#include "fixtures/temp_dir.h"

namespace korvane::testing {

// A reply that may still be on its way.
class PendingReply {
 public:
  // The reply, waiting for it (bounded); a failed test when none came.
  app::IpcReply get(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  bool arrived() const;
  // Whether the handler took the call (false: "Command {} not found").
  bool handled() const;
  // Whether the reply was sent before the handler returned.
  bool replied_inline() const;

 private:
  friend struct AppRig;
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<app::IpcReply> reply;
    int replies = 0;
    bool handled = false;
    bool inline_reply = false;
    bool in_handler = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct AppRig {
  // `adjust` changes the Garmin settings (spacing, retry delays, sleeper)
  // before the parts are built from them.
  explicit AppRig(const std::function<void(garmin::GarminSettings&)>& adjust = {});
  ~AppRig();

  // Saves fake-issued tokens expiring `seconds` after the clock's now.
  garmin::StoredTokens sign_in(int64_t seconds = 86400);

  // Sends a call to the handler on the shell's main thread.
  PendingReply invoke(const std::string& cmd, nlohmann::json args = nlohmann::json::object());
  // invoke, then the reply.
  app::IpcReply call(const std::string& cmd, nlohmann::json args = nlohmann::json::object());

  // Stops a run blocked in `held`: sets the stopping and cancel flags, lets
  // the request go and waits until the run has ended.
  void stop_run(HeldRequest& held);

  bool db_exists() const;

  FakeGarmin fake;
  FakeTime time;
  TempDir home;
  ScopedEnv home_env;
  ScopedEnv xdg_env;
  std::filesystem::path db_path;
  std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();
  FakeShell shell;
  std::shared_ptr<app::AppContext> ctx;
  app::InvokeHandler handler;
  std::vector<PendingReply> sent;
};

// The reply's JSON value.
nlohmann::ordered_json value_of(const app::IpcReply& reply);

}  // namespace korvane::testing
