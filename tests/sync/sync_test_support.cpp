/*
 * Records events and serves tokens under a mutex, so that a test thread can watch and steer a sync
 * running on another thread. Each emit wakes wait_for, and the readers return copies that stay
 * valid while more events arrive. The token store hands out whatever was last set or saved, unless
 * a load error has been set.
 */
#include "sync_test_support.h"

namespace korvane::testing {

void RecordingSink::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), payload});
  }
  cv_.notify_all();
}

std::vector<RecordedEvent> RecordingSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<RecordedEvent> RecordingSink::named(std::string_view name) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

// Takes no lock itself: named locks mu_, and a std::mutex must not be locked twice by one thread.
size_t RecordingSink::count(std::string_view name) const { return named(name).size(); }

bool RecordingSink::wait_for(std::string_view name, size_t n,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Recounts the whole record at each wake-up, so events that came before the call count too. The
  // result is false if the timeout passes first.
  return cv_.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const auto& e : events_) seen += e.name == name;
    return seen >= n;
  });
}

void RecordingSink::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

FixedTokenStore::FixedTokenStore(std::optional<garmin::StoredTokens> tokens)
    : tokens_(std::move(tokens)) {}

Result<std::optional<garmin::StoredTokens>> FixedTokenStore::load() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    // The hook is copied under the lock but called without it, so it may call set or fail_loads
    // without deadlock, and this same load then returns the changed state. The load is counted
    // after the hook, even when it fails.
    hook = on_load_;
  }
  if (hook) hook();
  std::lock_guard lock(mu_);
  ++loads_;
  if (load_error_) return *load_error_;
  return tokens_;
}

Status FixedTokenStore::save(const garmin::StoredTokens& tokens) {
  std::lock_guard lock(mu_);
  tokens_ = tokens;
  return {};
}

Status FixedTokenStore::clear() {
  std::lock_guard lock(mu_);
  tokens_.reset();
  return {};
}

void FixedTokenStore::set(std::optional<garmin::StoredTokens> tokens) {
  std::lock_guard lock(mu_);
  tokens_ = std::move(tokens);
}

void FixedTokenStore::on_load(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  on_load_ = std::move(hook);
}

void FixedTokenStore::fail_loads(std::optional<AppError> error) {
  std::lock_guard lock(mu_);
  load_error_ = std::move(error);
}

int FixedTokenStore::loads() const {
  std::lock_guard lock(mu_);
  return loads_;
}

}  // namespace korvane::testing
