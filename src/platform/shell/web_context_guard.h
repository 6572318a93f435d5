// What every web context of the shell gets before its first web process:
// WebKit's bubblewrap sandbox, and no downloads (each one is cancelled at
// once and logged with its host). Whether the sandbox can run on this
// machine is sandbox_check.h's. Main thread only. Includes WebKit.
#pragma once

#include <webkit2/webkit2.h>

namespace korvane::platform {

// Turns the sandbox on and refuses every download of `context`.
void guard_web_context(WebKitWebContext* context);

}  // namespace korvane::platform
