// The sign-in's three events and their payloads. Emitted to every window
// through AppContext::events; a missing sink or a failed delivery is
// ignored. Any thread.
#pragma once

#include <string_view>

#include "app/app_context.h"
#include "db/app_error.h"
#include "garmin/stored_tokens.h"

namespace korvane::app {

inline constexpr std::string_view kLoginDoneEvent = "login://done";
inline constexpr std::string_view kLoginFailedEvent = "login://failed";
inline constexpr std::string_view kLoginCancelledEvent = "login://cancelled";

// "login://done" {"client_id", "expires_at" (instant text)}.
void emit_login_done(const AppContext& ctx, const garmin::StoredTokens& tokens);
// "login://failed" with the error's {"kind", "message"}.
void emit_login_failed(const AppContext& ctx, const AppError& error);
// "login://cancelled" with a null payload.
void emit_login_cancelled(const AppContext& ctx);

}  // namespace korvane::app
