// Page-script helpers shared by the window tests: `sleep(ms)`;
// `until(f, ms)`, which polls f every 50 ms until it returns something
// truthy (null after ms, 15 s unless given); and `still(el, ms)`, which waits
// until `el` (the page unless given) has come to rest: its box agrees across
// two frames and no transition or finite animation runs on it or inside it
// (el, or null after ms). Prepended to a script's body.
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
const still = async (el = document.documentElement, ms = 15000) => {
  const end = Date.now() + ms;
  const frame = () => new Promise(r => requestAnimationFrame(() => r()));
  let last = null;
  for (;;) {
    await frame();
    await frame();
    const r = el.getBoundingClientRect();
    const box = [r.left, r.top, r.width, r.height].join();
    const moving = el.getAnimations({subtree: true}).some(a => a.playState === 'running' &&
        a.effect?.getComputedTiming().iterations !== Infinity);
    if (box === last && !moving) return el;
    if (Date.now() > end) return null;
    last = box;
  }
};
)JS";

}  // namespace korvane::testing
