#include "app/update/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "app/connect/file_io.h"
#include "garmin/log.h"

namespace korvane::update {

namespace fs = std::filesystem;
using connect::chmod_fd;
using connect::close_fd;
using connect::sync_fd;
using connect::sync_folder;
using connect::write_all;

namespace {

constexpr const char* kLogTarget = "korvane_lib::update";
constexpr const char* kUndoneText =
    "an interrupted update was undone: Korvane cannot replace its files in {} ({}); the old "
    "version stays";

UpdateError io_error(const std::string& what, const fs::path& path, int error) {
  return UpdateError{what + " " + path.string() + ": " + std::strerror(error)};
}

// Closes a descriptor when it goes out of scope (its flock goes with it).
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close_fd(fd);
  }
};

// A link counts as existing even when its target is gone. Any lstat failure, not just a missing
// entry, reads as absent.
bool exists_no_follow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Result<void, UpdateError> sync_dir(const fs::path& dir) {
  if (int e = sync_folder(dir)) return io_error("cannot flush the folder", dir, e);
  return {};
}

// Opens the scratch folder and takes its lock without waiting. false in
// `locked` when another process holds it.
Result<void, UpdateError> lock_scratch(const fs::path& scratch, Fd& fd, bool& locked) {
  // The lock belongs to this descriptor, so it lasts as long as the caller's `fd`. O_NOFOLLOW
  // makes the open fail if the scratch name is a symbolic link.
  fd.fd = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd.fd < 0) return io_error("cannot open the update folder", scratch, errno);
  while (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    // A signal can interrupt flock even though LOCK_NB keeps it from waiting, so the call is
    // repeated.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      locked = false;
      return {};
    }
    return io_error("cannot lock the update folder", scratch, errno);
  }
  locked = true;
  return {};
}

// Writes `bytes` to a new file at `path` with mode 0755 and flushes it.
Result<void, UpdateError> write_new_file(const fs::path& path, std::string_view bytes,
                                         mode_t mode) {
  Fd fd;
  // O_EXCL refuses a path that already exists. The final mode is set by chmod afterwards, since
  // the umask could remove bits from a mode given to open.
  fd.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd.fd < 0) return io_error("cannot create", path, errno);
  if (int e = chmod_fd(fd.fd, mode)) return io_error("cannot set the mode of", path, e);
  if (int e = write_all(fd.fd, bytes)) return io_error("cannot write", path, e);
  if (int e = sync_fd(fd.fd)) return io_error("cannot flush", path, e);
  // Closed by hand so that an error reported by close is seen; the -1 then keeps the destructor
  // from closing the same number again.
  int e = close_fd(fd.fd);
  fd.fd = -1;
  if (e) return io_error("cannot close", path, e);
  return {};
}

Result<void, UpdateError> rename_into(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return io_error("cannot move the new file into place at", to, errno);
  return {};
}

Result<void, UpdateError> remove_scratch(const fs::path& scratch) {
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (ec) return UpdateError{"cannot remove " + scratch.string() + ": " + ec.message()};
  return sync_dir(scratch.parent_path());
}

// The module's rename was refused (an immutable file, a sticky folder
// holding another owner's file, ...): nothing has moved.
UpdateError cannot_replace(const fs::path& exe_dir, int error) {
  return UpdateError{"Korvane cannot replace its files in " + exe_dir.string() + " (" +
                     std::strerror(error) + "); nothing was changed"};
}

// Moves the module into place; on failure errno, with nothing moved.
int move_module(const fs::path& exe_dir, const fs::path& scratch) {
  if (::rename((scratch / kModuleName).c_str(), (exe_dir / kModuleName).c_str()) != 0) return errno;
  return 0;
}

// Moves what a committed install has not yet moved, module first. A refused
// module move leaves the old pair standing: the install is undone, and the
// log says why.
Result<Recovery, UpdateError> complete(const fs::path& exe_dir, const fs::path& scratch) {
  if (exists_no_follow(scratch / kModuleName)) {
    if (int e = move_module(exe_dir, scratch)) {
      garmin::module_logger(kLogTarget)->warn(kUndoneText, exe_dir.string(), std::strerror(e));
      if (auto r = remove_scratch(scratch); !r) return std::move(r).take_error();
      return Recovery::Undone;
    }
    if (auto r = sync_dir(exe_dir); !r) return std::move(r).take_error();
  }
  if (exists_no_follow(scratch / kExecutableName)) {
    if (auto r = rename_into(scratch / kExecutableName, exe_dir / kExecutableName); !r)
      return std::move(r).take_error();
    if (auto r = sync_dir(exe_dir); !r) return std::move(r).take_error();
  }
  if (auto r = remove_scratch(scratch); !r) return std::move(r).take_error();
  return Recovery::Completed;
}

}  // namespace

Result<void, UpdateError> check_install_folder(const fs::path& exe_dir) {
  struct stat st;
  if (::stat(exe_dir.c_str(), &st) != 0)
    return io_error("cannot find the program's folder", exe_dir, errno);
  if (!S_ISDIR(st.st_mode)) return UpdateError{exe_dir.string() + " is not a folder"};
  // Creating or renaming entries needs both write and search permission on the folder. AT_EACCESS
  // tests the effective user, the one the later file calls run as.
  if (::faccessat(AT_FDCWD, exe_dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    // Saved at once because building the message may overwrite errno.
    int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS)
      return UpdateError{"Korvane cannot update itself in " + exe_dir.string() + " (" +
                         std::strerror(e) +
                         "): the folder is not writable for this user; update it the way it "
                         "was installed (the system's package manager) or move Korvane to a "
                         "folder you own"};
    return io_error("cannot check the program's folder", exe_dir, e);
  }
  return {};
}

Result<void, UpdateError> install_update_files(const fs::path& exe_dir, const UpdateFiles& files,
                                               const InstallStepHook& after_step) {
  auto step = [&](InstallStep s) {
    if (after_step) after_step(s);
  };
  auto settled = finish_interrupted_install(exe_dir);
  if (!settled) return std::move(settled).take_error();
  if (*settled == Recovery::Busy) return UpdateError{"another update is being installed"};
  if (auto r = check_install_folder(exe_dir); !r) return r;

  const fs::path scratch = exe_dir / kScratchName;
  if (::mkdir(scratch.c_str(), 0700) != 0) {
    int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS) {
      auto why = check_install_folder(exe_dir);
      if (!why) return why;
    }
    return io_error("cannot create the update folder", scratch, e);
  }
  Fd lock;
  bool locked = false;
  auto undo = [&](UpdateError error) -> Result<void, UpdateError> {
    (void)remove_scratch(scratch);
    return error;
  };
  if (auto r = lock_scratch(scratch, lock, locked); !r) return undo(r.error());
  if (!locked) return UpdateError{"another update is being installed"};
  if (auto r = sync_dir(exe_dir); !r) return undo(r.error());
  step(InstallStep::ScratchCreated);

  if (auto r = write_new_file(scratch / kModuleName, files.module, 0755); !r)
    return undo(r.error());
  step(InstallStep::ModuleWritten);
  if (auto r = write_new_file(scratch / kExecutableName, files.executable, 0755); !r)
    return undo(r.error());
  step(InstallStep::ExecutableWritten);

  if (auto r = write_new_file(scratch / kCommitMarkName, "", 0600); !r) return undo(r.error());
  if (auto r = sync_dir(scratch); !r) return undo(r.error());
  step(InstallStep::Committed);

  // A refused module move has moved nothing: the install is undone.
  if (int e = move_module(exe_dir, scratch)) return undo(cannot_replace(exe_dir, e));
  // From here on a failure leaves the scratch folder for the next start,
  // which finishes the moves.
  auto interrupted = [](const UpdateError& error) {
    return UpdateError{error.message + "; the install completes at the next start"};
  };
  if (auto r = sync_dir(exe_dir); !r) return interrupted(r.error());
  step(InstallStep::ModuleReplaced);
  if (auto r = rename_into(scratch / kExecutableName, exe_dir / kExecutableName); !r)
    return interrupted(r.error());

  // Both files are in place: the install has taken, whatever the flush and
  // the clean-up say (a scratch folder left behind is removed at the next
  // start).
  (void)sync_dir(exe_dir);
  step(InstallStep::ExecutableReplaced);
  if (remove_scratch(scratch)) step(InstallStep::Finished);
  return {};
}

Result<Recovery, UpdateError> finish_interrupted_install(const fs::path& exe_dir) {
  const fs::path scratch = exe_dir / kScratchName;
  struct stat st;
  if (::lstat(scratch.c_str(), &st) != 0) {
    if (errno == ENOENT) return Recovery::NothingToDo;
    return io_error("cannot inspect", scratch, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    // Not ours to interpret: a stray file or link under the scratch name.
    if (::unlink(scratch.c_str()) != 0) return io_error("cannot remove", scratch, errno);
    return Recovery::Undone;
  }
  Fd lock;
  bool locked = false;
  if (auto r = lock_scratch(scratch, lock, locked); !r) return std::move(r).take_error();
  if (!locked) return Recovery::Busy;
  if (exists_no_follow(scratch / kCommitMarkName)) return complete(exe_dir, scratch);
  if (auto r = remove_scratch(scratch); !r) return std::move(r).take_error();
  return Recovery::Undone;
}

}  // namespace korvane::update
