// LibsecretBackend: the SecretBackend over libsecret, the Secret Service's
// stand-in for the Keychain. Items carry the attributes `service` and
// `account`, binary values, and live in the default collection. Without a
// running Secret Service every call fails (`Keychain` with libsecret's text):
// there is no plaintext fallback. Item data never reaches a log.
//
// Thread-safe; every call blocks the calling thread on D-Bus.
#pragma once

#include "garmin/secret_backend.h"

namespace korvane::platform {

class LibsecretBackend final : public garmin::SecretBackend {
 public:
  Result<std::optional<std::string>> read(std::string_view service,
                                          std::string_view account) override;
  Status write(std::string_view service, std::string_view account, std::string_view data) override;
  Status remove(std::string_view service, std::string_view account) override;
};

}  // namespace korvane::platform
