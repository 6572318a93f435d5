// The application's events on their way to the windows: the event sink that
// the sync engine, the session's expiry reaction, the sign-in and the
// commands emit through (each event goes to Shell::emit with its payload as
// compact JSON text), and the expiry callback every caller of the session
// supplies. Any thread; nothing here blocks (Shell::emit only queues).
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "app/app_context.h"
#include "app/shell.h"
#include "garmin/session.h"
#include "sync/event_sink.h"

namespace korvane::app {

inline constexpr const char* kAuthSignedOutEvent = "auth://signed-out";

// An EventSink over the shell. Events emitted before `attach` (nothing emits
// before the loop runs) are dropped; the shell must outlive the sink once
// attached. A failure to emit is ignored.
class ShellEventSink final : public sync::EventSink {
 public:
  void attach(Shell* shell) { shell_.store(shell); }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

 private:
  std::atomic<Shell*> shell_{nullptr};
};

// A ShellEventSink attached to `shell`.
std::shared_ptr<sync::EventSink> make_shell_event_sink(Shell& shell);

// The session's expiry reaction: forget the cached profile, then emit
// "auth://expired" with a null payload through `ctx.events`. Keeps its own
// references to the REST client and the sink.
garmin::ExpiryCallback on_session_expired(const AppContext& ctx);

}  // namespace korvane::app
