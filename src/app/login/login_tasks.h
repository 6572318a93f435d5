// LoginTaskSpawner: where the sign-in completion runs. The navigation
// handler is on the main thread and must not block, so it hands the ticket
// exchange to a spawner, which starts it elsewhere and returns at once.
//
// Threads: a spawner is called on the main thread; the task runs on a
// worker thread and may block (token requests, the secret store).
#pragma once

#include <functional>
#include <memory>

#include "app/app_context.h"
#include "app/pools.h"

namespace korvane::app {

using LoginTask = std::function<void()>;
// True when the task will run; false when it was refused (shutting down).
using LoginTaskSpawner = std::function<bool(LoginTask)>;

// Runs each task on the worker pool.
LoginTaskSpawner pool_spawner(std::shared_ptr<Pools> pools);

// Runs each task on a detached thread of its own; the task owns everything
// it uses (shared handles), so nothing waits for it.
LoginTaskSpawner detached_thread_spawner();

// The worker pool of `ctx` when it has one, else a thread of its own.
LoginTaskSpawner default_spawner(const AppContext& ctx);

}  // namespace korvane::app
