// Test doubles of the sync engine's collaborators: an EventSink that records
// every event (and lets a test wait for one) and a TokenStore holding fixed
// tokens that counts its loads. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "garmin/token_store.h"
#include "sync/event_sink.h"

namespace korvane::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

class RecordingSink final : public sync::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> named(std::string_view name) const;
  size_t count(std::string_view name) const;
  // Waits until at least `n` events named `name` arrived.
  bool wait_for(std::string_view name, size_t n,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  void clear();

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

class FixedTokenStore final : public garmin::TokenStore {
 public:
  explicit FixedTokenStore(std::optional<garmin::StoredTokens> tokens = std::nullopt);

  Result<std::optional<garmin::StoredTokens>> load() override;
  Status save(const garmin::StoredTokens& tokens) override;
  Status clear() override;

  void set(std::optional<garmin::StoredTokens> tokens);
  // Called at the start of every load (outside the store's lock).
  void on_load(std::function<void()> hook);
  // Makes every load fail with `error` (none: succeed again).
  void fail_loads(std::optional<AppError> error);
  int loads() const;

 private:
  mutable std::mutex mu_;
  std::optional<garmin::StoredTokens> tokens_;
  std::optional<AppError> load_error_;
  std::function<void()> on_load_;
  int loads_ = 0;
};

}  // namespace korvane::testing
