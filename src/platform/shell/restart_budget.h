// The restart rule of a view's web process: at most kLimit - 1 restarts
// within kWindow; the kLimit-th end within it is final. One thread uses a
// RestartBudget.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace korvane::platform {

class RestartBudget {
 public:
  static constexpr size_t kLimit = 3;
  static constexpr std::chrono::seconds kWindow{60};
  // Records an end at `now`; true when the view may be restarted.
  bool spend(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> ends_;
};

}  // namespace korvane::platform
