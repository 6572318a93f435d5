// sign_out: stop syncing, forget the tokens, the cached profile and the
// sign-in page's website data, optionally delete the synced data, and tell
// every window ("auth://signed-out"). Blocks: it waits for a running sync,
// for the secret store, for the main thread's website-data removal and for
// the deletion on the blocking pool. Call it from a worker thread, never
// from the main thread (it waits for the main loop) nor from a thread of
// the blocking pool.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/pools.h"
#include "db/result.h"

namespace korvane::app {

struct SignOutResult {
  bool data_deleted = false;
  // A text for the user about something that did not work out.
  std::optional<std::string> message;
};

// {"dataDeleted", "message"}.
nlohmann::ordered_json to_json(const SignOutResult& result);

// The website data of the sign-in window's web context (ctx.login_data_dir),
// removed by the shell when the window "main" or else "garmin-login" exists.
// The warning of this step, none when the data was removed:
// `Http` "signed out, but no window could clear Garmin's website data", or
// `Http` "signed out, but clearing Garmin's website data failed: {}".
// Posts the removal to the main thread and waits for its outcome.
std::optional<AppError> clear_login_website_data(AppContext& ctx);

// A `Keychain` error when the tokens cannot be cleared (then nothing else
// happened but the cancelled sync). Otherwise the user is signed out, and a
// website-data warning shapes the reply: with the data deleted it is the
// message; else it is the error (carrying the deletion's text too, when the
// deletion failed).
Result<SignOutResult> sign_out(AppContext& ctx, Pools& pools, bool delete_data);

}  // namespace korvane::app
