// complete_login: finishes a sign-in once the sign-in window's redirect gave
// up its service ticket. It closes the window, exchanges the ticket for
// tokens under the session lock (trying the client identifiers in order),
// saves them, forgets the cached profile and emits "login://done", or emits
// "login://failed" with the error. The ticket is never logged.
//
// Threads: a worker thread, never the main thread. Blocks on the session
// lock, the token requests and the secret store; the window is closed
// through Shell::post, so the main loop is never waited for.
#pragma once

#include <memory>
#include <string>

#include "app/app_context.h"

namespace korvane::app {

void complete_login(const std::shared_ptr<AppContext>& ctx, const std::string& ticket);

}  // namespace korvane::app
