// PageDriver: drives the real main page of the desktop test program as a
// person would, through the program's JS channel: it finds the page's own
// buttons and labels by their visible text, clicks them, and reads what the
// page shows (texts, the cards' tiles). Every wait is bounded and fails with
// the text it waited for. Screenshots are of the whole X screen.
//
// One thread (the test's) uses a PageDriver.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app_process.h"

namespace korvane::testing {

class PageDriver {
 public:
  PageDriver(AppProcess& app, std::filesystem::path shots) : app_(app), shots_(std::move(shots)) {}

  // Runs `body` (an async function body) with the helpers below in scope:
  // sleep(ms), until(what, f, ms), shown(text, selector), click(text,
  // selector), tile(label), text(). Its value, or {"error": ...}.
  nlohmann::json run(const std::string& body,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Clicks the enabled, visible element whose text is `text` among
  // `selector` (default: buttons), waiting for it; the error text or "".
  std::string click(const std::string& text, const std::string& selector = "button");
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
  // Saves the screen as <shots>/<name>.png and prints the path.
  std::filesystem::path screenshot(const std::string& name);

 private:
  AppProcess& app_;
  std::filesystem::path shots_;
};

}  // namespace korvane::testing
