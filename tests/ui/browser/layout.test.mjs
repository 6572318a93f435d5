// What a person sees at the window's sizes: tiles whose long sums never run into each other,
// table cells that never wrap, the range calendar's days readable in both themes, toasts in the
// app's font with a pill button, and room at the end of the screen for the toast that cannot be
// dismissed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dayBefore, ok, openApp, screenshot, sharedBrowser, signedInResponses, until, untilStill } from './harness.mjs';

const env = sharedBrowser();

const WIDTHS = [720, 768, 820, 900, 1024, 1100, 1400, 1920];

/** `days` days of rows ending 2026-03-09 with a busy person's sums. */
function longRanges(days) {
  const list = Array.from({ length: days }, (_, n) => dayBefore('2026-03-09', n));
  return {
    get_daily_summary: ok(list.map((day) => ({ day, steps: 12890, calories_total: 2700, bb_max: 100, bb_min: 5, stress_avg: 38 }))),
    get_sleep: ok(list.map((day) => ({ day, score: 81, deep_sleep_seconds: 5400, light_sleep_seconds: 14400, rem_sleep_seconds: 5400, awake_seconds: 900 }))),
    get_heart: ok(list.map((day) => ({ day, resting_heart_rate: 118, hrv_last_night_avg: 104 }))),
  };
}

// Per tile: its label and whether the value or label leaves the tile, the label wraps, or the
// tile overlaps another one of its card.
const tileFaults = () => {
  const faults = [];
  const tiles = [...document.querySelectorAll('main span.font-heading')].map((value) => value.parentElement);
  const box = (e) => e.getBoundingClientRect();
  for (const tile of tiles) {
    const [label, value] = tile.children;
    const t = box(tile);
    for (const part of [label, value]) {
      const p = box(part);
      if (p.left < t.left - 0.5 || p.right > t.right + 0.5) faults.push(`${part.textContent} leaves its tile`);
    }
    if (label.getClientRects().length !== 1 || box(label).height > 24) faults.push(`${label.textContent} wraps`);
    if (value.getClientRects().length !== 1) faults.push(`${value.textContent} wraps`);
    for (const other of tiles) {
      if (other === tile || other.closest('[aria-busy]') !== tile.closest('[aria-busy]')) continue;
      const o = box(other);
      if (t.left < o.right - 0.5 && o.left < t.right - 0.5 && t.top < o.bottom - 0.5 && o.top < t.bottom - 0.5) {
        faults.push(`${label.textContent} overlaps ${other.firstChild.textContent}`);
      }
    }
  }
  return faults;
};

// The window is `width` wide and every chart has been drawn at its new width.
const drawnAt = (page, width) =>
  until(page, (w) => window.innerWidth === w && [...document.querySelectorAll('main [data-chart]')].every((c) =>
    Math.abs(c.querySelector('svg').width.baseVal.value - c.getBoundingClientRect().width) < 0.5), width);

test('tile values and labels stay inside their tiles at every width, a week to ten years', async () => {
  for (const days of [7, 365, 3653]) {
    const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses(longRanges(days)) });
    // The three cards with tiles have their rows (Daily summary 4 tiles, Sleep 1, Heart 2), in
    // the app's fonts.
    await until(page, () => !document.querySelector('main [aria-busy="true"]')
      && document.querySelectorAll('main span.font-heading').length === 7 && document.fonts.status === 'loaded');
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 760 });
      await drawnAt(page, width);
      assert.deepEqual(await page.evaluate(tileFaults), [], `${days} days at ${width} px`);
    }
    await context.close();
  }
});

test('activity cells never wrap; a long sport is cut with its whole text on hover', async () => {
  const sport = 'backcountry_skiing_and_snowshoeing_in_deep_powder';
  const activities = [
    { activity_id: 1, start_time: '2026-03-09 07:10:00', sport, type: 'skiing', distance: 12345.678, elapsed_seconds: 36125, avg_hr: 151 },
    { activity_id: 2, start_time: '2026-03-08 07:10:00', sport: 'running', type: 'running', distance: 10.4, elapsed_seconds: 3725, avg_hr: 148 },
  ];
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses({ list_activities: ok(activities) }) });
  await page.getByText('12345.68 km').waitFor({ timeout: 5000 });
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 760 });
    await drawnAt(page, width);
    const seen = await page.evaluate(() => {
      const table = document.querySelector('main table');
      // The most lines any text of the cell takes.
      const lines = (cell) => {
        let most = 0;
        const walk = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let t = walk.nextNode(); t; t = walk.nextNode()) {
          const r = document.createRange();
          r.selectNodeContents(t);
          most = Math.max(most, new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size);
        }
        return most;
      };
      const wrapped = [...table.querySelectorAll('th, td')].filter((c) => lines(c) > 1).map((c) => c.textContent);
      const scroller = table.parentElement;
      const badge = table.querySelector('tbody td:nth-child(2) span');
      return {
        wrapped,
        fits: scroller.scrollWidth <= scroller.clientWidth,
        cut: badge.scrollWidth > badge.clientWidth,
        title: badge.title,
      };
    });
    assert.deepEqual(seen, { wrapped: [], fits: true, cut: true, title: sport }, `${width} px`);
  }
  await context.close();
});

// The colour a pixel shows where an element's background is painted over the popover's.
const paintedOver = (cell) => {
  const c = document.createElement('canvas');
  c.width = c.height = 1;
  const g = c.getContext('2d', { willReadFrequently: true });
  g.fillStyle = getComputedStyle(cell.closest('[role="dialog"]')).backgroundColor;
  g.fillRect(0, 0, 1, 1);
  g.fillStyle = getComputedStyle(cell).backgroundColor;
  g.fillRect(0, 0, 1, 1);
  const fill = [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  g.fillStyle = getComputedStyle(cell.closest('[role="dialog"]')).backgroundColor;
  g.fillRect(0, 0, 1, 1);
  const ground = [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  return Math.max(...fill.map((v, i) => Math.abs(v - ground[i])));
};

test('the days between the range ends stand out from the popover in both themes', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses(), colorScheme });
    await page.getByRole('button', { name: 'Date range' }).click({ timeout: 5000 });
    const middle = page.locator('[role="dialog"] td[data-day="2026-03-05"]');
    await middle.waitFor({ timeout: 5000 });
    // At least as far from the popover as the light theme's muted fill was from white.
    assert.ok((await middle.evaluate(paintedOver)) >= 15, colorScheme);
    await context.close();
  }
});

test('toasts are set in the app font with a pill action button', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({
      'shell:updater_check': ok({ version: '0.3.0', currentVersion: '0.2.1', notes: '', pubDate: '2026-03-08T12:00:00Z' }),
    }),
  });
  const action = page.locator('[data-sonner-toast]').getByRole('button', { name: 'Install & restart' });
  await action.waitFor({ timeout: 5000 });
  const seen = await action.evaluate((b) => {
    const toast = b.closest('[data-sonner-toast]');
    const s = getComputedStyle(b);
    return {
      toastFont: getComputedStyle(toast.querySelector('[data-title]')).fontFamily.split(',')[0].replace(/"/g, ''),
      buttonFont: s.fontFamily.split(',')[0].replace(/"/g, ''),
      pill: parseFloat(s.borderTopLeftRadius) >= b.offsetHeight / 2,
      height: b.offsetHeight,
    };
  });
  assert.deepEqual(seen, { toastFont: 'Inter Variable', buttonFont: 'Inter Variable', pill: true, height: 28 });
  await context.close();
});

test('while the update offer is shown the screen scrolls its end clear of it', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    viewport: { width: 820, height: 520 },
    responses: signedInResponses({
      'shell:updater_check': ok({ version: '0.3.0', currentVersion: '0.2.1', notes: '', pubDate: '2026-03-08T12:00:00Z' }),
    }),
  });
  const offer = page.locator('[data-sonner-toast][data-mounted="true"]', { hasText: 'Update 0.3.0 available' });
  await offer.waitFor({ timeout: 5000 });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  // Measured where it comes to rest, not during its slide-in.
  await untilStill(offer);
  const gap = await page.evaluate(() => {
    const main = document.querySelector('main');
    main.scrollTop = main.scrollHeight;
    const debug = [...main.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Debug').closest('.rounded-card');
    const toast = document.querySelector('[data-sonner-toast]');
    return toast.getBoundingClientRect().top - debug.getBoundingClientRect().bottom;
  });
  await screenshot(page, 'update-offer-scrolled-to-the-end');
  assert.ok(gap >= 0, `the Debug card ends ${-gap} px under the offer`);
  await context.close();
});
