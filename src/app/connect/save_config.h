// The safe write of Claude Desktop's configuration: a backup of the old bytes
// beside the file, the new text in a temporary file beside it, flushed, a
// check that nobody changed the file meanwhile, one rename (for a new file,
// one that never replaces), and a flush of the folder. Before the rename every failure leaves the
// file as it was; a backup, once written, is kept. Blocking file I/O; any thread, but two writers
// of one file in one process must not overlap (the temporary file's name carries only the process
// id).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/connect/config_file.h"
#include "app/connect/connect_error.h"

namespace korvane::connect {

// Test seam: runs after the temporary file is written and flushed, before
// the change check and the rename (for a new file, just before the install
// that never replaces).
using AfterWriteHook = std::function<void()>;

// The local wall-clock time now.
std::tm local_now();

// The path in the same folder whose name is `path`'s file name followed by
// `suffix`.
std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view suffix);

// The text written for `config`: the mark when the file had one, `root` as
// pretty text, a line feed when the file ended with one.
std::string config_text(const ConfigFile& config);

// Writes `bytes` to a new file <name>.bak-YYYYmmdd-HHMMSS (then -2, -3, ...
// when the name exists), created 0600, then given `mode`, and flushed.
// Returns its path, or Io (a partly written backup is removed).
Outcome<std::filesystem::path> write_backup(const std::filesystem::path& path,
                                            std::string_view bytes, mode_t mode,
                                            const std::tm& local_time);

// Replaces the file at `config.path` with config_text(config). Returns the
// backup path, or none when the file had not existed. Io, or
// ChangedDuringWrite when the file differs from `config.content` just before
// the rename (vanished or changed), or, for a file that had not existed,
// when one is there at the install (which never replaces it).
Outcome<std::optional<std::filesystem::path>> save_config(const ConfigFile& config,
                                                          const std::tm& local_time,
                                                          const AfterWriteHook& after_write = {});

}  // namespace korvane::connect
