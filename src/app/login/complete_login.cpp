#include "app/login/complete_login.h"

#include "app/login/login_events.h"
#include "garmin/log.h"
#include "garmin/login.h"

namespace korvane::app {

namespace {

Result<garmin::StoredTokens> sign_in(const AppContext& ctx, const std::string& ticket) {
  if (!ctx.tokens || !ctx.session || !ctx.auth) return AppError::http("login is not set up");
  // One `now` for every identifier tried.
  const garmin::UtcInstant now = ctx.garmin.clock->utc_now();
  return garmin::exchange_ticket(ctx.garmin, *ctx.session, *ctx.auth, *ctx.tokens, ticket, now);
}

}  // namespace

void complete_login(const std::shared_ptr<AppContext>& ctx, const std::string& ticket) {
  if (Shell* shell = ctx->shell) {
    // Its Destroyed event then finds TicketCaptured: no "login://cancelled".
    shell->post([shell] { shell->close_window(garmin::kLoginWindowLabel); });
  }
  // exchange_ticket releases the session lock before it returns.
  Result<garmin::StoredTokens> tokens = sign_in(*ctx, ticket);
  auto log = garmin::module_logger(garmin::kLogAuth);
  if (tokens) {
    log->info("login: tokens stored for client {}", tokens->client_id);
    if (ctx->api) ctx->api->forget_profile();
    emit_login_done(*ctx, *tokens);
  } else {
    log->warn("login failed: {}", tokens.error().kind_string());
    emit_login_failed(*ctx, tokens.error());
  }
}

}  // namespace korvane::app
