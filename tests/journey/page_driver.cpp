/*
 * Builds small scripts, runs them in the app's page and turns what comes back into values or error
 * strings. Scripts go through WebDriver when a session was given, otherwise through the test
 * program's own script request, and both routes put the same JavaScript helpers in front. A failed
 * script comes back as an object with an "error" key; the action methods reduce that to a string
 * that is empty on success.
 */
#include "page_driver.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvane::testing {
namespace {

// These share one scope with the body that follows, so a body cannot declare a top-level const of
// the same name. until tests for a truthy value: a condition yielding 0, '' or null keeps waiting,
// then throws.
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
const clickable = (text, selector = 'button') => until(text, () => {
  const x = shown(text, selector);
  return x && !x.disabled && x.getAttribute('aria-disabled') !== 'true' ? x : null;
});
const click = async (text, selector = 'button') => {
  const e = await clickable(text, selector);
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

// The message keeps its JSON quotes, so even an empty one gives a non-empty string and still
// counts as a failure.
std::string error_of(const nlohmann::json& value) {
  if (value.is_object() && value.contains("error")) return value["error"].dump();
  return "";
}

}  // namespace

const char* PageDriver::helpers() { return kHelpers; }

nlohmann::json PageDriver::run(const std::string& body, std::chrono::milliseconds timeout) {
  if (webdriver_ == nullptr) return app_.js(std::string(kHelpers) + body, timeout);
  // The last argument is WebDriver's completion callback. An undefined result becomes null, since
  // JSON would drop the "ok" key, and the newline before the closing brace keeps a trailing //
  // comment in the body from swallowing it.
  auto answer = webdriver_->execute_async(
      "const done = arguments[arguments.length - 1];"
      "(async () => {" +
          std::string(kHelpers) + body +
          "\n})().then((v) => done({ok: v === undefined ? null : v}),"
          " (e) => done({error: String(e && e.message ? e.message : e)}));",
      timeout);
  if (answer.is_object() && answer.contains("ok")) return answer["ok"];
  if (answer.is_object() && answer.contains("error")) return {{"error", answer["error"]}};
  return {{"error", "unexpected answer: " + answer.dump()}};
}

// Needs a WebDriver session. The lookup runs again on each try, so an element the page has
// replaced is found afresh. The deadline is checked only after a try, so a slow lookup can run
// past it.
std::string PageDriver::click_found(const std::string& find) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    auto element = run(find);
    std::string error = error_of(element);
    // An element still moving in (a dialog's opening) may be covered a
    // moment; the click is tried again while the time lasts.
    if (error.empty()) error = webdriver_->click(element);
    if (error.empty() || std::chrono::steady_clock::now() > deadline) return error;
    std::this_thread::sleep_for(200ms);
  }
}

std::string PageDriver::click(const std::string& text, const std::string& selector) {
  // Dumping as JSON yields quoted, escaped JavaScript literals, so quotes in a label cannot break
  // the script.
  const std::string args = nlohmann::json(text).dump() + ", " + nlohmann::json(selector).dump();
  if (webdriver_ == nullptr) return error_of(run("return await click(" + args + ");"));
  return click_found("return await clickable(" + args + ");");
}

// Waits only until the element exists, not until it is visible or enabled.
std::string PageDriver::click_css(const std::string& selector) {
  const std::string quoted = nlohmann::json(selector).dump();
  const std::string find =
      "return await until(" + quoted + ", () => document.querySelector(" + quoted + "));";
  if (webdriver_ == nullptr) {
    // The lookup has its own return, so it gets an inner function; otherwise the body would end
    // before the click.
    return error_of(run("const e = await (async () => {" + find + "})(); e.click(); return true;"));
  }
  return click_found(find);
}

std::string PageDriver::press_escape() {
  // U+E00C is WebDriver's code for the Escape key.
  if (webdriver_ != nullptr) return webdriver_->press_key("\uE00C");
  return error_of(
      run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
          "return true;"));
}

std::string PageDriver::wait_text(const std::string& text, std::chrono::milliseconds timeout) {
  const std::string quoted = nlohmann::json(text).dump();
  // The script gets ten seconds more than the wait inside it, so the error naming the text arrives
  // first: 240 s waits 240000 ms in the page and allows 250 s outside.
  return error_of(run("return await until(" + quoted + ", () => document.body.innerText.includes(" +
                          quoted + "), " + std::to_string(timeout.count()) + ");",
                      timeout + std::chrono::seconds(10)));
}

nlohmann::json PageDriver::tile(const std::string& label) {
  return run("return tile(" + nlohmann::json(label).dump() + ");");
}

std::string PageDriver::text() {
  auto value = run("return text();");
  // A failure is returned as its JSON, so it shows up in test messages.
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string PageDriver::title() {
  auto value =
      run("const h = document.querySelector('header h1');"
          "return h ? h.textContent.trim() : null;");
  return value.is_string() ? value.get<std::string>() : value.dump();
}

void PageDriver::settle() {
  // Two frames' time for the last change to reach the screen.
  run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "await sleep(150); return null;");
  std::filesystem::create_directories(shots_);
}

// Returns at once while the frames go on, so the screenshot must follow directly; 120 frames last
// two seconds at 60 per second.
void PageDriver::keep_painting() {
  // The driver's screenshot waits for the page's next paint, which a still
  // page in an inactive window may not have: a speck the eye cannot see
  // changes each frame for two seconds.
  run("const dot = document.createElement('div');"
      "dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;"
      "pointer-events:none;opacity:0.01';"
      "document.body.append(dot);"
      "let n = 0;"
      "const tick = () => {"
      "  if (++n > 120) { dot.remove(); return; }"
      "  dot.style.opacity = n % 2 ? '0.01' : '0.02';"
      "  requestAnimationFrame(tick);"
      "};"
      "requestAnimationFrame(tick); return null;");
}

std::filesystem::path PageDriver::screenshot(const std::string& name) {
  if (webdriver_ == nullptr) return screen_shot(name);
  settle();
  keep_painting();
  const auto shot = shots_ / (name + ".png");
  // A failure is only printed, and the path is returned even if no file was written.
  const std::string error = webdriver_->screenshot(shot);
  if (!error.empty()) std::printf("screenshot failed: %s: %s\n", shot.c_str(), error.c_str());
  std::printf("screenshot: %s\n", shot.c_str());
  std::fflush(stdout);
  return shot;
}

std::filesystem::path PageDriver::screen_shot(const std::string& name) {
  settle();
  const auto shot = shots_ / (name + ".png");
  // Captures the whole X screen, so windows outside the driver's reach are included.
  const std::string command = "import -window root " + shot.string();
  if (std::system(command.c_str()) != 0) std::printf("screenshot failed: %s\n", shot.c_str());
  std::printf("screenshot: %s\n", shot.c_str());
  std::fflush(stdout);
  return shot;
}

}  // namespace korvane::testing
