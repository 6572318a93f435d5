#include "app/connect/connect_commands.h"

#include "app/connect/config_file.h"
#include "app/connect/connection_state.h"
#include "app/connect/entry_state.h"
#include "app/connect/executable.h"
#include "app/connect/server_entry.h"

namespace korvane::connect {

nlohmann::ordered_json to_json(const ConnectResult& result) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["backupPath"] =
      result.backup_path ? nlohmann::ordered_json(path_text(*result.backup_path)) : nullptr;
  return j;
}

Outcome<ConnectResult> connect_claude_desktop(const Outcome<std::filesystem::path>& executable,
                                              const EditSeams& seams) {
  if (!executable) return executable.error();
  if (auto problem = exe_problem(*executable)) return *problem;
  std::optional<std::filesystem::path> path = config_path();
  if (!path) return ConnectError::claude_not_installed();
  std::tm now = seams.local_time();

  Outcome<ConfigFile> config = read_config(*path);
  if (!config) return config.error();
  bool legacy = is_own(entry_state(*config, kLegacyEntryName, {}));
  EntryState state = entry_state(*config, kEntryName, *executable);
  if (state == EntryState::Foreign) return ConnectError::name_taken(kEntryName);
  if (state == EntryState::Matches && !legacy) return ConnectResult{};

  JsonValue& root = config->root;
  if (root.find(kServersKey) == nullptr) root.set(kServersKey, JsonValue::object());
  JsonValue& servers = *root.find(kServersKey);
  servers.set(kEntryName, server_entry(*executable));
  if (legacy) servers.erase(kLegacyEntryName);

  auto saved = save_config(*config, now, seams.after_write);
  if (!saved) return saved.error();
  if (status(*path, *executable).kind != ConnectionState::Kind::Connected) {
    return ConnectError::verify_failed();
  }
  return ConnectResult{*saved};
}

Outcome<ConnectResult> disconnect_claude_desktop(const EditSeams& seams) {
  std::optional<std::filesystem::path> path = config_path();
  if (!path) return ConnectError::claude_not_installed();
  std::tm now = seams.local_time();

  Outcome<ConfigFile> config = read_config(*path);
  if (!config) return config.error();
  bool legacy = is_own(entry_state(*config, kLegacyEntryName, {}));
  EntryState state = entry_state(*config, kEntryName, {});
  if (state == EntryState::Foreign) return ConnectError::name_taken(kEntryName);
  if (state == EntryState::Absent && !legacy) return ConnectResult{};

  JsonValue& servers = *config->root.find(kServersKey);
  servers.erase(kEntryName);
  if (legacy) servers.erase(kLegacyEntryName);

  auto saved = save_config(*config, now, seams.after_write);
  if (!saved) return saved.error();
  Outcome<ConfigFile> after = read_config(*path);
  if (!after || entry_state(*after, kEntryName, {}) != EntryState::Absent ||
      is_own(entry_state(*after, kLegacyEntryName, {}))) {
    return ConnectError::verify_failed();
  }
  return ConnectResult{*saved};
}

}  // namespace korvane::connect
