/*
 * Builds the JSON payloads of the sign-in events and passes them through one emit helper, which
 * does nothing when the context has no event sink.
 */
#include "app/login/login_events.h"

#include <nlohmann/json.hpp>

#include "garmin/instant.h"

namespace korvane::app {

namespace {

void emit(const AppContext& ctx, std::string_view event, const nlohmann::ordered_json& payload) {
  if (ctx.events) ctx.events->emit(event, payload);
}

}  // namespace

void emit_login_done(const AppContext& ctx, const garmin::StoredTokens& tokens) {
  // ordered_json keeps the order of insertion, so client_id comes before expires_at.
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["client_id"] = tokens.client_id;
  payload["expires_at"] = garmin::format_instant(tokens.expires_at);
  emit(ctx, kLoginDoneEvent, payload);
}

void emit_login_failed(const AppContext& ctx, const AppError& error) {
  emit(ctx, kLoginFailedEvent, error.serialize());
}

void emit_login_cancelled(const AppContext& ctx) { emit(ctx, kLoginCancelledEvent, nullptr); }

}  // namespace korvane::app
