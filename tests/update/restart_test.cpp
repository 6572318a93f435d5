// The restart after an install runs the new program at the path resolved
// before the install, with the process's arguments.
#include "app/update/restart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/update/install.h"
#include "fixtures/temp_dir.h"
#include "update/installation.h"

namespace korvane::update {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child with its stdout captured; the child's output.
std::string output_of(const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    body();
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

TEST(Restart, RunsTheNewProgramAtTheResolvedPathWithTheProcessArguments) {
  testing::TempDir root;
  fs::path dir = root / "app";
  testing::write_old_installation(dir);
  const fs::path exe = dir / "korvane";  // resolved before the install
  const std::string new_exe = "#!/bin/sh\necho 0.3.0 \"$@\"\n";
  std::string out = output_of([&] {
    auto r = install_update_files(dir, UpdateFiles{new_exe, testing::kNewModule});
    if (!r) {
      std::printf("install failed: %s\n", r.error().message.c_str());
      return;
    }
    UpdateError e = restart_into(exe, {"korvane", "--flag", "two words"});
    std::printf("%s\n", e.message.c_str());
    std::fflush(stdout);
  });
  EXPECT_EQ(out, "0.3.0 --flag two words\n");
}

TEST(Restart, AFailedExecSaysWhy) {
  testing::TempDir root;
  UpdateError e = restart_into(root / "missing", {"korvane"});
  EXPECT_EQ(e.message,
            "cannot restart " + (root / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace korvane::update
