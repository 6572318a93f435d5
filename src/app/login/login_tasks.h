// LoginTaskSpawner: where the sign-in completion runs. The navigation
// handler is on the main thread and must not block, so it hands the ticket
// exchange to a spawner, which runs it elsewhere and returns at once.
//
// Threads: a spawner is called on the main thread; the task runs on a
// worker thread and may block (token requests, the secret store).
#pragma once

#include <functional>

namespace korvane::app {

using LoginTask = std::function<void()>;
using LoginTaskSpawner = std::function<void(LoginTask)>;

// Runs each task on a detached thread of its own. The task owns everything
// it uses (shared handles), so nothing waits for it.
LoginTaskSpawner detached_thread_spawner();

}  // namespace korvane::app
