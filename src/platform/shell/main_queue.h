// MainQueue: the one queue of work for the main loop: events for the pages,
// IPC replies and posted functions, run on the main thread in the order they
// were pushed. push never blocks on the main thread: it takes the queue's
// own lock for a moment and, when the queue was empty, schedules one drain
// on the GLib main context (g_idle_add is thread-safe).
//
// Threads: push from any thread; drain runs on the main thread (the thread
// running the default main context). After close, pushes are dropped. The
// queue lives as long as the main context may still run its drain.
#pragma once

#include <deque>
#include <functional>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace korvane::platform {

class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  ~MainQueue();

  void push(std::function<void()> fn) LOCKS_EXCLUDED(mu_);
  // Drops what is queued and everything pushed later. Main thread.
  void close() LOCKS_EXCLUDED(mu_);

 private:
  static int drain_cb(void* self);
  void drain() LOCKS_EXCLUDED(mu_);

  Mutex mu_;
  std::deque<std::function<void()>> items_ GUARDED_BY(mu_);
  bool scheduled_ GUARDED_BY(mu_) = false;
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace korvane::platform
