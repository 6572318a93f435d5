// Update signing for tests: a password-less minisign key pair made at test
// time by Debian's `minisign` CLI in a folder of its own, signatures made by
// it, and the Base64 forms the manifest and the updater settings carry.
// Not shared across threads.
#pragma once

#include <string>
#include <string_view>

#include "fixtures/temp_dir.h"

namespace korvane::testing {

std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);  // aborts on bad input

class MinisignKeyPair {
 public:
  MinisignKeyPair();  // aborts when minisign fails
  // The public key file, and its Base64 text (the updater setting).
  const std::string& public_key_file() const { return public_file_; }
  std::string public_key_base64() const { return base64(public_file_); }

  // The signature file of `data`: prehashed, or legacy when asked.
  std::string sign(std::string_view data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:0\tfile:update.tar.gz") const;
  // Base64 of sign(...): the manifest's "signature".
  std::string sign_base64(std::string_view data, bool legacy = false) const {
    return base64(sign(data, legacy));
  }

 private:
  TempDir dir_;
  std::string public_file_;
};

}  // namespace korvane::testing
