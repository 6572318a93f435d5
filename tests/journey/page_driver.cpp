/*
 * Turns each PageDriver call into a small JavaScript async body, puts the shared helper functions
 * in front of it and sends it to the page through the app's JS channel. Apart from helpers(), the
 * public methods go through run(), so a failure comes back as an object holding "error", which the
 * clicking and waiting methods reduce to a string, empty on success. Screenshots first let the
 * page settle, then run an external command on the whole screen.
 */
#include "page_driver.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::testing {
namespace {

// until() tests f before the clock, so f runs at least once even with ms = 0. It doesn't await f:
// a promise would count as true at once, so f must be synchronous.
constexpr const char* kHelpers = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, f, ms = 30000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = f();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
};
const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
const shown = (text, selector = 'button') =>
  [...document.querySelectorAll(selector)].find((e) => visible(e) && e.textContent.trim() === text) ?? null;
const click = async (text, selector = 'button') => {
  const e = await until(text, () => {
    const x = shown(text, selector);
    return x && !x.disabled && x.getAttribute('aria-disabled') !== 'true' ? x : null;
  });
  e.scrollIntoView({ block: 'center' });
  e.click();
  return true;
};
const tile = (label) => {
  const l = [...document.querySelectorAll('span')].find((s) => s.textContent === label && visible(s));
  return l && l.nextElementSibling ? l.nextElementSibling.textContent : null;
};
const text = () => document.body.innerText;
)JS";

std::string error_of(const nlohmann::json& value) {
  if (value.is_object() && value.contains("error")) return value["error"].dump();
  return "";
}

}  // namespace

const char* PageDriver::helpers() { return kHelpers; }

nlohmann::json PageDriver::run(const std::string& body, std::chrono::milliseconds timeout) {
  return app_.js(std::string(kHelpers) + body, timeout);
}

// Dumping the arguments as JSON yields quoted, escaped JavaScript literals, so a text such as Say
// "hi" can't end the string early. The page gives up after 30 s, before run()'s 60 s, so the error
// names the text.
std::string PageDriver::click(const std::string& text, const std::string& selector) {
  return error_of(run("return await click(" + nlohmann::json(text).dump() + ", " +
                      nlohmann::json(selector).dump() + ");"));
}

std::string PageDriver::wait_text(const std::string& text, std::chrono::milliseconds timeout) {
  const std::string quoted = nlohmann::json(text).dump();
  // The channel gets 10 s more than the page: with 30 s, until() stops at 30000 ms and run() at 40
  // s, so the page's own message arrives first.
  return error_of(run("return await until(" + quoted + ", () => document.body.innerText.includes(" +
                          quoted + "), " + std::to_string(timeout.count()) + ");",
                      timeout + std::chrono::seconds(10)));
}

nlohmann::json PageDriver::tile(const std::string& label) {
  return run("return tile(" + nlohmann::json(label).dump() + ");");
}

std::string PageDriver::text() {
  auto value = run("return text();");
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string PageDriver::title() {
  auto value =
      run("const h = document.querySelector('header h1');"
          "return h ? h.textContent.trim() : null;");
  // Without a heading the script returns null, and the caller gets the string "null"; an error
  // object likewise comes back as its JSON text.
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::filesystem::path PageDriver::screenshot(const std::string& name) {
  // Two frames' time for the last change to reach the screen.
  run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "await sleep(150); return null;");
  std::filesystem::create_directories(shots_);
  const auto shot = shots_ / (name + ".png");
  const std::string command = "import -window root " + shot.string();
  if (std::system(command.c_str()) != 0) std::printf("screenshot failed: %s\n", shot.c_str());
  std::printf("screenshot: %s\n", shot.c_str());
  // Flushed at once, since stdout may be fully buffered when it is not a terminal.
  std::fflush(stdout);
  return shot;
}

}  // namespace korvane::testing
