/*
 * Decodes minisign keys and signatures and checks data against them. Both parsers peel two layers
 * of Base64: the outer one gives the text of the whole minisign file, and the inner one, on single
 * lines of it, gives fixed-size binary records that are cut up by offset. verify_minisign then
 * needs three things to hold, in order: equal key ids, a valid signature over the data's digest,
 * and a valid global signature over the first signature plus the trusted comment.
 */
#include "app/update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace korvane::update {

namespace {

// The function-local static runs sodium_init once, even with several threads arriving together. It
// returns 1 when the library was already initialised, so only a negative result is failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64 (standard alphabet, padded, nothing else): the decoded
// bytes, or nullopt.
std::optional<std::string> decode_base64(std::string_view text) {
  // Four characters decode to at most three bytes, and the extra 3 covers a rest shorter than
  // four. The 56 characters of a 42-byte key record get 45 bytes of room, and the resize below
  // trims that to the decoded length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium stops at the first character outside the alphabet and still
  // reports success. Comparing the end with the text's end refuses such leftovers, a trailing
  // newline included.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

// The file's lines without their "\n" (or "\r\n"); a final newline ends the
// last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Copies exactly N bytes without looking at the length of `from`, so callers check the record's
// size first.
template <size_t N>
void copy_bytes(std::array<uint8_t, N>& into, std::string_view from) {
  std::memcpy(into.data(), from.data(), N);
}

}  // namespace

Result<MinisignKey, UpdateError> parse_minisign_key(std::string_view base64_file) {
  auto file = decode_base64(base64_file);
  if (!file) return UpdateError{"the update public key is not Base64 text"};
  std::vector<std::string_view> lines = lines_of(*file);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted))
    return UpdateError{"the update public key is not a minisign public key file"};
  auto key = decode_base64(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of public key, which the offsets 2 and 10
  // below rely on.
  if (!key || key->size() != 42)
    return UpdateError{"the update public key's key line cannot be read"};
  if (key->substr(0, 2) != "Ed")
    return UpdateError{"the update public key is not an Ed25519 minisign key"};
  MinisignKey k;
  copy_bytes(k.key_id, std::string_view(*key).substr(2, 8));
  copy_bytes(k.public_key, std::string_view(*key).substr(10, 32));
  return k;
}

Result<MinisignSignature, UpdateError> parse_minisign_signature(std::string_view base64_file) {
  auto file = decode_base64(base64_file);
  if (!file) return UpdateError{"the update signature is not Base64 text"};
  std::vector<std::string_view> lines = lines_of(*file);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return UpdateError{"the update signature is not a minisign signature file"};
  auto sig = decode_base64(lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74)
    return UpdateError{"the update signature's signature line cannot be read"};
  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  // Case matters: a key record is marked "Ed", while a signature made over a digest is marked
  // "ED".
  if (algorithm == "Ed")
    return UpdateError{"the update signature is a legacy (not prehashed) minisign signature"};
  if (algorithm != "ED")
    return UpdateError{"the update signature uses an unknown minisign algorithm"};
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64)
    return UpdateError{"the update signature's global signature cannot be read"};
  MinisignSignature s;
  copy_bytes(s.key_id, std::string_view(*sig).substr(2, 8));
  copy_bytes(s.signature, std::string_view(*sig).substr(10, 64));
  // The text after the prefix is kept byte for byte, because the global signature covers exactly
  // these bytes.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(s.global_signature, *global);
  return s;
}

Result<void, UpdateError> verify_minisign(const MinisignKey& key,
                                          const MinisignSignature& signature,
                                          std::string_view data) {
  if (!sodium_ready()) return UpdateError{"libsodium could not be initialised"};
  // The ids only tell which key was meant, and give a clearer error than a failed signature; the
  // proof is in the two checks below.
  if (signature.key_id != key.key_id)
    return UpdateError{"the update was signed with another key (key ids differ)"};
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_state state;
  // The digest length is a parameter of BLAKE2b itself, so the full 64 bytes must be asked for
  // here; a shorter digest would not be a prefix of this one. The null key selects plain, unkeyed
  // hashing.
  crypto_generichash_init(&state, nullptr, 0, sizeof digest);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data.data()),
                            data.size());
  crypto_generichash_final(&state, digest, sizeof digest);
  if (crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest,
                                  key.public_key.data()) != 0)
    return UpdateError{"the update archive's signature is not valid"};
  // The signed message is the 64 raw signature bytes followed by the comment, with no separator.
  // This ties the comment to this one signature, so a comment taken from another signature fails.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.public_key.data()) != 0)
    return UpdateError{"the update signature's trusted comment is not valid"};
  return {};
}

}  // namespace korvane::update
