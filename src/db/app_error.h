// AppError: the one error type of the store, the Garmin client, the sync
// engine and the desktop commands. Its kind strings and display texts are an
// external interface (the web UI and stored `last_error` rely on them).
// Immutable value type; safe to copy between threads.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvane {

class AppError {
 public:
  enum class Kind {
    NotSignedIn,
    Keychain,
    Http,
    Network,
    RateLimited,
    Garmin,
    Database,
    InvalidInput,
    Cancelled,
    AccountMismatch,
    Update,
    Connect,
  };

  static AppError not_signed_in() { return AppError(Kind::NotSignedIn, {}); }
  static AppError keychain(std::string m) { return AppError(Kind::Keychain, std::move(m)); }
  static AppError http(std::string m) { return AppError(Kind::Http, std::move(m)); }
  static AppError network(std::string m) { return AppError(Kind::Network, std::move(m)); }
  static AppError rate_limited() { return AppError(Kind::RateLimited, {}); }
  static AppError garmin(uint16_t status, std::string m) {
    AppError e(Kind::Garmin, std::move(m));
    e.status_ = status;
    return e;
  }
  static AppError database(std::string m) { return AppError(Kind::Database, std::move(m)); }
  static AppError invalid_input(std::string m) {
    return AppError(Kind::InvalidInput, std::move(m));
  }
  static AppError cancelled() { return AppError(Kind::Cancelled, {}); }
  static AppError account_mismatch() { return AppError(Kind::AccountMismatch, {}); }
  static AppError update(std::string m) { return AppError(Kind::Update, std::move(m)); }
  // `connect_kind` must be a static string from the connection-error kinds.
  static AppError connect(const char* connect_kind, std::string m) {
    AppError e(Kind::Connect, std::move(m));
    e.connect_kind_ = connect_kind;
    return e;
  }

  Kind kind() const { return kind_; }
  // The stable kind string ("Database", or the carried kind for Connect).
  std::string_view kind_string() const;
  // The bare message field (empty for variants without one).
  const std::string& message() const { return message_; }
  uint16_t status() const { return status_; }

  // The display text, e.g. "Database error: disk I/O error".
  std::string display() const;
  // Variant name with its fields, for fatal start-up messages.
  std::string debug() const;
  // {"kind": ..., "message": <display text>}.
  nlohmann::ordered_json serialize() const;
  // Compact one-line {"kind","message","at"} text stored as `last_error`.
  std::string to_last_error_json(std::string_view at) const;

  // Equal when the variant, the kind string and every field agree.
  bool operator==(const AppError& other) const;

 private:
  AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  uint16_t status_ = 0;
  const char* connect_kind_ = "";
};

// The error reply of an IPC command: the serialized {kind, message}.
nlohmann::ordered_json command_error_reply(const AppError& error);

}  // namespace korvane
