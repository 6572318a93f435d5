/*
 * Renders an error in several forms: a kind string, a display text, a debug text and JSON. The
 * JSON object is built from the kind string and the display text, and the stored last-error text
 * is that object with one more field, so a change to either string reaches both. A new kind needs
 * a case in the name and display switches, while the debug form falls back to the name with its
 * quoted message.
 */
#include "db/app_error.h"

#include <fmt/format.h>

#include "base/json_text.h"

namespace korvane {

namespace {

const char* variant_name(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::NotSignedIn: return "NotSignedIn";
    case AppError::Kind::Keychain: return "Keychain";
    case AppError::Kind::Http: return "Http";
    case AppError::Kind::Network: return "Network";
    case AppError::Kind::RateLimited: return "RateLimited";
    case AppError::Kind::Garmin: return "Garmin";
    case AppError::Kind::Database: return "Database";
    case AppError::Kind::InvalidInput: return "InvalidInput";
    case AppError::Kind::Cancelled: return "Cancelled";
    case AppError::Kind::AccountMismatch: return "AccountMismatch";
    case AppError::Kind::Update: return "Update";
    case AppError::Kind::Connect: return "Connect";
  }
  return "";
}

// Debug form of a text: quoted on one line, with quotes, backslashes and
// control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string_view AppError::kind_string() const {
  // The view points at the static string given to connect(), which is not copied into the error.
  if (kind_ == Kind::Connect) return connect_kind_;
  return variant_name(kind_);
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::NotSignedIn: return "Not signed in";
    case Kind::Keychain: return "Keychain error: " + message_;
    case Kind::Http: return "Network error: " + message_;
    case Kind::Network: return "Can't reach Garmin: " + message_;
    case Kind::RateLimited: return "Garmin is rate limiting requests";
    case Kind::Garmin: return fmt::format("Garmin returned {}: {}", status_, message_);
    case Kind::Database: return "Database error: " + message_;
    case Kind::InvalidInput: return "Invalid input: " + message_;
    case Kind::Cancelled: return "Cancelled";
    case Kind::AccountMismatch: return "Synced data belongs to another Garmin account";
    case Kind::Update: return "Update check failed: " + message_;
    case Kind::Connect: return message_;
  }
  return message_;
}

std::string AppError::debug() const {
  switch (kind_) {
    case Kind::NotSignedIn:
    case Kind::RateLimited:
    case Kind::Cancelled:
    case Kind::AccountMismatch: return variant_name(kind_);
    case Kind::Garmin:
      // Doubled braces print as single ones: Garmin { status: 404, message: "x" }.
      return fmt::format("Garmin {{ status: {}, message: {} }}", status_, quoted(message_));
    case Kind::Connect:
      return fmt::format("Connect {{ kind: {}, message: {} }}", quoted(connect_kind_),
                         quoted(message_));
    // Kinds with just a message, such as Database("disk I/O error").
    default: return fmt::format("{}({})", variant_name(kind_), quoted(message_));
  }
}

bool AppError::operator==(const AppError& other) const {
  // Connect kinds are compared as text through kind_string(), since equal strings may sit at
  // different addresses.
  return kind_ == other.kind_ && kind_string() == other.kind_string() &&
         message_ == other.message_ && status_ == other.status_;
}

nlohmann::ordered_json AppError::serialize() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["kind"] = std::string(kind_string());
  j["message"] = display();
  return j;
}

std::string AppError::to_last_error_json(std::string_view at) const {
  nlohmann::ordered_json j = serialize();
  j["at"] = std::string(at);
  // json_text replaces invalid UTF-8 in a message with U+FFFD, where the library's default dump
  // would throw.
  return json_text(j);
}

nlohmann::ordered_json command_error_reply(const AppError& error) { return error.serialize(); }

}  // namespace korvane
