// FakeShell: the window shell for the sign-in tests. It keeps the web
// windows it was asked to open (their specs, handlers included), counts
// focus requests, and queues posted functions until the test's "main loop"
// (`run_posted`) runs them. Closing a window queues its Destroyed event the
// way the real shell delivers it after the window has gone.
//
// Threads: `post` and `emit` from any thread; everything else from the test
// thread, which plays the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"

namespace korvane::testing {

class FakeShell final : public app::Shell {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  void post(std::function<void()> fn) override;

  bool has_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  Result<void, std::string> open_web_window(app::WebWindowSpec spec) override;
  void remove_website_data(std::string data_dir,
                           std::function<void(std::optional<std::string>)> done) override;

  // Runs the queued functions (and those they queue) on this thread.
  void run_posted();
  // Waits until at least `n` functions were posted in all.
  bool wait_for_posts(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  size_t posts() const;

  // The spec of the open window `label`, none when it is not open.
  const app::WebWindowSpec* window(std::string_view label) const;
  // Every spec open_web_window was given, in order.
  const std::vector<app::WebWindowSpec>& opened() const { return opened_; }
  int focus_requests() const { return focus_requests_; }
  // The next open_web_window fails with `error`, after running `before`
  // (which may open the window itself, like a racing call).
  void fail_next_open(std::string error, std::function<void()> before = {});

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> queue_;
  size_t posts_ = 0;

  std::map<std::string, app::WebWindowSpec, std::less<>> windows_;
  std::vector<app::WebWindowSpec> opened_;
  int focus_requests_ = 0;
  std::optional<std::string> open_error_;
  std::function<void()> before_failed_open_;
};

}  // namespace korvane::testing
