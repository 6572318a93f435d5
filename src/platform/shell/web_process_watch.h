// Brings a view back when its web process ends abnormally (a crash or the
// memory limit): `reload` runs, unless the process of that view already
// ended three times within a minute; then the view is left as it is and the
// log says why. Main thread only. Includes WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace korvane::platform {

// The restart rule: at most kLimit restarts within kWindow.
class RestartBudget {
 public:
  static constexpr size_t kLimit = 3;
  static constexpr std::chrono::seconds kWindow{60};
  // Records an end at `now`; true when the view may be restarted.
  bool spend(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> ends_;
};

// Watches `view` (named `name` in the log) for as long as it lives.
void watch_web_process(WebKitWebView* view, std::string name,
                       std::function<void(WebKitWebView*)> reload);

}  // namespace korvane::platform
