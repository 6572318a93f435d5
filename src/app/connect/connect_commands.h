// Connecting and disconnecting Claude Desktop: writing or refreshing the
// application's entry "korvane" (dropping an own legacy "garmin" entry), or
// removing both, through the safe write of save_config, then reading the file
// back to prove the result. Everything else in the file keeps its order and
// its values. Blocking file I/O; the commands call these on the main thread,
// one at a time.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/connect/connect_error.h"
#include "app/connect/save_config.h"

namespace korvane::connect {

struct ConnectResult {
  // The backup written by this call; none when nothing was changed or the
  // file did not exist before.
  std::optional<std::filesystem::path> backup_path;
};

// {"backupPath": text or null}.
nlohmann::ordered_json to_json(const ConnectResult& result);

// What tests replace: the clock that names backups, and a hook between the
// write of the temporary file and the change check.
struct EditSeams {
  std::function<std::tm()> local_time = local_now;
  AfterWriteHook after_write;
};

// `executable` is what resolve_executable() gave at start-up. Errors: Io,
// UnsuitableExe, ClaudeNotInstalled, Malformed, NameTaken,
// ChangedDuringWrite, VerifyFailed.
Outcome<ConnectResult> connect_claude_desktop(const Outcome<std::filesystem::path>& executable,
                                              const EditSeams& seams = {});

// The executable is not consulted. Errors as connect, without UnsuitableExe.
Outcome<ConnectResult> disconnect_claude_desktop(const EditSeams& seams = {});

}  // namespace korvane::connect
