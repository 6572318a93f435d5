// Committing a ten-year range (3,650 days) in headless Chromium with the scripted bridge, and
// hovering the three charts afterwards:
//  - commit: from the range picker's second click to the first frame after all four cards
//    show the ten-year rows (tiles, charts and the activities table);
//  - hover: the pointer swept across each chart in 60 moves; the frames over 50 ms (Chromium's
//    long-animation-frame entries: how many, the longest) and the slowest time from a pointer
//    move to just after the frame that shows it.
// Runs over a build of the UI: `cd ui && npx vite build --outDir DIR`, then
//   KORVANE_UI_DIST=DIR node bench/ui/long_range.mjs [--runs N] [--days N]
import { launch, ok, openApp, signedInResponses, startServer } from '../../tests/ui/browser/harness.mjs';
import { longRows } from './long_rows.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const runs = arg('--runs', 5);
const days = arg('--days', 3650);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;

async function once(browser, base, rows) {
  const { page, context } = await openApp(browser, base, { responses: signedInResponses(), clock: false });
  await page.getByText('52 bpm').waitFor({ timeout: 10000 });
  for (const [cmd, value] of [['get_daily_summary', rows.daily], ['get_sleep', rows.sleep],
    ['get_heart', rows.heart], ['list_activities', rows.activities]]) {
    await page.evaluate(([c, r]) => window.__fake.respond(c, r), [cmd, ok(value)]);
  }
  await page.getByRole('button', { name: 'Date range' }).click();
  const grid = page.getByRole('grid');
  await grid.waitFor({ timeout: 5000 });
  const dayButtons = grid.locator('td:not(.text-muted-foreground) button');
  await dayButtons.nth(0).click();
  await page.evaluate(() => {
    window.__bench = { start: 0, end: 0 };
    const drawn = () => {
      const cards = [...document.querySelectorAll('div.rounded-card')];
      if (document.querySelector('[data-testid="skeleton"]')) return false;
      const card = (title) => cards.find((c) => c.querySelector('h2')?.textContent === title);
      const text = (title) => card(title)?.textContent ?? '';
      return text('Daily summary').includes(window.__benchExpect.steps) &&
        text('Sleep').includes(window.__benchExpect.score) &&
        text('Heart').includes(window.__benchExpect.rhr) &&
        card('Recent activities')?.querySelectorAll('tbody tr').length === 20;
    };
    document.addEventListener('click', () => {
      window.__bench.start = performance.now();
      const tick = () => {
        if (drawn()) requestAnimationFrame(() => { window.__bench.end = performance.now(); });
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }, { capture: true, once: true });
  });
  await page.evaluate((e) => { window.__benchExpect = e; }, expected(rows));
  await dayButtons.nth(1).click();
  await page.waitForFunction(() => window.__bench.end > 0, null, { timeout: 60000, polling: 50 });
  const commit = await page.evaluate(() => window.__bench.end - window.__bench.start);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), null, { timeout: 5000 });
  await page.waitForTimeout(500); // the commit's last frames are not the hover's

  await page.evaluate(() => {
    window.__frames = { loaf: [], slowest: 0 };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__frames.loaf.push(e.duration);
    }).observe({ type: 'long-animation-frame' });
    // From a pointer move to just after the frame that shows its result.
    document.addEventListener('pointermove', (e) => {
      const at = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => {
        window.__frames.slowest = Math.max(window.__frames.slowest, performance.now() - at);
      }));
    }, { capture: true });
  });
  for (const title of ['Daily summary', 'Sleep', 'Heart']) {
    const chart = page.locator('div.rounded-card', { has: page.getByRole('heading', { name: title, exact: true }) })
      .locator('div.h-32').first();
    const box = await chart.boundingBox();
    await page.mouse.move(box.x + 1, box.y + box.height / 2);
    await page.mouse.move(box.x + box.width - 1, box.y + box.height / 2, { steps: 60 });
  }
  await page.waitForTimeout(100);
  const frames = await page.evaluate(() => window.__frames);
  await context.close();
  return { commit, longest: Math.max(0, ...frames.loaf), over50: frames.loaf.filter((d) => d > 50).length, slowest: frames.slowest };
}

/** Tile texts that only the long rows give. */
function expected(rows) {
  const fmt = (x) => Math.round(x).toLocaleString('en-US');
  const steps = rows.daily.reduce((a, r) => a + (r.steps ?? 0), 0);
  const scores = rows.sleep.map((r) => r.score).filter((s) => s !== null);
  const rhr = rows.heart.find((r) => r.resting_heart_rate !== null)?.resting_heart_rate;
  return { steps: fmt(steps), score: fmt(scores.reduce((a, b) => a + b, 0) / scores.length), rhr: `${fmt(rhr)} bpm` };
}

const { server, url } = await startServer();
const browser = await launch();
const rows = longRows(days);
const samples = [];
for (let i = 0; i < runs; i += 1) samples.push(await once(browser, url, rows));
await browser.close();
server.close();

const col = (k) => samples.map((s) => s[k]);
console.log(`${days} days, ${runs} runs (median, min–max)`);
console.log(`  commit to four cards drawn      ${median(col('commit')).toFixed(0)} ms  (${spread(col('commit'))})`);
console.log(`  hover: longest frame over 50 ms ${median(col('longest')).toFixed(0)} ms  (${spread(col('longest'))})`);
console.log(`  hover: frames over 50 ms        ${median(col('over50'))}  (${spread(col('over50'))})`);
console.log(`  hover: slowest move to frame    ${median(col('slowest')).toFixed(0)} ms  (${spread(col('slowest'))})`);
