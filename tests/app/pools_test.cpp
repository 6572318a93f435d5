// The thread pools: growth up to the bound, queueing beyond it, exit that
// does not wait for a blocked task, join failures, and the serial lane.
#include "app/pools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvane::app {
namespace {

using namespace std::chrono_literals;

// A gate tasks wait on until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

bool wait_until(const std::function<bool()>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

TEST(TaskPool, GrowsToItsBoundThenQueues) {
  auto gate = std::make_shared<Gate>();
  std::atomic<int> started{0}, done{0};
  TaskPool pool("test", 4);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(pool.submit([&, gate] {
      ++started;
      gate->wait();
      ++done;
    }));
  }
  ASSERT_TRUE(wait_until([&] { return started == 4; }));
  EXPECT_EQ(pool.thread_count(), 4u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(started.load(), 4);  // two wait in the queue
  gate->open();
  ASSERT_TRUE(wait_until([&] { return done == 6; }));
  EXPECT_EQ(pool.thread_count(), 4u);

  // Idle threads are reused.
  ASSERT_TRUE(pool.submit([&] { ++done; }));
  ASSERT_TRUE(wait_until([&] { return done == 7; }));
  EXPECT_EQ(pool.thread_count(), 4u);
}

TEST(TaskPool, DestructionDoesNotWaitForABlockedTask) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto entered = std::make_shared<std::atomic<bool>>(false);
  {
    TaskPool pool("test", 2);
    ASSERT_TRUE(pool.submit([gate, finished, entered] {
      *entered = true;
      gate->wait();
      *finished = true;
    }));
    ASSERT_TRUE(wait_until([&] { return entered->load(); }));
  }  // returns while the task is still blocked
  EXPECT_FALSE(finished->load());
  gate->open();
  EXPECT_TRUE(wait_until([&] { return finished->load(); }));
}

TEST(TaskPool, JoinFailures) {
  TaskPool pool("test", 1);
  Joined<int> thrown = run_on(pool, []() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().text, "the task failed: boom");
  EXPECT_EQ(run_on(pool, [] { return 7; }).value(), 7);

  // A task still queued when the pool shuts down is dropped; its waiter
  // learns so instead of waiting for ever.
  auto gate = std::make_shared<Gate>();
  ASSERT_TRUE(pool.submit([gate] { gate->wait(); }));
  Joined<int> dropped = JoinError{""};
  std::thread waiter([&] { dropped = run_on(pool, [] { return 1; }); });
  std::this_thread::sleep_for(20ms);
  pool.shutdown();
  waiter.join();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().text, kPoolStoppedText);
  gate->open();

  EXPECT_FALSE(pool.submit([] {}));
  Joined<int> refused = run_on(pool, [] { return 1; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, kPoolStoppedText);
}

TEST(SerialLane, OneAtATimeInOrder) {
  TaskPool pool("test", 8);
  SerialLane lane(pool);
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> running{0}, overlap{0};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(lane.submit([&, i] {
      if (++running > 1) ++overlap;
      std::this_thread::sleep_for(100us);
      {
        std::lock_guard lock(mu);
        order.push_back(i);
      }
      --running;
    }));
  }
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mu);
    return order.size() == 50;
  }));
  EXPECT_EQ(overlap.load(), 0);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace korvane::app
