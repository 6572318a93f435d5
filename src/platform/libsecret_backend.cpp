/*
 * Stores, finds and deletes binary secrets through libsecret's blocking calls. All three
 * operations use the same schema and the same service and account attributes, which together
 * identify an item, so a change to any of these makes earlier items unreachable. Errors from
 * libsecret pass through one helper that turns them into a keychain error and frees them.
 */
#include "platform/libsecret_backend.h"

#include <libsecret/secret.h>

#include <string>

namespace korvane::platform {

namespace {

// Built on first use, which the language makes thread-safe, and kept for the life of the process,
// so the pointer stays valid.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "app.korvane.desktop.Token";
    // Without flags, libsecret also matches the schema name in lookups, so renaming the schema
    // would hide items already stored.
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// Takes ownership of `error`, which may be null. The message is copied before the error is freed.
AppError failure(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return AppError::keychain(std::move(text));
}

}  // namespace

Result<std::optional<std::string>> LibsecretBackend::read(std::string_view service,
                                                          std::string_view account) {
  // A string_view need not end in a zero byte, but libsecret expects C strings, hence the copies.
  const std::string s(service), a(account);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                          s.c_str(), "account", a.c_str(), nullptr);
  if (error) {
    if (value) secret_value_unref(value);
    return failure(error, "could not read the secret");
  }
  // No matching item is a success with an empty optional, distinct from a stored secret of zero
  // length.
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  // Copying by length keeps zero bytes inside the secret.
  std::string bytes(data ? data : "", data ? length : 0);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(bytes));
}

Status LibsecretBackend::write(std::string_view service, std::string_view account,
                               std::string_view data) {
  const std::string s(service), a(account);
  // Shown to people in keyring programs, not used for lookup. Account "a" and service "s" give
  // "Korvane Garmin a (s)".
  const std::string label = "Korvane Garmin " + a + " (" + s + ")";
  SecretValue* value =
      secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
  GError* error = nullptr;
  // An item with the same attributes in the collection is updated, so writing twice leaves one
  // item with the newer data.
  gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value, nullptr, &error, "service",
                                                  s.c_str(), "account", a.c_str(), nullptr);
  secret_value_unref(value);
  if (!ok || error) return failure(error, "could not store the secret");
  return {};
}

Status LibsecretBackend::remove(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  // The return value only tells whether something was removed. It is ignored, so deleting an
  // absent item succeeds.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                             nullptr);
  if (error) return failure(error, "could not delete the secret");
  return {};
}

}  // namespace korvane::platform
