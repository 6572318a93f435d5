// EventSink: where the sync engine sends its events ("sync://started",
// "sync://progress", "sync://finished") for delivery to every window. The
// desktop shell implements it; tests record. emit may be called from any
// thread (the run's thread, a blocking command thread) while the caller
// holds the SyncManager's `current` lock, so it must not block on the
// window's thread nor call back into the SyncManager. A failure to deliver
// is the sink's business: the engine ignores it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace korvane::sync {

inline constexpr const char* kSyncStartedEvent = "sync://started";
inline constexpr const char* kSyncProgressEvent = "sync://progress";
inline constexpr const char* kSyncFinishedEvent = "sync://finished";

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace korvane::sync
