// Page-script helpers shared by the window tests: `sleep(ms)` and
// `until(f, ms)`, which polls f every 50 ms until it returns something
// truthy (null after ms, 15 s unless given). Prepended to a script's body.
#pragma once

namespace korvane::testing {

inline constexpr const char* kWaitHelpers = R"JS(
const sleep = (ms) => new Promise(r => setTimeout(r, ms));
const until = async (f, ms = 15000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = f();
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(50);
  }
};
)JS";

}  // namespace korvane::testing
