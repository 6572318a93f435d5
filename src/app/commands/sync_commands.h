// The sync commands: sync_now (start a run unless one runs, a sign-out holds
// the manager or the application is exiting; answer the status) and
// sync_status. Both run their token-store and SQLite work on the blocking
// pool and wait for it; call them from a worker thread.
#pragma once

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/pools.h"
#include "db/result.h"

namespace korvane::app {

// The SyncStatus JSON; `NotSignedIn`, `Keychain` or `Database` from the
// manager; `Database` "sync start task failed: {}" when the blocking task
// gave no result.
Result<nlohmann::ordered_json> sync_now(AppContext& ctx, Pools& pools);

// The SyncStatus JSON (the database is created when missing); `Database`,
// or `Database` "status task failed: {}".
Result<nlohmann::ordered_json> sync_status(AppContext& ctx, Pools& pools);

}  // namespace korvane::app
