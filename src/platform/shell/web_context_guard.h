// What every web context of the shell gets before its first web process:
// WebKit's bubblewrap sandbox, and no downloads (each one is cancelled at
// once and logged with its host). Plus the start-up check that the sandbox
// can run on this machine. Main thread only. Includes WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace korvane::platform {

// Turns the sandbox on and refuses every download of `context`.
void guard_web_context(WebKitWebContext* context);

// Why WebKit's sandbox cannot start here (bubblewrap missing or refused by
// the system), or none. Without it WebKit aborts at the first web process.
std::optional<std::string> web_sandbox_problem();

}  // namespace korvane::platform
