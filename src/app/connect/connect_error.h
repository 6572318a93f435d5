// ConnectError: the failures of the Claude Desktop connection, and Outcome<T>,
// a value or a ConnectError. Kind strings and display texts reach the web UI
// (as the application error's connection variant), so they do not change.
// Immutable value types; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "db/app_error.h"
#include "db/result.h"

namespace korvane::connect {

class ConnectError {
 public:
  enum class Kind {
    ClaudeNotInstalled,
    Malformed,
    NameTaken,
    ChangedDuringWrite,
    VerifyFailed,
    Io,
    UnsuitableExe,
  };

  static ConnectError claude_not_installed() { return {Kind::ClaudeNotInstalled, {}}; }
  static ConnectError malformed(std::string reason) { return {Kind::Malformed, std::move(reason)}; }
  static ConnectError name_taken(std::string name) { return {Kind::NameTaken, std::move(name)}; }
  static ConnectError changed_during_write() { return {Kind::ChangedDuringWrite, {}}; }
  static ConnectError verify_failed() { return {Kind::VerifyFailed, {}}; }
  // `os_text` is the operating system's text, e.g. db::os_error_text(errno).
  static ConnectError io(std::string os_text) { return {Kind::Io, std::move(os_text)}; }
  // Io from an errno value.
  static ConnectError io_errno(int error_number);
  static ConnectError unsuitable_exe(std::string path_text) {
    return {Kind::UnsuitableExe, std::move(path_text)};
  }

  Kind kind() const { return kind_; }
  // "ClaudeNotInstalled", "Malformed", ... (a static string).
  const char* kind_string() const;
  // What the error carries: the reason, the entry name, the OS text or the
  // path text; empty for the kinds that carry nothing.
  const std::string& detail() const { return detail_; }
  // The text shown to the user.
  std::string display() const;
  // The application error's connection variant {kind, display text}.
  AppError to_app_error() const;

  bool operator==(const ConnectError&) const = default;

 private:
  ConnectError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// A value or a ConnectError.
template <class T>
using Outcome = Result<T, ConnectError>;

}  // namespace korvane::connect
