// WebDriver support of the desktop test program: the main view's web
// context (built with automation allowed by the shell) names the program on
// "automation-started" and hands the session its main view as the one
// browsing context; the view's web process is started again so that it
// runs with the session. The journey (tests/journey) drives the main page
// this way through WebKitWebDriver. Test program only; main thread only.
#pragma once

namespace korvane::testing {

// `main_view` is the shell's WebKitWebView (built with
// is-controlled-by-automation TRUE).
void hand_main_view_to_webdriver(void* main_view);

}  // namespace korvane::testing
