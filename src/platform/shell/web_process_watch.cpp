/*
 * Decides whether a view whose web process ended is restarted or given up. Each watched view has
 * its own Watch, handed to the signal handler as its data, so one view's ends do not use up
 * another's budget.
 */
#include "platform/shell/web_process_watch.h"

#include <spdlog/spdlog.h>

namespace korvane::platform {
namespace {

struct Watch {
  std::string name;
  std::function<void(WebKitWebView*)> restart;
  std::function<void(WebKitWebView*)> give_up;
  RestartBudget budget;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the application";
  }
  return "ended";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // Ended on purpose: not a failure.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (!watch->budget.spend(std::chrono::steady_clock::now())) {
    spdlog::error("the web process of the {} view {}: not restarted, it ended {} times within {} s",
                  watch->name, reason_text(reason), RestartBudget::kLimit,
                  RestartBudget::kWindow.count());
    if (watch->give_up) watch->give_up(view);
    return;
  }
  spdlog::warn("the web process of the {} view {}; reloading the page", watch->name,
               reason_text(reason));
  watch->restart(view);
}

}  // namespace

// Records this end before counting, so a refused end counts as well. With a limit of 3 and a
// window of 60 s, ends at 0, 20 and 50 s give true, true and false; one at 61 s drops the first
// but still counts three, so it is refused too.
bool RestartBudget::spend(std::chrono::steady_clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);
  return ends_.size() < kLimit;
}

void watch_web_process(WebKitWebView* view, std::string name,
                       std::function<void(WebKitWebView*)> restart,
                       std::function<void(WebKitWebView*)> give_up) {
  auto* watch = new Watch{std::move(name), std::move(restart), std::move(give_up), {}};
  // The closure's destroy notify owns the Watch and frees it when the handler goes, at the latest
  // with the view.
  g_signal_connect_data(
      view, "web-process-terminated", G_CALLBACK(on_terminated), watch,
      [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace korvane::platform
