// SecretBackend: the secret store under the token store, one binary item per
// (service, account) pair. The platform layer implements it over libsecret
// (the Secret Service's default collection, no plaintext fallback); tests use
// an in-memory one.
//
// Implementations are thread-safe; every call blocks while the store works.
// Errors are `Keychain` with the store's own text, which never holds item data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/result.h"

namespace korvane::garmin {

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // The item's bytes; none when there is no such item (not an error).
  virtual Result<std::optional<std::string>> read(std::string_view service,
                                                  std::string_view account) = 0;
  // Replaces the data of an existing item or adds a new one.
  virtual Status write(std::string_view service, std::string_view account,
                       std::string_view data) = 0;
  // Deletes the item; a missing item is success.
  virtual Status remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace korvane::garmin
