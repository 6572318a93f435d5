// The sign-in window "garmin-login": its settings and its two handlers. The
// navigation handler logs every navigation with the query values hidden,
// lets every navigation load except the ticket redirect, and hands the
// first ticket of the window to complete_login; the window-event handler
// reports a window closed before any ticket as "login://cancelled", or as
// "login://failed" when its page kept crashing.
//
// Threads: main thread only (the shell calls the handlers there). Each
// handler takes the window's LoginState lock for a moment and never blocks.
#pragma once

#include <memory>

#include "app/app_context.h"
#include "app/login/login_tasks.h"
#include "app/shell.h"
#include "garmin/login.h"

namespace korvane::app {

// What the handlers of one sign-in window share; one LoginState a window.
struct LoginWindow {
  std::shared_ptr<AppContext> ctx;
  std::shared_ptr<garmin::LoginState> state;
  LoginTaskSpawner spawn;
};

// Focuses the open sign-in window (a failure to focus is ignored) and
// reports true; false when there is none.
bool focus_login_window(AppContext& ctx);

// Logs the navigation ("login window navigation: {}", target
// korvane_lib::auth, info); allows every navigation but the ticket
// redirect of the main frame. The first one of the window that the sign-in
// page sent (garmin::started_on_sign_in_host) spawns complete_login; every
// one is denied, so none loads in the window, and one from any other page
// is logged (warn, without the ticket) and dropped, leaving the window
// waiting. A navigation not known to be the main frame's (a subframe, a
// new-window request) is allowed and completes nothing.
NavigationDecision on_login_navigation(const LoginWindow& window, const Navigation& navigation);

// While Waiting, Crashed emits "login://failed" (`Http` "the sign-in page
// kept crashing; try again") and Destroyed "login://cancelled"; either ends
// the window's sign-in, so only the first emits. Once a ticket was caught
// neither emits anything.
void on_login_window_event(const LoginWindow& window, WindowEvent event);

// The window's settings, its handlers bound to `window`: the label, title
// and sign-in URL, 480 by 720, the web context in ctx.login_data_dir and the
// certificates a test build trusts (none in the shipped module).
WebWindowSpec login_window_spec(const LoginWindow& window);

}  // namespace korvane::app
