// The scripts bench_desktop_data runs in the pages. Times are the page's
// clock as milliseconds since the epoch (performance.timeOrigin plus
// performance.now()), so the bench can set them against its own exec time;
// "painted" is the end of the first task after the next animation frame,
// that is after the page's rendering update has drawn what came before.
#pragma once

namespace korvane::bench {

// Shared by the probes below: the clock, the cards' conditions read without
// forcing a layout, a wait on DOM changes, and a frame.
inline constexpr const char* kProbeHelpers = R"JS(
const now = () => performance.timeOrigin + performance.now();
const label = (text) => [...document.querySelectorAll('span')].some((s) => s.textContent === text);
const tileValue = (text) => {
  const s = [...document.querySelectorAll('span')].find((e) => e.textContent === text);
  return s && s.nextElementSibling ? s.nextElementSibling.textContent : null;
};
const rowsIn = () => !document.querySelector('[data-testid="skeleton"]') &&
  label('Steps') && label('Avg sleep score') && label('Resting HR (latest)') &&
  document.querySelector('table tbody tr') !== null;
const chartSvgs = () => [...document.querySelectorAll('svg:not(.lucide)')]
  .filter((s) => s.querySelector('path, rect, line, polyline') &&
    s.getBoundingClientRect().width > 0 && getComputedStyle(s).visibility !== 'hidden');
// One chart's drawing may be several layers (svgs) in one box.
const charts = () => [...new Set(chartSvgs().map((s) => s.parentElement))];
const chartsIn = () => charts().length >= 3;
const when = (f, what, ms = 60000) => new Promise((resolve, reject) => {
  if (f()) { resolve(now()); return; }
  const timer = setTimeout(() => { obs.disconnect(); reject(new Error('timed out waiting for ' + what)); }, ms);
  const obs = new MutationObserver(() => {
    if (!f()) return;
    obs.disconnect(); clearTimeout(timer); resolve(now());
  });
  obs.observe(document, { subtree: true, childList: true, characterData: true });
});
const openGrid = () => [...document.querySelectorAll('[role="grid"]')].find(visible);
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const navigation = () => {
  const nav = performance.getEntriesByType('navigation')[0];
  const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  const at = (t) => (t ? performance.timeOrigin + t : null);
  const loads = (ending) => performance.getEntriesByType('resource')
    .filter((e) => e.name.endsWith(ending)).map((e) => e.responseEnd);
  const last = (ending) => (loads(ending).length ? at(Math.max(...loads(ending))) : null);
  return { origin: performance.timeOrigin, response: at(nav && nav.responseEnd),
    script: last('.js'), fonts: last('.woff2'), font_count: loads('.woff2').length,
    marks: Object.fromEntries(performance.getEntriesByType('mark')
      .map((m) => [m.name, performance.timeOrigin + m.startTime])),
    interactive: at(nav && nav.domInteractive), dcl: at(nav && nav.domContentLoadedEventEnd),
    load: at(nav && nav.loadEventEnd), fcp: at(fcp && fcp.startTime) };
};
)JS";

// The app at launch: the four cards' rows in the page (tiles and table,
// no skeleton), the three charts drawn, then a frame.
inline constexpr const char* kCardsProbe = R"JS(
const start = now();
const early = rowsIn();
const rows = await when(rowsIn, "the cards' rows");
const drawn = await when(chartsIn, 'the charts');
await frame();
return { ...navigation(), start, early, rows, drawn, painted: now() };
)JS";

// The bare window at launch: its message round trip, then a frame.
inline constexpr const char* kBareProbe = R"JS(
const start = now();
await bench();
const rows = now();
await frame();
return { ...navigation(), start, early: false, rows, drawn: rows, painted: now() };
)JS";

// Commits a range of `days` days ending today through the picker (today
// first, then the first day, `days` - 1 days earlier) and times the commit
// to the cards' new rows and charts drawn, and the longest frame meanwhile.
// The calendar opens on the committed range's first month. fmt argument:
// days.
inline constexpr const char* kLongRange = R"JS(
const before = tileValue('Steps');
const monthOf = (d) => d.getFullYear() * 12 + d.getMonth();
const today = new Date();
const first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - ({0} - 1));
const shownRange = document.querySelector("button[aria-label='Date range']").textContent;
const shownFrom = new Date(shownRange.split(' \u2013 ')[0]);
if (isNaN(shownFrom)) throw new Error('cannot read the range ' + shownRange);
document.querySelector("button[aria-label='Date range']").click();
await until('the calendar', () => openGrid());
const day = (n) => [...openGrid().querySelectorAll('td:not([data-outside]) button')]
  .find((b) => b.textContent.trim() === String(n));
const go = async (months) => {{
  const label = months > 0 ? 'Go to the Next Month' : 'Go to the Previous Month';
  for (let i = 0; i < Math.abs(months); ++i) {{
    document.querySelector(`button[aria-label="${{label}}"]`).click();
    await sleep(0);
  }}
}};
await go(monthOf(today) - monthOf(shownFrom));
(await until('today', () => day(today.getDate()))).click();
await frame();
await go(monthOf(first) - monthOf(today));
const target = await until('the first day', () => day(first.getDate()));
await frame();
let last = null; let longest = 0; let watching = true;
const tick = (t) => {{
  if (last !== null) longest = Math.max(longest, t - last);
  last = t;
  if (watching) requestAnimationFrame(tick);
}};
requestAnimationFrame(tick);
await frame();
const t0 = now();
target.click();
const rows = await when(() => !document.querySelector('[data-testid="skeleton"]') &&
  tileValue('Steps') !== before && chartsIn(), 'the long range');
await frame();
const drawn = now();
watching = false;
document.dispatchEvent(new KeyboardEvent('keydown', {{ key: 'Escape', bubbles: true }}));
await until('the closed picker', () => !openGrid(), 20000);
return {{ rows: rows - t0, drawn: drawn - t0, longest,
  range: document.querySelector("button[aria-label='Date range']").textContent }};
)JS";

// Sweeps a synthetic pointer across each chart, one step a frame, and
// gives each chart's longest and median frame and the DOM changes the
// hover made (none would mean the sweep missed the chart).
inline constexpr const char* kHoverSweep = R"JS(
await sleep(500); // the frames of what came before are not the hover's
const results = [];
for (const box of charts().slice(0, 3)) {
  box.scrollIntoView({ block: 'center' });
  await frame();
  const r = box.getBoundingClientRect();
  const y = r.top + r.height / 2;
  let changes = 0;
  const obs = new MutationObserver((list) => { changes += list.length; });
  obs.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  const frames = [];
  const steps = 120;
  await new Promise((resolve) => {
    let i = 0; let last = null;
    const step = (t) => {
      if (last !== null) frames.push(t - last);
      last = t;
      if (i > steps) { resolve(); return; }
      const x = r.left + 1 + ((r.width - 2) * i) / steps;
      const target = document.elementFromPoint(x, y) || box;
      const kinds = i === 0 ? ['pointerover', 'mouseover', 'pointermove', 'mousemove'] : ['pointermove', 'mousemove'];
      for (const type of kinds) {
        const Kind = type.startsWith('pointer') ? PointerEvent : MouseEvent;
        target.dispatchEvent(new Kind(type, { clientX: x, clientY: y, bubbles: true, cancelable: true,
          composed: true, pointerType: 'mouse', isPrimary: true, view: window }));
      }
      ++i;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  obs.disconnect();
  for (const type of ['pointerout', 'mouseout', 'pointerleave', 'mouseleave']) {
    const Kind = type.startsWith('pointer') ? PointerEvent : MouseEvent;
    box.dispatchEvent(new Kind(type, { bubbles: !type.endsWith('leave'), clientX: 0, clientY: 0 }));
  }
  frames.sort((a, b) => a - b);
  results.push({ longest: frames[frames.length - 1] || 0, median: frames[frames.length >> 1] || 0,
    changes });
}
return JSON.stringify(results);
)JS";

}  // namespace korvane::bench
