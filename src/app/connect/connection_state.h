// The connection state shown to the user, computed afresh from the
// configuration file on every call. Never fails: read errors become states.
// Blocking file I/O; any thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace korvane::connect {

struct ConnectionState {
  enum class Kind {
    ClaudeNotInstalled,  // no configuration path, or no configuration folder
    NotConnected,        // no own entry under either name
    Connected,           // "korvane" matches this executable; no own legacy entry
    Stale,               // an own entry differs, or an own legacy entry remains
    Malformed,           // the file cannot be read or edited safely
    NameTaken,           // "korvane" exists and is not the application's
  };
  Kind kind = Kind::NotConnected;
  // Stale: the recorded "command" (or "" when not a string). Malformed: the
  // reason, without the "not usable" lead-in. Empty otherwise.
  std::string detail;

  bool operator==(const ConnectionState&) const = default;
};

const char* kind_name(ConnectionState::Kind kind);

// {"kind": <variant name>} plus "recordedCommand" (Stale) or "reason"
// (Malformed).
nlohmann::ordered_json to_json(const ConnectionState& state);

ConnectionState status(const std::filesystem::path& config_path,
                       const std::filesystem::path& executable);

}  // namespace korvane::connect
