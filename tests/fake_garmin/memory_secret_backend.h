// MemorySecretBackend: an in-memory SecretBackend for tests, with failure
// injection per operation and account, and counters of backend calls.
// Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "garmin/secret_backend.h"

namespace korvane::testing {

class MemorySecretBackend final : public garmin::SecretBackend {
 public:
  Result<std::optional<std::string>> read(std::string_view service,
                                          std::string_view account) override;
  Status write(std::string_view service, std::string_view account, std::string_view data) override;
  Status remove(std::string_view service, std::string_view account) override;

  // Direct access to the items (by account, under any service).
  std::optional<std::string> item(std::string_view account) const;
  void set_item(std::string_view account, std::string data);
  void erase_item(std::string_view account);

  // Makes the next and all later reads/writes/removes of `account` fail
  // with `message` until cleared (empty account: every account).
  void fail_reads(std::string account, std::string message = "read failed");
  void fail_writes(std::string account, std::string message = "write failed");
  void fail_removes(std::string account, std::string message = "remove failed");
  void clear_failures();

  int reads() const;
  int writes() const;
  int removes() const;

 private:
  static bool matches(const std::optional<std::pair<std::string, std::string>>& f,
                      std::string_view account);

  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> items_;  // by account
  std::optional<std::pair<std::string, std::string>> fail_read_, fail_write_, fail_remove_;
  int reads_ = 0, writes_ = 0, removes_ = 0;
};

}  // namespace korvane::testing
