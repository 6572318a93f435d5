// Installs an update's two files beside the running ones, crash-safely, and
// settles an install that a crash interrupted.
//
// The install writes both files (mode 0755, flushed) into a scratch folder
// inside the executable's folder (same file system), flushes a commit mark,
// then renames the module into place and `korvane` last, and removes the
// scratch folder. At every instant each path holds a complete file, and a
// crash leaves a program that starts: before the mark the old pair stands;
// after it the new module may run under the old executable, which only
// loads it. `finish_interrupted_install`, run at the next desktop start (not
// by the MCP face), completes a marked install and removes an unmarked one.
// A module that cannot be replaced (its rename refused) means nothing has
// moved: the install, or the recovery, removes the scratch folder and the
// old pair stays.
//
// Blocking file I/O; any thread. One process at a time works on a folder's
// scratch folder (an advisory lock on it); others are told it is busy.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/update/update_archive.h"
#include "app/update/update_error.h"
#include "db/result.h"

namespace korvane::update {

// The scratch folder's name in the executable's folder, and the commit mark
// inside it.
inline constexpr std::string_view kScratchName = ".korvane-update";
inline constexpr std::string_view kCommitMarkName = "complete";

// The points between the install's steps, in order.
enum class InstallStep {
  ScratchCreated,      // the empty scratch folder exists
  ModuleWritten,       // the new module is in it, flushed
  ExecutableWritten,   // the new executable is in it, flushed
  Committed,           // the commit mark is flushed
  ModuleReplaced,      // the module path holds the new module
  ExecutableReplaced,  // the executable path holds the new executable
  Finished,            // the scratch folder is gone
};

// Called after each step (tests stop the process there).
using InstallStepHook = std::function<void(InstallStep)>;

// Whether the folder can take an install: it exists and this process may
// create files in it. The message says why not (a system package's folder).
Result<void, UpdateError> check_install_folder(const std::filesystem::path& exe_dir);

// Installs `files` as `korvane` and `libkorvane-desktop.so` in `exe_dir`,
// settling an interrupted earlier install first. A failure before the
// commit mark, or of the module's rename after it, leaves the old files and
// no scratch folder (the message says that the program's files cannot be
// replaced); a failure between the two renames leaves the scratch folder for
// the next start to finish. Once both files are in place the install has
// succeeded, even when the flush or the scratch folder's removal fails.
Result<void, UpdateError> install_update_files(const std::filesystem::path& exe_dir,
                                               const UpdateFiles& files,
                                               const InstallStepHook& after_step = {});

enum class Recovery {
  NothingToDo,  // no scratch folder
  Completed,    // a committed install was finished
  Undone,       // an uncommitted install's scratch folder was removed, or a
                // committed one's whose module could not be replaced
  Busy,         // another process holds the scratch folder; left alone
};

// Settles what an interrupted install left in `exe_dir`.
Result<Recovery, UpdateError> finish_interrupted_install(const std::filesystem::path& exe_dir);

}  // namespace korvane::update
