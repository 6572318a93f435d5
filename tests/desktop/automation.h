// WebDriver support of the desktop test program: the main view's web
// context (built with automation allowed by the shell) names the program on
// "automation-started" and hands the session its main view as the one
// browsing context. Test program only; main thread only.
//
// Known limit: with WebKitGTK 2.50 a session starts and lists the window,
// but script evaluation (execute, find element, screenshot) never answers
// for this program's context, while the same driver automates MiniBrowser;
// the journey therefore drives the page through the test program's own
// channel (tests/journey/page_driver.h).
#pragma once

namespace korvane::testing {

// `main_view` is the shell's WebKitWebView (built with
// is-controlled-by-automation TRUE).
void hand_main_view_to_webdriver(void* main_view);

}  // namespace korvane::testing
