#include "app/login/login_tasks.h"

#include <thread>
#include <utility>

namespace korvane::app {

LoginTaskSpawner detached_thread_spawner() {
  return [](LoginTask task) { std::jthread(std::move(task)).detach(); };
}

}  // namespace korvane::app
