// The crash-safe install: the installer killed between any two of its steps
// leaves a program that starts, and the next start completes or undoes it.
#include "app/update/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "app_login/log_capture.h"
#include "fixtures/temp_dir.h"
#include "update/installation.h"

namespace korvane::update {
namespace {

namespace fs = std::filesystem;
using testing::kNewExecutable;
using testing::kNewModule;
using testing::kOldExecutable;
using testing::kOldModule;
using testing::names_in;
using testing::read_bytes;
using testing::run_program;
using testing::TempDir;

// Compared as the exact content of the folder, so a leftover scratch folder fails the check as
// well as a missing file.
const std::set<std::string> kInstalled = {"korvane", "libkorvane-desktop.so"};

UpdateFiles new_files() { return UpdateFiles{kNewExecutable, kNewModule}; }

// Runs the install in a child that kills itself with SIGKILL right after
// `step`; true when it died that way.
bool install_killed_after(const fs::path& dir, InstallStep step) {
  // The install runs in a child because SIGKILL cannot be caught: no destructor or cleanup code
  // runs, and the disk stays just as that step left it.
  pid_t pid = fork();
  if (pid == 0) {
    auto r = install_update_files(dir, new_files(), [step](InstallStep s) {
      if (s == step) raise(SIGKILL);
    });
    // Reached only when the kill did not happen. Then the child exits normally, the helper returns
    // false and the test stops, so a step that is never reported cannot pass unnoticed. _exit also
    // keeps the child from running the test program's exit handlers.
    _exit(r ? 0 : 1);
  }
  int status = 0;
  // Waiting for the child makes sure it is gone before the caller looks at the folder.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(Install, ReplacesBothFilesWithMode0755AndRemovesTheScratchFolder) {
  TempDir root;
  fs::path dir = root / "app";
  testing::write_old_installation(dir);
  auto r = install_update_files(dir, new_files());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_bytes(dir / "korvane"), kNewExecutable);
  EXPECT_EQ(read_bytes(dir / "libkorvane-desktop.so"), kNewModule);
  EXPECT_EQ(testing::mode_of(dir / "korvane"), 0755u);
  EXPECT_EQ(testing::mode_of(dir / "libkorvane-desktop.so"), 0755u);
  EXPECT_EQ(names_in(dir), kInstalled);
  EXPECT_EQ(run_program(dir), "0.3.0\n");
}

TEST(Install, KilledBetweenAnyTwoStepsTheProgramStartsAndTheNextStartSettlesIt) {
  struct Case {
    InstallStep step;
    Recovery recovery;
    bool new_version;  // after the recovery
  };
  // Committed is the turning point. A kill at an earlier step is undone, so after
  // ExecutableWritten the program is still 0.2.1; a kill from Committed on is completed, so
  // recovery brings 0.3.0 although neither installed file had been replaced yet. After Finished
  // there is nothing left to settle.
  const Case cases[] = {
      {InstallStep::ScratchCreated, Recovery::Undone, false},
      {InstallStep::ModuleWritten, Recovery::Undone, false},
      {InstallStep::ExecutableWritten, Recovery::Undone, false},
      {InstallStep::Committed, Recovery::Completed, true},
      {InstallStep::ModuleReplaced, Recovery::Completed, true},
      {InstallStep::ExecutableReplaced, Recovery::Completed, true},
      {InstallStep::Finished, Recovery::NothingToDo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    TempDir root;
    fs::path dir = root / "app";
    testing::write_old_installation(dir);
    ASSERT_TRUE(install_killed_after(dir, c.step));

    // Right after the crash: each path holds a whole file, never the new
    // executable beside the old module, and the program starts.
    std::string exe = read_bytes(dir / "korvane");
    std::string module = read_bytes(dir / "libkorvane-desktop.so");
    EXPECT_TRUE(exe == kOldExecutable || exe == kNewExecutable) << exe;
    EXPECT_TRUE(module == kOldModule || module == kNewModule) << module;
    // The module is replaced before the executable, so a kill after ModuleReplaced may leave the
    // old executable beside the new module, but the reverse pair must not occur.
    EXPECT_FALSE(exe == kNewExecutable && module == kOldModule);
    // The script prints its own version, so the expected output depends on the executable alone.
    EXPECT_EQ(run_program(dir), exe == kNewExecutable ? "0.3.0\n" : "0.2.1\n");

    auto recovery = finish_interrupted_install(dir);
    ASSERT_TRUE(recovery) << recovery.error().message;
    EXPECT_EQ(*recovery, c.recovery);
    EXPECT_EQ(names_in(dir), kInstalled);
    EXPECT_EQ(read_bytes(dir / "korvane"), c.new_version ? kNewExecutable : kOldExecutable);
    EXPECT_EQ(read_bytes(dir / "libkorvane-desktop.so"), c.new_version ? kNewModule : kOldModule);
    EXPECT_EQ(run_program(dir), c.new_version ? "0.3.0\n" : "0.2.1\n");

    // A second start finds nothing to do; an install after an undone one works.
    EXPECT_EQ(*finish_interrupted_install(dir), Recovery::NothingToDo);
    // An undone install must leave nothing behind that blocks the next attempt.
    if (!c.new_version) {
      auto again = install_update_files(dir, new_files());
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(run_program(dir), "0.3.0\n");
    }
  }
}

// After the commit mark: a module that cannot be replaced (immutable, as a
// file in a sticky folder owned by another user would be) means nothing has
// moved, so the install, or the recovery at the next start, removes the
// scratch folder and the old pair stays; once both files are in place the
// install has taken, even when its clean-up fails.
TEST(Install, AfterTheCommitARefusedModuleIsUndoneAndAFailedCleanUpStillInstalls) {
  {
    TempDir probe;
    if (!testing::immutable_supported(probe.path()))
      GTEST_SKIP() << "files cannot be made immutable here";
  }
  struct Case {
    const char* name;
    bool crash_after_commit;  // the installer dies after the mark; the next start settles it
    bool immutable_module;    // the installed module cannot be replaced
    bool stuck_mark;          // the commit mark cannot be removed once both files moved
    bool want_ok;             // of the install, or of the recovery after the crash
    bool new_version;
  } cases[] = {
      {"install, immutable module", false, true, false, false, false},
      {"recovery, immutable module", true, true, false, true, false},
      {"install, clean-up fails", false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::path dir = root / "app";
    fs::path scratch = dir / kScratchName;
    testing::write_old_installation(dir);
    testing::ImmutableFiles immutable;
    if (c.crash_after_commit) {
      ASSERT_TRUE(install_killed_after(dir, InstallStep::Committed));
    }
    if (c.immutable_module) {
      ASSERT_TRUE(immutable.add(dir / "libkorvane-desktop.so"));
    }

    if (c.crash_after_commit) {
      testing::LogCapture log("korvane_lib::update");
      auto recovery = finish_interrupted_install(dir);
      ASSERT_EQ(recovery.ok(), c.want_ok) << (recovery ? "" : recovery.error().message);
      EXPECT_EQ(*recovery, Recovery::Undone);
      // The log says why the committed install was undone.
      EXPECT_EQ(log.text(),
                "warning an interrupted update was undone: Korvane cannot replace "
                "its files in " +
                    dir.string() + " (Operation not permitted); the old version stays\n");
    } else {
      auto r = install_update_files(dir, new_files(), [&](InstallStep s) {
        if (c.stuck_mark && s == InstallStep::ExecutableReplaced) {
          ASSERT_TRUE(immutable.add(scratch / kCommitMarkName));
        }
      });
      ASSERT_EQ(r.ok(), c.want_ok) << (r ? "" : r.error().message);
      if (!r) {
        EXPECT_EQ(r.error().message, "Korvane cannot replace its files in " + dir.string() +
                                         " (Operation not permitted); nothing was changed");
      }
    }
    EXPECT_EQ(read_bytes(dir / "korvane"), c.new_version ? kNewExecutable : kOldExecutable);
    EXPECT_EQ(read_bytes(dir / "libkorvane-desktop.so"), c.new_version ? kNewModule : kOldModule);
    EXPECT_EQ(run_program(dir), c.new_version ? "0.3.0\n" : "0.2.1\n");
    // Only the clean-up that failed leaves the scratch folder; the next
    // start removes it.
    EXPECT_EQ(fs::exists(scratch), c.stuck_mark);
    immutable.clear();
    EXPECT_EQ(*finish_interrupted_install(dir),
              c.stuck_mark ? Recovery::Completed : Recovery::NothingToDo);
    EXPECT_EQ(names_in(dir), kInstalled);

    // Once the module can be replaced, the update installs.
    if (!c.new_version) {
      auto again = install_update_files(dir, new_files());
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(run_program(dir), "0.3.0\n");
    }
  }
}

TEST(Install, RecoveryLeavesAFolderThatAnotherProcessIsInstallingInto) {
  TempDir root;
  fs::path dir = root / "app";
  testing::write_old_installation(dir);
  fs::path scratch = dir / kScratchName;
  fs::create_directory(scratch);
  std::ofstream(scratch / "korvane") << "half";
  // A lock from flock belongs to the opened file, not to the process, so holding it through this
  // descriptor blocks the calls below just as another process would.
  int fd = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto recovery = finish_interrupted_install(dir);
  ASSERT_TRUE(recovery);
  // Busy is a successful result, not an error: recovery steps aside and leaves the half-written
  // file to the holder of the lock.
  EXPECT_EQ(*recovery, Recovery::Busy);
  EXPECT_TRUE(fs::exists(scratch / "korvane"));
  auto install = install_update_files(dir, new_files());
  // An install, unlike recovery, fails when the folder is locked, and it must leave the old
  // executable in place.
  ASSERT_FALSE(install);
  EXPECT_NE(install.error().message.find("another update"), std::string::npos);
  EXPECT_EQ(read_bytes(dir / "korvane"), kOldExecutable);
  ::close(fd);
  // Closing the descriptor released the lock, so the same folder now counts as an abandoned
  // install. It was never committed and is therefore undone.
  EXPECT_EQ(*finish_interrupted_install(dir), Recovery::Undone);
  EXPECT_EQ(names_in(dir), kInstalled);
}

}  // namespace
}  // namespace korvane::update
