// The start-up check that WebKit's web process sandbox can run on this
// machine, made with the programs WebKit itself runs: bubblewrap, with the
// namespaces WebKit asks for, and, when a session bus is set, the session
// bus proxy started under bubblewrap. WebKit aborts the whole application
// when either cannot start; the check lets start-up end with a clear text
// instead. Plus the removal of the environment switch that would turn the
// sandbox off.
//
// Main thread only, before the first web context; the removal while no
// other thread reads the environment. Includes no GLib header.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::platform {

// The programs WebKit runs its sandbox with. WebKitGTK has their paths
// compiled in (Debian's build: these) and never looks them up in PATH;
// tests point the check at others.
struct SandboxTools {
  std::filesystem::path bwrap = "/usr/bin/bwrap";
  std::filesystem::path dbus_proxy = "/usr/bin/xdg-dbus-proxy";
};

// The environment variable that turns WebKit's sandbox off.
inline constexpr const char* kSandboxOffSwitch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// Why WebKit's sandbox cannot start here, as start-up's error text ("the
// web view sandbox cannot start: ..."), or none. `session_bus` is the
// value of DBUS_SESSION_BUS_ADDRESS when it is set: WebKit then starts the
// proxy before the first web process, so the check starts one too (with a
// socket of its own in a private temporary folder), waits until it is
// ready, and ends it.
std::optional<std::string> web_sandbox_problem(const SandboxTools& tools,
                                               const std::optional<std::string>& session_bus);

// Removes kSandboxOffSwitch from the process's environment; true when it
// was there.
bool remove_sandbox_off_switch();

}  // namespace korvane::platform
