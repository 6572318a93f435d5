/*
 * Adds or removes the application's server entry in the assistant's configuration. Both edits take
 * the same path: read and classify the entries, stop early when nothing needs changing, alter the
 * parsed tree, save it, then read the file again. Success is reported only when that second read
 * shows the wanted state.
 */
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

namespace {

// An edit as it starts: where the configuration is, the local time that
// names its backup, its content, whether it holds the legacy entry, and the
// state of ours (never Foreign: that is NameTaken).
struct EditStart {
  std::filesystem::path path;
  std::tm now;
  ConfigFile config;
  bool legacy;
  EntryState state;
};

Outcome<EditStart> start_edit(const EditSeams& seams, const std::filesystem::path& executable) {
  std::optional<std::filesystem::path> path = config_path();
  if (!path) return ConnectError::claude_not_installed();
  std::tm now = seams.local_time();

  Outcome<ConfigFile> config = read_config(*path);
  if (!config) return config.error();
  // The legacy entry is compared with an empty path, since only its ownership matters and not
  // which executable it names.
  bool legacy = is_own(entry_state(*config, kLegacyEntryName, {}));
  EntryState state = entry_state(*config, kEntryName, executable);
  // An entry of the same name that is not ours stops both connecting and disconnecting before
  // anything is altered.
  if (state == EntryState::Foreign) return ConnectError::name_taken(kEntryName);
  return EditStart{*path, now, std::move(config).value(), legacy, state};
}

}  // namespace

Outcome<ConnectResult> connect_claude_desktop(const Outcome<std::filesystem::path>& executable,
                                              const EditSeams& seams) {
  if (!executable) return executable.error();
  if (auto problem = exe_problem(*executable)) return *problem;
  Outcome<EditStart> edit = start_edit(seams, *executable);
  if (!edit) return edit.error();
  // Already connected with no legacy entry means no write, hence an empty backup path. A matching
  // entry beside a legacy one still goes on, so that the old one is dropped.
  if (edit->state == EntryState::Matches && !edit->legacy) return ConnectResult{};

  JsonValue& root = edit->config.root;
  if (root.find(kServersKey) == nullptr) root.set(kServersKey, JsonValue::object());
  // Looked up again after the possible insertion, so the reference is to the object stored in the
  // tree.
  JsonValue& servers = *root.find(kServersKey);
  servers.set(kEntryName, server_entry(*executable));
  if (edit->legacy) servers.erase(kLegacyEntryName);

  auto saved = save_config(edit->config, edit->now, seams.after_write);
  if (!saved) return saved.error();
  // Checks through the original path, not the resolved one, so a link is followed afresh as a
  // later reader would do.
  if (status(edit->path, *executable).kind != ConnectionState::Kind::Connected) {
    return ConnectError::verify_failed();
  }
  return ConnectResult{*saved};
}

Outcome<ConnectResult> disconnect_claude_desktop(const EditSeams& seams) {
  // No executable is needed: an own entry is removed whichever path it names, so only absent or
  // present matters below.
  Outcome<EditStart> edit = start_edit(seams, {});
  if (!edit) return edit.error();
  if (edit->state == EntryState::Absent && !edit->legacy) return ConnectResult{};

  // The early return leaves only cases where one of our entries was found, so the servers object
  // exists. It stays in the file even if this empties it.
  JsonValue& servers = *edit->config.root.find(kServersKey);
  servers.erase(kEntryName);
  if (edit->legacy) servers.erase(kLegacyEntryName);

  auto saved = save_config(edit->config, edit->now, seams.after_write);
  if (!saved) return saved.error();
  Outcome<ConfigFile> after = read_config(edit->path);
  // Both names must be gone; a file that can no longer be read also counts as a failed check.
  if (!after || entry_state(*after, kEntryName, {}) != EntryState::Absent ||
      is_own(entry_state(*after, kLegacyEntryName, {}))) {
    return ConnectError::verify_failed();
  }
  return ConnectResult{*saved};
}

}  // namespace korvane::connect
