// Brings a view back when its web process ends abnormally (a crash or the
// memory limit): `restart` runs, unless the process of that view already
// ended three times within a minute; then the log says why and `give_up`
// runs (none: the view is left as it is). Main thread only. Includes WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/shell/restart_budget.h"

namespace korvane::platform {

// Watches `view` (named `name` in the log) for as long as it lives. Both
// functions run inside WebKit's signal: one that would destroy the view
// defers that to the main loop.
void watch_web_process(WebKitWebView* view, std::string name,
                       std::function<void(WebKitWebView*)> restart,
                       std::function<void(WebKitWebView*)> give_up = {});

}  // namespace korvane::platform
