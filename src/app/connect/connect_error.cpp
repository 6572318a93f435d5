/*
 * Turns a connection error into the forms its callers need: a fixed kind name for programs, a
 * sentence for the user, and an AppError carrying both.
 */
#include "app/connect/connect_error.h"

#include <fmt/format.h>

#include "db/paths.h"

namespace korvane::connect {

ConnectError ConnectError::io_errno(int error_number) {
  return io(db::os_error_text(error_number));
}

const char* ConnectError::kind_string() const {
  switch (kind_) {
    case Kind::ClaudeNotInstalled: return "ClaudeNotInstalled";
    case Kind::Malformed: return "Malformed";
    case Kind::NameTaken: return "NameTaken";
    case Kind::ChangedDuringWrite: return "ChangedDuringWrite";
    case Kind::VerifyFailed: return "VerifyFailed";
    case Kind::Io: return "Io";
    case Kind::UnsuitableExe: return "UnsuitableExe";
  }
  // Reached only if the value is outside the enumeration, as each listed kind returns above.
  return "Io";
}

// The detail's role depends on the kind: a reason after the colon for Malformed, the entry's name
// for NameTaken, a location for UnsuitableExe and the whole message for Io. With the detail
// "korvane", NameTaken reads: An entry named "korvane" already exists and is not Korvane's.
std::string ConnectError::display() const {
  switch (kind_) {
    case Kind::ClaudeNotInstalled:
      return "Claude Desktop is not installed (its config folder does not exist)";
    case Kind::Malformed: return "The Claude Desktop config is not usable: " + detail_;
    case Kind::NameTaken:
      return fmt::format("An entry named \"{}\" already exists and is not Korvane's", detail_);
    case Kind::ChangedDuringWrite:
      return "The config changed while it was being written; nothing was overwritten";
    case Kind::VerifyFailed: return "The config was written but does not read back as connected";
    case Kind::Io: return detail_;
    case Kind::UnsuitableExe:
      return fmt::format(
          "The app is running from {}. Move it to a permanent folder such as ~/.local/bin or "
          "/opt and open it from there, then connect again",
          detail_);
  }
  return detail_;
}

AppError ConnectError::to_app_error() const { return AppError::connect(kind_string(), display()); }

}  // namespace korvane::connect
