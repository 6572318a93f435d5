/*
 * Runs posted functions one after another on a thread started by the constructor, while tests on
 * other threads read or wait on what the shell has recorded. One mutex, mu_, guards the queue, the
 * timeline, the window labels and the website-data settings, and one condition variable wakes both
 * the loop and the waiting tests. Posted functions and removal callbacks run with mu_ released, so
 * they may call back into the shell. The destructor sets quit_ and joins the thread, and functions
 * still queued then are dropped.
 */
#include "fake_shell.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::testing {

FakeShell::FakeShell() {
  // The new thread needs mu_ before it can take work, so holding it here means main_id_ is set
  // before a posted function can reach note_thread.
  std::unique_lock lock(mu_);
  main_ = std::thread([this] { loop(); });
  main_id_ = main_.get_id();
}

FakeShell::~FakeShell() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
    held_done_ = nullptr;
  }
  cv_.notify_all();
  main_.join();
}

void FakeShell::loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // Quitting wins over queued work: with three functions waiting and quit_ set, none of the
      // three runs.
      if (quit_) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // mu_ is not recursive, so a function that calls emit or post would deadlock if it ran inside
    // the block above.
    fn();
  }
}

// Takes mu_ itself, so callers must call it before they lock.
void FakeShell::note_thread() {
  if (std::this_thread::get_id() != main_id_) {
    std::lock_guard lock(mu_);
    ++off_main_;
  }
}

void FakeShell::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mu_);
  timeline_.push_back({TimelineEntry::Kind::Event, std::string(event), std::move(payload_json)});
  // The loop and the test waiters share cv_ with different conditions; waking a single thread
  // could pick one whose condition is still false.
  cv_.notify_all();
}

void FakeShell::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // Functions queued before stop_loop still run; later ones are dropped without a sign to the
  // caller.
  if (loop_stopped_) return;
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

bool FakeShell::has_window(std::string_view label) {
  note_thread();
  std::lock_guard lock(mu_);
  return windows_.find(label) != windows_.end();
}

bool FakeShell::focus_window(std::string_view label) { return has_window(label); }

void FakeShell::close_window(std::string_view label) {
  note_thread();
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
}

Result<void, std::string> FakeShell::open_web_window(app::WebWindowSpec spec) {
  note_thread();
  std::lock_guard lock(mu_);
  windows_.insert(spec.label);
  return {};
}

void FakeShell::remove_website_data(std::string data_dir,
                                    std::function<void(std::optional<std::string>)> done) {
  note_thread();
  WebsiteData outcome;
  std::string error;
  {
    std::lock_guard lock(mu_);
    website_data_requests_.push_back(std::move(data_dir));
    outcome = website_data_;
    error = website_data_error_;
    // The callback is stored under the same lock as the request, so a test woken by the request
    // finds it ready for release_website_data.
    if (outcome == WebsiteData::Hold) held_done_ = std::move(done);
    cv_.notify_all();
  }
  switch (outcome) {
    case WebsiteData::Ok: done(std::nullopt); break;
    case WebsiteData::Fail: done(error); break;
    case WebsiteData::Hold: break;
    case WebsiteData::Drop: done = nullptr; break;
  }
}

void FakeShell::set_windows(std::set<std::string> labels) {
  std::lock_guard lock(mu_);
  windows_.clear();
  windows_.insert(labels.begin(), labels.end());
}

void FakeShell::set_website_data(WebsiteData outcome, std::string error) {
  std::lock_guard lock(mu_);
  website_data_ = outcome;
  website_data_error_ = std::move(error);
}

void FakeShell::stop_loop() {
  std::lock_guard lock(mu_);
  loop_stopped_ = true;
}

std::vector<TimelineEntry> FakeShell::timeline() const {
  std::lock_guard lock(mu_);
  return timeline_;
}

std::vector<TimelineEntry> FakeShell::events(std::string_view name) const {
  std::vector<TimelineEntry> out;
  // Iterates over a copy, so mu_ is not held while the entries are filtered.
  for (const TimelineEntry& e : timeline()) {
    if (e.kind == TimelineEntry::Kind::Event && e.name == name) out.push_back(e);
  }
  return out;
}

std::vector<std::string> FakeShell::timeline_names() const {
  std::vector<std::string> out;
  for (const TimelineEntry& e : timeline()) {
    out.push_back(e.kind == TimelineEntry::Kind::Reply ? "reply:" + e.name : e.name);
  }
  return out;
}

bool FakeShell::wait_for_event(std::string_view name, size_t n,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Counts the whole timeline at each wake-up, so events from before the call count too, and n = 0
  // succeeds at once.
  return cv_.wait_for(lock, timeout, [&] {
    size_t count = 0;
    for (const TimelineEntry& e : timeline_) {
      count += e.kind == TimelineEntry::Kind::Event && e.name == name;
    }
    return count >= n;
  });
}

void FakeShell::record_reply(const std::string& cmd, const app::IpcReply& reply) {
  std::lock_guard lock(mu_);
  timeline_.push_back({TimelineEntry::Kind::Reply, cmd, reply.json, reply.ok});
  cv_.notify_all();
}

std::vector<std::string> FakeShell::website_data_requests() const {
  std::lock_guard lock(mu_);
  return website_data_requests_;
}

bool FakeShell::wait_website_data_requested(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return !website_data_requests_.empty(); });
}

void FakeShell::release_website_data() {
  std::function<void(std::optional<std::string>)> done;
  {
    std::lock_guard lock(mu_);
    done = std::move(held_done_);
    // A moved-from std::function has an unspecified state; the reset makes a second release do
    // nothing.
    held_done_ = nullptr;
  }
  if (!done) return;
  post([done] { done(std::nullopt); });
}

int FakeShell::off_main_calls() const {
  std::lock_guard lock(mu_);
  return off_main_;
}

void FakeShell::run_on_main(const std::function<void()>& fn) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  post([&] {
    fn();
    std::lock_guard lock(m);
    done = true;
    // Notifying under the lock keeps the caller from returning and destroying cv while it is still
    // in use here.
    cv.notify_all();
  });
  std::unique_lock lock(m);
  // `fn` refers to the caller's frame: a main thread that never runs it
  // cannot be left behind, so a stuck test ends here.
  if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
    std::fprintf(stderr, "FakeShell: the main thread did not run a function within 60 s\n");
    std::abort();
  }
}

}  // namespace korvane::testing
