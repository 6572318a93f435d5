/*
 * Reduces the configuration file to one state and renders that state as JSON. status reads the
 * file, has entry_state judge the current and the legacy name, and merges the two answers.
 */
#include "app/connect/connection_state.h"

#include "app/connect/config_file.h"
#include "app/connect/entry_state.h"
#include "app/connect/server_entry.h"

namespace korvane::connect {

namespace {

using Kind = ConnectionState::Kind;

// Follows both lookups unchecked, so call it only for a name that entry_state has judged own: that
// verdict implies the table and the entry exist.
std::string recorded_command(const ConfigFile& config, const char* name) {
  const JsonValue* entry = config.root.find(kServersKey)->find(name);
  const JsonValue* command = entry->find("command");
  return command && command->is_string() ? command->text() : std::string();
}

}  // namespace

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::ClaudeNotInstalled: return "ClaudeNotInstalled";
    case Kind::NotConnected: return "NotConnected";
    case Kind::Connected: return "Connected";
    case Kind::Stale: return "Stale";
    case Kind::Malformed: return "Malformed";
    case Kind::NameTaken: return "NameTaken";
  }
  return "Malformed";
}

nlohmann::ordered_json to_json(const ConnectionState& state) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["kind"] = kind_name(state.kind);
  if (state.kind == Kind::Stale) j["recordedCommand"] = state.detail;
  if (state.kind == Kind::Malformed) j["reason"] = state.detail;
  return j;
}

ConnectionState status(const std::filesystem::path& config_path,
                       const std::filesystem::path& executable) {
  Outcome<ConfigFile> config = read_config(config_path);
  if (!config) {
    if (config.error().kind() == ConnectError::Kind::ClaudeNotInstalled) {
      return {Kind::ClaudeNotInstalled, {}};
    }
    // Every read error other than ClaudeNotInstalled ends here, whatever its kind; only its detail
    // is kept.
    return {Kind::Malformed, config.error().detail()};
  }
  bool legacy = is_own(entry_state(*config, kLegacyEntryName, {}));
  switch (entry_state(*config, kEntryName, executable)) {
    // A foreign entry under the current name decides the result, even when an own legacy entry
    // exists as well.
    case EntryState::Foreign: return {Kind::NameTaken, {}};
    case EntryState::Absent:
      if (legacy) return {Kind::Stale, recorded_command(*config, kLegacyEntryName)};
      return {Kind::NotConnected, {}};
    case EntryState::Differs: return {Kind::Stale, recorded_command(*config, kEntryName)};
    // A matching entry alone is not enough: with an own legacy entry beside it the state is Stale,
    // and the detail is the legacy command.
    case EntryState::Matches:
      if (legacy) return {Kind::Stale, recorded_command(*config, kLegacyEntryName)};
      return {Kind::Connected, {}};
  }
  return {Kind::Malformed, {}};
}

}  // namespace korvane::connect
