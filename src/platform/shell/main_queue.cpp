/*
 * Gathers functions under a mutex and runs them in batches from a GLib idle callback, with
 * scheduled_ preventing a second callback while one is pending.
 */
#include "platform/shell/main_queue.h"

#include <glib.h>

namespace korvane::platform {

MainQueue::~MainQueue() { close(); }

void MainQueue::push(std::function<void()> fn) {
  MutexLock lock(mu_);
  if (closed_) return;
  items_.push_back(std::move(fn));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain_cb, this, nullptr);
  }
}

void MainQueue::close() {
  // Declared outside the locked scope, so the dropped functions are destroyed after mu_ is
  // released.
  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(mu_);
    closed_ = true;
    dropped.swap(items_);
  }
}

int MainQueue::drain_cb(void* self) {
  static_cast<MainQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    MutexLock lock(mu_);
    // Cleared before the batch runs, so a function that pushes more work schedules another drain.
    scheduled_ = false;
    if (closed_) return;
    batch.swap(items_);
  }
  for (auto& fn : batch) fn();
}

}  // namespace korvane::platform
