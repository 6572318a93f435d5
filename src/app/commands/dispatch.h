// The IPC command dispatch: the table of the application's commands, their
// argument decoding and their replies. The handler runs on the main thread
// (the shell calls it there); synchronous commands reply before it returns,
// asynchronous ones from a worker thread later.
#pragma once

#include <memory>

#include "app/app_context.h"
#include "app/shell.h"

namespace korvane::app {

InvokeHandler make_invoke_handler(std::shared_ptr<AppContext> ctx);

}  // namespace korvane::app
