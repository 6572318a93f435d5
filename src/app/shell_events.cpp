#include "app/shell_events.h"

#include <string>
#include <string_view>

#include "base/json_text.h"
#include "sync/services.h"

namespace korvane::app {

namespace {

class ShellEventSink final : public sync::EventSink {
 public:
  explicit ShellEventSink(Shell& shell) : shell_(shell) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    try {
      shell_.emit(event, json_text(payload));
    } catch (...) {
      // An emitter ignores a failure to emit.
    }
  }

 private:
  Shell& shell_;
};

}  // namespace

std::shared_ptr<sync::EventSink> make_shell_event_sink(Shell& shell) {
  return std::make_shared<ShellEventSink>(shell);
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
