// minisign public keys and signatures, and the check of a file against them
// with libsodium (Ed25519). Only the prehashed form ("ED": the signature
// covers the BLAKE2b-512 digest of the file) is accepted; the legacy form
// ("Ed") is refused. Both the key and the signature arrive as the Base64 text
// of their whole minisign file. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/update/update_error.h"
#include "db/result.h"

namespace korvane::update {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};         // over BLAKE2b-512 of the file
  std::string trusted_comment;                 // after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};  // over signature ‖ trusted_comment
};

// A public key file in Base64: "untrusted comment: ..." and the key line
// (Base64 of "Ed" ‖ key id ‖ Ed25519 key).
Result<MinisignKey, UpdateError> parse_minisign_key(std::string_view base64_file);

// A signature file in Base64: "untrusted comment: ...", the signature line
// (Base64 of "ED" ‖ key id ‖ signature), "trusted comment: ..." and the
// global signature line.
Result<MinisignSignature, UpdateError> parse_minisign_signature(std::string_view base64_file);

// Whether `data` carries `signature` by `key`: the key ids agree, the
// signature verifies over the file's digest and the global signature over
// the trusted comment.
Result<void, UpdateError> verify_minisign(const MinisignKey& key,
                                          const MinisignSignature& signature,
                                          std::string_view data);

}  // namespace korvane::update
