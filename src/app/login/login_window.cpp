#include "app/login/login_window.h"

#include <string>

#include "app/login/complete_login.h"
#include "app/login/login_events.h"
#include "garmin/log.h"

namespace korvane::app {

bool focus_login_window(AppContext& ctx) {
  if (!ctx.shell->has_window(garmin::kLoginWindowLabel)) return false;
  ctx.shell->focus_window(garmin::kLoginWindowLabel);
  return true;
}

NavigationDecision on_login_navigation(const LoginWindow& window, const Navigation& navigation) {
  auto log = garmin::module_logger(garmin::kLogAuth);
  if (log->should_log(spdlog::level::info))
    log->info("login window navigation: {}", garmin::navigation_log_text(navigation.url));
  // Only the window's own page completes a sign-in; frames and popups it
  // holds never do.
  if (!navigation.main_frame) return NavigationDecision::Allow;
  std::optional<std::string> ticket =
      garmin::ticket_from_redirect(window.ctx->garmin, navigation.url);
  if (!ticket) return NavigationDecision::Allow;
  // A ticket counts only when the sign-in page sent it; any other page's
  // (a frame's, a site the window was led to) is stopped and dropped.
  const garmin::NavigationSource source{.is_redirect = navigation.is_redirect,
                                        .redirected_from = navigation.redirected_from,
                                        .committed_page = navigation.committed_page,
                                        .referrer = navigation.referrer,
                                        .window_load = navigation.window_load};
  if (!garmin::started_on_sign_in_host(window.ctx->garmin, source)) {
    const std::string redirected =
        navigation.is_redirect
            ? "redirected by " + garmin::origin_text(navigation.redirected_from) + ", "
            : "";
    log->warn(
        "login window refused a ticket not sent by the sign-in page ({}page {}, started by {})",
        redirected, garmin::origin_text(navigation.committed_page),
        garmin::origin_text(navigation.referrer));
    return NavigationDecision::Deny;
  }
  // A later ticket of the same window is dropped: one exchange a window.
  if (window.state->capture_ticket()) {
    bool started = window.spawn(
        [ctx = window.ctx, ticket = std::move(*ticket)] { complete_login(ctx, ticket); });
    if (!started) {
      // Nothing will finish this sign-in: say so, and close the window.
      Shell* shell = window.ctx->shell;
      shell->post([shell] { shell->close_window(garmin::kLoginWindowLabel); });
      emit_login_failed(*window.ctx, AppError::http(kPoolStoppedText));
    }
  }
  return NavigationDecision::Deny;
}

void on_login_window_event(const LoginWindow& window, WindowEvent event) {
  switch (event) {
    case WindowEvent::Crashed:
      // The shell closes the window next; its Destroyed then finds Closed.
      if (window.state->close())
        emit_login_failed(*window.ctx, AppError::http("the sign-in page kept crashing; try again"));
      return;
    case WindowEvent::Destroyed:
      if (window.state->close()) emit_login_cancelled(*window.ctx);
      return;
  }
}

WebWindowSpec login_window_spec(const LoginWindow& window) {
  const AppContext& ctx = *window.ctx;
  WebWindowSpec spec;
  spec.label = std::string(garmin::kLoginWindowLabel);
  spec.title = std::string(garmin::kLoginWindowTitle);
  spec.url = garmin::login_url(ctx.garmin);
  spec.width = 480;
  spec.height = 720;
  spec.data_dir = ctx.login_data_dir.string();
  spec.on_navigation = [window](const Navigation& n) { return on_login_navigation(window, n); };
  spec.on_event = [window](WindowEvent e) { on_login_window_event(window, e); };
  spec.trusted_certificates = ctx.login_trusted_certificates;
  // No frame requests the service URL with a ticket-like query: a ticket
  // reaches the window's handler only from its main frame.
  spec.held = HeldAddresses{.host = ctx.garmin.connect_web_host, .path = "/app", .word = "ticket"};
  return spec;
}

}  // namespace korvane::app
