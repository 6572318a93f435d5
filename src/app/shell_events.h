// The application's events on their way to the windows: the event sink that
// the sync engine, the session's expiry reaction, the sign-in and the
// commands emit through (each event goes to Shell::emit with its payload as
// compact JSON text), and the expiry callback every caller of the session
// supplies. Any thread; nothing here blocks (Shell::emit only queues).
#pragma once

#include <memory>

#include "app/app_context.h"
#include "app/shell.h"
#include "garmin/session.h"
#include "sync/event_sink.h"

namespace korvane::app {

inline constexpr const char* kAuthSignedOutEvent = "auth://signed-out";

// An EventSink over `shell`, which must outlive it. A failure to emit is
// ignored.
std::shared_ptr<sync::EventSink> make_shell_event_sink(Shell& shell);

// The session's expiry reaction: forget the cached profile, then emit
// "auth://expired" with a null payload through `ctx.events`. Keeps its own
// references to the REST client and the sink.
garmin::ExpiryCallback on_session_expired(const AppContext& ctx);

}  // namespace korvane::app
