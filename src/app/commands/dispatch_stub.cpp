// Temporary: the command dispatch until the commands land. Knows no
// command, so every call is answered "Command {} not found".
#include "app/commands/dispatch.h"

namespace korvane::app {

InvokeHandler make_invoke_handler(std::shared_ptr<AppContext>) {
  return [](IpcCall&) { return false; };
}

}  // namespace korvane::app
