/*
 * Makes the functions that start a sign-in task away from the calling thread, on the pool when the
 * context has one.
 */
#include "app/login/login_tasks.h"

#include <system_error>
#include <thread>
#include <utility>

namespace korvane::app {

LoginTaskSpawner pool_spawner(std::shared_ptr<Pools> pools) {
  return
      [pools = std::move(pools)](LoginTask task) { return pools->workers.submit(std::move(task)); };
}

LoginTaskSpawner detached_thread_spawner() {
  return [](LoginTask task) {
    try {
      // Without detach, the jthread's destructor would join and block the caller until the task
      // ended.
      std::jthread(std::move(task)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
}

LoginTaskSpawner default_spawner(const AppContext& ctx) {
  return ctx.pools ? pool_spawner(ctx.pools) : detached_thread_spawner();
}

}  // namespace korvane::app
