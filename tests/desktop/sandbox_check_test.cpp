// The start-up check of the web view sandbox against real bubblewrap and a
// real session bus proxy at WebKit's paths, and against stand-ins at other
// paths that fail in the ways the real ones can.
#include "platform/shell/sandbox_check.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>

#include "fixtures/temp_dir.h"

namespace korvane::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Writes an executable shell script that stands in for a tool, and returns its path. The parent
// folders are made first, so a name may hold a subfolder, as "bin/bwrap" does. The stream is a
// temporary that closes at the end of its statement, so the text is on file before the script can
// be run.
std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

TEST(SandboxCheck, ToolsDefaultToThePathsCompiledIntoWebKit) {
  Dl_info info{};
  // Finds the file of the loaded library that holds this function, so the search reads the very
  // WebKit this program is linked to.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&webkit_get_major_version), &info), 0);
  std::ifstream in(info.dli_fname, std::ios::binary);
  const std::string library((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened reads as an empty string; the floor on the size stops the test
  // here instead of blaming the paths.
  ASSERT_GT(library.size(), 1000000u) << info.dli_fname;
  const SandboxTools tools;
  for (const auto& path : {tools.bwrap, tools.dbus_proxy}) {
    // The NUL on each side makes the match a whole C string: "/usr/bin/bwrap" would not be found
    // inside a longer path that merely contains it.
    EXPECT_NE(library.find(std::string(1, '\0') + path.string() + std::string(1, '\0')),
              std::string::npos)
        << path << " in " << info.dli_fname;
  }
}

TEST(SandboxCheck, TriesWhatWebKitRuns) {
  TempDir dir;
  // The trials' folders land here (read once, at GLib's first use).
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  // Had anything in this process asked GLib for the folder earlier, the old value would stick and
  // the emptiness check at the end would look in the wrong place.
  ASSERT_EQ(std::filesystem::path(g_get_tmp_dir()), tmp.path());
  // Nothing listens at this address, but its folder exists; the last case takes the folder away
  // too.
  const std::string bus = "unix:path=" + (dir / "session-bus").string() + ",guid=0123";
  const auto failing = script(dir, "fail", "exit 1");
  const auto refusing =
      script(dir, "refuse", "echo 'bwrap: No permissions to create new namespace' >&2\nexit 1");
  // The shell kills itself, so its wait status carries a signal and no exit code.
  const auto killed = script(dir, "killed", "kill -KILL $$");
  const auto no_listen =
      script(dir, "no-listen", "echo 'xdg-dbus-proxy: cannot listen' >&2\nexit 1");
  const auto not_ready = script(dir, "not-ready", "exit 0");
  // Bears the real tool's name, so a lookup through PATH would pick it up and fail.
  script(dir, "bin/bwrap", "exit 1");
  const std::string missing = (dir / "missing").string();
  const SandboxTools webkit;
  struct Case {
    const char* name;
    SandboxTools tools;
    // Without a value there is no session bus, and then a missing proxy is no problem.
    std::optional<std::string> bus;
    // Without a value PATH stays as it is, which differs from "", an empty PATH.
    std::optional<std::string> path_env;  // PATH for the case
    std::string problem;                  // empty: none; ends with "...": a prefix
  };
  const std::string no = "the web view sandbox cannot start: ";
  const Case cases[] = {
      {"WebKit's tools, no session bus", webkit, std::nullopt, std::nullopt, ""},
      {"WebKit's tools and a session bus", webkit, bus, std::nullopt, ""},
      {"an empty PATH", webkit, bus, "", ""},
      {"a failing bwrap earlier in PATH", webkit, bus, (dir / "bin").string() + ":/usr/bin", ""},
      {"no bubblewrap at its path, a working one in PATH",
       {missing, webkit.dbus_proxy},
       std::nullopt,
       "/usr/bin",
       no + "bubblewrap is not installed at " + missing},
      {"bubblewrap failing without a word",
       {failing, webkit.dbus_proxy},
       std::nullopt,
       std::nullopt,
       no + failing.string() + " ended with exit code 1"},
      {"bubblewrap naming its refusal",
       {refusing, webkit.dbus_proxy},
       std::nullopt,
       std::nullopt,
       no + "bwrap: No permissions to create new namespace"},
      {"bubblewrap ended by a signal",
       {killed, webkit.dbus_proxy},
       std::nullopt,
       std::nullopt,
       no + killed.string() + " ended by signal 9 (Killed)"},
      {"no proxy at its path, a session bus",
       {webkit.bwrap, missing},
       bus,
       std::nullopt,
       no + "the session bus proxy is not installed at " + missing},
      {"no proxy, no session bus: none is started",
       {webkit.bwrap, missing},
       std::nullopt,
       std::nullopt,
       ""},
      {"a proxy that cannot listen",
       {webkit.bwrap, no_listen},
       bus,
       std::nullopt,
       no + "the session bus proxy did not start: xdg-dbus-proxy: cannot listen"},
      {"a proxy that ends before it is ready",
       {webkit.bwrap, not_ready},
       bus,
       std::nullopt,
       no + "the session bus proxy did not start: " + not_ready.string() +
           " (under /usr/bin/bwrap) ended with exit code 0"},
      {"a session bus in a folder that is not there", webkit,
       "unix:path=" + (dir / "gone/bus").string(), std::nullopt,
       no + "the session bus proxy did not start: bwrap: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the if so that the changed PATH lasts through the check below and ends with
    // this round of the loop.
    std::optional<ScopedEnv> path;
    if (c.path_env) path.emplace("PATH", c.path_env->c_str());
    const auto problem = web_sandbox_problem(c.tools, c.bus);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, std::nullopt);
    } else if (c.problem.ends_with("...")) {
      // The next line dereferences the optional, so a missing problem has to end the test here.
      ASSERT_TRUE(problem.has_value());
      // Searching backwards from position 0 can match only at the start, so 0 means the text
      // begins with the expected part, its three dots cut off. The rest is bubblewrap's own
      // wording.
      EXPECT_EQ(problem->rfind(c.problem.substr(0, c.problem.size() - 3), 0), 0u) << *problem;
    } else {
      EXPECT_EQ(problem, c.problem);
    }
  }
  // Every trial's socket and folder are gone again.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(SandboxCheck, TheOffSwitchLeavesTheEnvironment) {
  ScopedEnv set(kSandboxOffSwitch, "1");
  EXPECT_TRUE(remove_sandbox_off_switch());
  EXPECT_EQ(std::getenv(kSandboxOffSwitch), nullptr);
  // With the variable already gone, a second call has nothing to remove and reports that.
  EXPECT_FALSE(remove_sandbox_off_switch());
}

}  // namespace
}  // namespace korvane::platform
