#include "app/login/start_login.h"

#include <fmt/format.h>

#include <utility>

#include "app/login/login_window.h"

namespace korvane::app {

Status start_login(const std::shared_ptr<AppContext>& ctx) {
  return start_login(ctx, default_spawner(*ctx));
}

Status start_login(const std::shared_ptr<AppContext>& ctx, LoginTaskSpawner spawn) {
  // The open window keeps its own LoginState.
  if (focus_login_window(*ctx)) return {};
  LoginWindow window{ctx, std::make_shared<garmin::LoginState>(), std::move(spawn)};
  Result<void, std::string> built = ctx->shell->open_web_window(login_window_spec(window));
  if (built) return {};
  // Another call may have opened it meanwhile.
  if (focus_login_window(*ctx)) return {};
  return AppError::http(fmt::format("could not open the login window: {}", built.error()));
}

}  // namespace korvane::app
