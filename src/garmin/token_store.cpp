/*
 * Keeps the token set as two backend items, the access token as raw text and the rest as JSON,
 * plus a copy in memory. load answers from the copy or reads, checks and decodes both items; save
 * encodes and checks sizes before it writes; clear drops the copy and removes both items. One
 * mutex covers the copy and the backend calls, so a load through the same store cannot fall
 * between the two writes of a save.
 */
#include "garmin/token_store.h"

#include <fmt/format.h>

#include <set>
#include <string>

#include "garmin/text.h"

namespace korvane::garmin {

namespace {

const char kMalformed[] = "stored credentials are malformed";

std::string too_large(std::string_view account, size_t size) {
  return fmt::format("the '{}' keychain entry is {} bytes, over the {}-byte limit", account, size,
                     kKeychainItemLimit);
}

}  // namespace

KeychainTokenStore::KeychainTokenStore(std::shared_ptr<SecretBackend> backend)
    : backend_(std::move(backend)) {}

Result<std::optional<StoredTokens>> KeychainTokenStore::load() {
  MutexLock lk(mu_);
  // Only a found token set is cached. While signed out, each load asks the backend again, and a
  // change made to the items behind a filled cache goes unseen.
  if (cache_) return std::optional<StoredTokens>(*cache_);
  auto access = backend_->read(kKeychainService, kAccessAccount);
  if (!access) return std::move(access).take_error();
  auto credentials = backend_->read(kKeychainService, kCredentialsAccount);
  if (!credentials) return std::move(credentials).take_error();
  // One item without the other counts as signed out, not as an error.
  if (!access->has_value() || !credentials->has_value()) return std::optional<StoredTokens>();
  // The access token is stored outside the JSON, so the parser never checks its encoding.
  if (!valid_utf8(**access)) return AppError::keychain("stored access token is not valid UTF-8");
  auto tokens = tokens::decode_credentials(std::move(**access), **credentials);
  if (!tokens) return std::move(tokens).take_error();
  cache_ = *tokens;
  return std::optional<StoredTokens>(std::move(*tokens));
}

Status KeychainTokenStore::save(const StoredTokens& tokens) {
  // Encoding and the size checks come before the first write, so a token set refused here leaves
  // the stored items and the cache as they were.
  auto credentials = tokens::encode_credentials(tokens);
  if (!credentials) return std::move(credentials).take_error();
  if (tokens.access_token.size() > kKeychainItemLimit)
    return AppError::keychain(too_large(kAccessAccount, tokens.access_token.size()));
  if (credentials->size() > kKeychainItemLimit)
    return AppError::keychain(too_large(kCredentialsAccount, credentials->size()));

  MutexLock lk(mu_);
  if (Status s = backend_->write(kKeychainService, kAccessAccount, tokens.access_token); !s)
    return s;
  if (Status s = backend_->write(kKeychainService, kCredentialsAccount, *credentials); !s) {
    // Half-written tokens must not survive: sign the user out instead.
    (void)backend_->remove(kKeychainService, kAccessAccount);
    (void)backend_->remove(kKeychainService, kCredentialsAccount);
    // Without this, load would go on returning the previous set after its items were removed.
    cache_.reset();
    return s;
  }
  cache_ = tokens;
  return {};
}

Status KeychainTokenStore::clear() {
  MutexLock lk(mu_);
  // Dropped first, so a failed removal cannot leave the old tokens in memory. Both removals are
  // tried even if the first fails, and the access item's error is reported first.
  cache_.reset();
  Status access = backend_->remove(kKeychainService, kAccessAccount);
  Status credentials = backend_->remove(kKeychainService, kCredentialsAccount);
  if (!access) return access;
  return credentials;
}

namespace tokens {

Result<AuthStatus> load_auth_status(TokenStore& store) {
  auto loaded = store.load();
  if (!loaded) return std::move(loaded).take_error();
  AuthStatus status;
  if (*loaded) {
    // Signed in means that tokens are stored; an access token past its expiry still counts.
    status.signed_in = true;
    status.expires_at = (*loaded)->expires_at;
    status.client_id = (*loaded)->client_id;
  }
  return status;
}

Result<std::string> encode_credentials(const StoredTokens& tokens) {
  if (!instant_in_range(tokens.expires_at) ||
      (tokens.refresh_expires_at && !instant_in_range(*tokens.refresh_expires_at)))
    return AppError::keychain("could not encode credentials: expiry out of range");
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["refresh_token"] = tokens.refresh_token;
  j["client_id"] = tokens.client_id;
  j["expires_at"] = format_instant(tokens.expires_at);
  j["refresh_expires_at"] = tokens.refresh_expires_at
                                ? nlohmann::ordered_json(format_instant(*tokens.refresh_expires_at))
                                : nullptr;
  try {
    // dump throws on a string that is not valid UTF-8; the catch turns that into an ordinary
    // error.
    return j.dump();
  } catch (const nlohmann::json::exception& e) {
    return AppError::keychain(fmt::format("could not encode credentials: {}", e.what()));
  }
}

Result<StoredTokens> decode_credentials(std::string access_token, std::string_view credentials) {
  using Json = nlohmann::json;
  // Members given twice are refused: the parser would keep only the last.
  bool duplicate = false;
  std::set<std::string> seen;
  // Depth 1 selects the keys of the outermost object. For {"client_id":"a","client_id":"b"} the
  // second insert fails and sets the flag, while repeats inside nested objects are ignored.
  // Returning true keeps every element.
  Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 &&
        !seen.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  Json j = Json::parse(credentials.begin(), credentials.end(), check, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error shows up as a discarded value.
  if (j.is_discarded() || duplicate || !j.is_object()) return AppError::keychain(kMalformed);

  auto text = [&](const char* name) -> const std::string* {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return nullptr;
    // Points into `j`, which must stay alive and unchanged until the strings are copied into the
    // result.
    return it->get_ptr<const std::string*>();
  };
  const std::string* refresh = text("refresh_token");
  const std::string* client = text("client_id");
  const std::string* expires = text("expires_at");
  if (!refresh || !client || !expires) return AppError::keychain(kMalformed);
  auto expires_at = parse_instant(*expires);
  if (!expires_at) return AppError::keychain(kMalformed);
  std::optional<UtcInstant> refresh_expires_at;
  // A missing member and null both mean an unknown expiry, but a value that is present and
  // unreadable rejects the whole set.
  if (auto it = j.find("refresh_expires_at"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return AppError::keychain(kMalformed);
    refresh_expires_at = parse_instant(it->get<std::string>());
    if (!refresh_expires_at) return AppError::keychain(kMalformed);
  }
  return StoredTokens{std::move(access_token), *refresh, *client, *expires_at, refresh_expires_at};
}

}  // namespace tokens

}  // namespace korvane::garmin
