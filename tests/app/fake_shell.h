// FakeShell: a Shell for the command tests. A thread of its own stands in
// for the main thread and runs posted functions in order; events and the
// replies of calls made through `invoke` go into one timeline in the order
// they were produced. Windows and the outcome of a website-data removal are
// configurable, and main-thread-only members note any call from elsewhere.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"

namespace korvane::testing {

struct TimelineEntry {
  enum class Kind { Event, Reply };
  Kind kind;
  std::string name;  // the event, or the command replied to
  std::string json;  // the payload, or the reply's value
  bool ok = true;    // replies only
};

enum class WebsiteData {
  Ok,    // done(none)
  Fail,  // done(error text)
  Hold,  // done waits for release_website_data
  Drop,  // done is dropped without being called
};

class FakeShell final : public app::Shell {
 public:
  FakeShell();
  ~FakeShell() override;

  void emit(std::string_view event, std::string payload_json) override;
  void post(std::function<void()> fn) override;
  bool has_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  Result<void, std::string> open_web_window(app::WebWindowSpec spec) override;
  void remove_website_data(std::string data_dir,
                           std::function<void(std::optional<std::string>)> done) override;

  // ---- Configuration ----
  void set_windows(std::set<std::string> labels);
  void set_website_data(WebsiteData outcome, std::string error = "the data store refused");
  // From now on posted functions are dropped, as after the loop has ended.
  void stop_loop();

  // ---- Observation ----
  std::vector<TimelineEntry> timeline() const;
  std::vector<TimelineEntry> events(std::string_view name) const;
  // Names in timeline order, replies as "reply:<cmd>".
  std::vector<std::string> timeline_names() const;
  bool wait_for_event(std::string_view name, size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  void record_reply(const std::string& cmd, const app::IpcReply& reply);
  // Folders whose website data was asked to be removed.
  std::vector<std::string> website_data_requests() const;
  bool wait_website_data_requested(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void release_website_data();
  // Calls of main-thread-only members from another thread.
  int off_main_calls() const;

  // Runs `fn` on the stand-in main thread and waits for it.
  void run_on_main(const std::function<void()>& fn);

 private:
  void loop();
  void note_thread();

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  bool loop_stopped_ = false;
  std::vector<TimelineEntry> timeline_;
  std::set<std::string, std::less<>> windows_{"main"};
  WebsiteData website_data_ = WebsiteData::Ok;
  std::string website_data_error_;
  std::vector<std::string> website_data_requests_;
  std::function<void(std::optional<std::string>)> held_done_;
  int off_main_ = 0;
  std::thread::id main_id_;
  std::thread main_;
};

}  // namespace korvane::testing
