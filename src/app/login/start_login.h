// The sign-in: opens Garmin's sign-in page in the window "garmin-login" (or
// focuses the open one), captures the service ticket from its redirect and
// exchanges it for tokens. Main thread only.
#pragma once

#include <memory>

#include "app/app_context.h"
#include "app/login/login_tasks.h"
#include "db/result.h"

namespace korvane::app {

// Focuses the open sign-in window or builds it; `Http` when it cannot be
// built. Returns at once; the outcome arrives as a login event.
Status start_login(const std::shared_ptr<AppContext>& ctx);

// The same, with the ticket exchange run by `spawn`.
Status start_login(const std::shared_ptr<AppContext>& ctx, LoginTaskSpawner spawn);

}  // namespace korvane::app
