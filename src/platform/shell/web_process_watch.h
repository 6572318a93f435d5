// Brings a view back when its web process ends abnormally (a crash or the
// memory limit): `reload` runs, unless the process of that view already
// ended three times within a minute; then the view is left as it is and the
// log says why. Main thread only. Includes WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/shell/restart_budget.h"

namespace korvane::platform {

// Watches `view` (named `name` in the log) for as long as it lives.
void watch_web_process(WebKitWebView* view, std::string name,
                       std::function<void(WebKitWebView*)> reload);

}  // namespace korvane::platform
