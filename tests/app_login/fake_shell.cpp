/*
 * Posted functions collect in a mutex-guarded queue until run_posted drains it on the caller's
 * thread, so a test decides when main-loop work happens. Windows are just specs in a map, and
 * closing one posts its Destroyed handler through that same queue.
 */
#include "fake_shell.h"

#include <utility>

namespace korvane::testing {

void FakeShell::emit(std::string_view, std::string) {}

void FakeShell::post(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
    // Counts posts over the shell's lifetime and is not lowered by run_posted, so wait_for_posts
    // also succeeds for functions that have already run.
    ++posts_;
  }
  cv_.notify_all();
}

void FakeShell::run_posted() {
  while (true) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lk(mu_);
      // The batch runs without the lock, so a function may post again without deadlock. If A posts
      // B, the first pass runs A, the second runs B and the third finds nothing.
      batch.swap(queue_);
    }
    if (batch.empty()) return;
    for (auto& fn : batch) fn();
  }
}

bool FakeShell::wait_for_posts(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return posts_ >= n; });
}

size_t FakeShell::posts() const {
  std::lock_guard lk(mu_);
  return posts_;
}

bool FakeShell::has_window(std::string_view label) { return windows_.count(label) > 0; }

bool FakeShell::focus_window(std::string_view label) {
  ++focus_requests_;
  return has_window(label);
}

void FakeShell::close_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The handler is moved out first because erasing the entry destroys its spec.
  auto on_event = std::move(it->second.on_event);
  windows_.erase(it);
  post([on_event = std::move(on_event)] {
    if (on_event) on_event(app::WindowEvent::Destroyed);
  });
}

Result<void, std::string> FakeShell::open_web_window(app::WebWindowSpec spec) {
  if (open_error_) {
    std::string error = std::move(*open_error_);
    // Cleared before the hook runs, so an open_web_window call made inside the hook succeeds.
    open_error_.reset();
    if (auto before = std::move(before_failed_open_)) before();
    return error;
  }
  opened_.push_back(spec);
  std::string label = spec.label;
  windows_.insert_or_assign(std::move(label), std::move(spec));
  return {};
}

void FakeShell::remove_website_data(std::string,
                                    std::function<void(std::optional<std::string>)> done) {
  done(std::nullopt);
}

const app::WebWindowSpec* FakeShell::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void FakeShell::fail_next_open(std::string error, std::function<void()> before) {
  open_error_ = std::move(error);
  before_failed_open_ = std::move(before);
}

}  // namespace korvane::testing
