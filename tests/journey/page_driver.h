// PageDriver: drives the real main page of the desktop test program as a
// person would: it finds the page's own buttons and labels by their visible
// text, clicks them, and reads what the page shows (texts, the cards'
// tiles). With a WebDriver session the scripts run through it and clicks
// and keys are its input events, screenshots its renderings of the page;
// without one the program's JS channel runs the scripts, the page's own
// click() clicks and screenshots are of the whole X screen. Every wait is
// bounded and fails with the text it waited for.
//
// One thread (the test's) uses a PageDriver.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app_process.h"
#include "webdriver_session.h"

namespace korvane::testing {

class PageDriver {
 public:
  PageDriver(AppProcess& app, std::filesystem::path shots, WebDriverSession* webdriver = nullptr)
      : app_(app), shots_(std::move(shots)), webdriver_(webdriver) {}

  // Runs `body` (an async function body) with the helpers below in scope:
  // sleep(ms), until(what, f, ms), shown(text, selector), click(text,
  // selector), tile(label), text(). Its value, or {"error": ...}.
  nlohmann::json run(const std::string& body,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Clicks the enabled, visible element whose text is `text` among
  // `selector` (default: buttons), waiting for it; the error text or "".
  std::string click(const std::string& text, const std::string& selector = "button");
  // Clicks the first element matching the CSS `selector`, waiting for it;
  // the error text or "".
  std::string click_css(const std::string& selector);
  // Presses Escape; the error text or "".
  std::string press_escape();
  // Waits until the page's visible text holds `text`; the error text or "".
  std::string wait_text(const std::string& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The value shown under the tile labelled `label`, or null.
  nlohmann::json tile(const std::string& label);
  // The page's visible text.
  std::string text();
  // The document's title bar text (the header's heading).
  std::string title();
  // The helpers' source, for callers that send their own requests.
  static const char* helpers();
  // Saves the page (with a WebDriver session; else the screen) as
  // <shots>/<name>.png and prints the path.
  std::filesystem::path screenshot(const std::string& name);
  // Saves the whole X screen (every window) the same way.
  std::filesystem::path screen_shot(const std::string& name);

 private:
  // Clicks the element that `find` (an async function body) returns.
  std::string click_found(const std::string& find);
  void settle();
  void keep_painting();

  AppProcess& app_;
  std::filesystem::path shots_;
  WebDriverSession* webdriver_;
};

}  // namespace korvane::testing
