// TokenStore: the persisted Garmin tokens (load, save, clear), and
// KeychainTokenStore, its implementation over a SecretBackend with two items
// under the service "revuvoz-ive": "access" holds the access token's bytes,
// "default" the credentials text (compact JSON: refresh_token, client_id,
// expires_at, refresh_expires_at). Saving is all-or-nothing from the user's
// view: a failed second write deletes both items.
//
// Any thread may call. KeychainTokenStore holds its cache lock for the whole
// of each operation, backend calls included, so operations never overlap and
// each may block on the secret store. No other lock is taken under it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "db/result.h"
#include "garmin/secret_backend.h"
#include "garmin/stored_tokens.h"

namespace korvane::garmin {

inline constexpr std::string_view kKeychainService = "revuvoz-ive";
inline constexpr std::string_view kAccessAccount = "access";
inline constexpr std::string_view kCredentialsAccount = "default";
// Neither item may hold more bytes than this.
inline constexpr std::size_t kKeychainItemLimit = 2560;

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The stored tokens, none when there are none, or a `Keychain` error.
  virtual Result<std::optional<StoredTokens>> load() = 0;
  // Stores a complete token set.
  virtual Status save(const StoredTokens& tokens) = 0;
  // Removes the stored tokens; nothing stored is success.
  virtual Status clear() = 0;
};

class KeychainTokenStore final : public TokenStore {
 public:
  // Touches nothing; the backend is first used by the first operation.
  explicit KeychainTokenStore(std::shared_ptr<SecretBackend> backend);

  // From the cache when filled; otherwise reads both items. A missing item
  // gives none and leaves the other alone.
  Result<std::optional<StoredTokens>> load() override LOCKS_EXCLUDED(mu_);
  // Checks the size limit before writing anything.
  Status save(const StoredTokens& tokens) override LOCKS_EXCLUDED(mu_);
  // Empties the cache and always tries to delete both items.
  Status clear() override LOCKS_EXCLUDED(mu_);

 private:
  const std::shared_ptr<SecretBackend> backend_;
  Mutex mu_;
  std::optional<StoredTokens> cache_ GUARDED_BY(mu_);
};

namespace tokens {

// Calls `store.load()` once: an error passes through; no tokens give
// signed_in false; tokens give signed_in true with their expiry and client id
// (expired tokens count as signed in).
Result<AuthStatus> load_auth_status(TokenStore& store);

// The credentials text of `tokens` (the "default" item), or `Keychain`
// "could not encode credentials: ...".
Result<std::string> encode_credentials(const StoredTokens& tokens);

// The tokens made of the access token and a credentials text, or `Keychain`
// "stored credentials are malformed".
Result<StoredTokens> decode_credentials(std::string access_token, std::string_view credentials);

}  // namespace tokens

}  // namespace korvane::garmin
