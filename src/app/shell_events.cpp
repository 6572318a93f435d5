#include "app/shell_events.h"

#include <string>
#include <string_view>

#include "base/json_text.h"
#include "sync/services.h"

namespace korvane::app {

void ShellEventSink::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  Shell* shell = shell_.load();
  if (shell == nullptr) return;
  try {
    shell->emit(event, json_text(payload));
  } catch (...) {
    // An emitter ignores a failure to emit.
  }
}

std::shared_ptr<sync::EventSink> make_shell_event_sink(Shell& shell) {
  auto sink = std::make_shared<ShellEventSink>();
  sink->attach(&shell);
  return sink;
}

garmin::ExpiryCallback on_session_expired(const AppContext& ctx) {
  std::shared_ptr<garmin::GarminApi> api = ctx.api;
  std::shared_ptr<sync::EventSink> events = ctx.events;
  garmin::ExpiryCallback inner = garmin::session_expired_callback(*api, [events] {
    if (events) events->emit(sync::kAuthExpiredEvent, nullptr);
  });
  // `inner` refers to *api; holding `api` here keeps it alive as long.
  return [api, inner = std::move(inner)] { inner(); };
}

}  // namespace korvane::app
