// The data cards with data, empty and failed, rows kept across a failed refresh, and the
// range picker's clicks and the query ranges they produce.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appError, count, dayBefore, emit, fixtureRows, hold, ok, openApp, release, settled, sharedBrowser, signedInResponses,
  until,
} from './harness.mjs';

const env = sharedBrowser();

const card = (page, title) => page.locator('div.rounded-card', { has: page.getByRole('heading', { name: title, exact: true }) });
const tile = (page, cardTitle, label) =>
  card(page, cardTitle).locator('div.flex-col', { has: page.getByText(label, { exact: true }) }).last();
/** Each series path of a card's chart: its key and how many shapes (bars, or line runs) it holds. */
const seriesPaths = (page, title) => card(page, title).locator('path[data-series]')
  .evaluateAll((paths) => paths.map((p) => [p.dataset.series, (p.getAttribute('d').match(/M/g) || []).length]));

/** Hovers a chart at `fraction` of its width and returns the tooltip's texts. */
async function hover(page, title, fraction) {
  const chart = card(page, title).locator('[data-chart]');
  const box = await chart.boundingBox();
  await page.mouse.move(box.x + box.width * fraction, box.y + 30);
  const tip = chart.locator('[data-chart-tooltip]');
  await until(page, (el) => el.style.visibility === 'visible' && el.textContent, await tip.elementHandle());
  return tip.locator('div > div, div > div > span').evaluateAll((els) =>
    els.filter((e) => e.children.length === 0).map((e) => e.textContent).filter((t) => t !== ''));
}

test('the cards with data: tiles, charts and the activities table', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  const expectTile = async (cardTitle, label, value) =>
    assert.equal(await tile(page, cardTitle, label).locator('span').last().innerText(), value, label);
  await expectTile('Daily summary', 'Steps', '55,324');
  await expectTile('Daily summary', 'Calories', '15,540');
  await expectTile('Daily summary', 'Body battery', '86 / 10');
  await expectTile('Daily summary', 'Stress avg', '33');
  await expectTile('Sleep', 'Avg sleep score', '73');
  await expectTile('Heart', 'Resting HR (latest)', '52 bpm');
  await expectTile('Heart', 'HRV (latest)', '48 ms');

  // Seven days, oldest first, the null day drawn without a bar; one path per series.
  const ticks = await card(page, 'Daily summary').locator('[data-chart] text')
    .evaluateAll((els) => els.map((e) => e.textContent));
  assert.deepEqual(ticks, ['03-03', '03-04', '03-05', '03-06', '03-07', '03-08', '03-09']);
  assert.deepEqual(await seriesPaths(page, 'Daily summary'), [['steps', 6]]);
  assert.deepEqual(await seriesPaths(page, 'Sleep'), [['deep', 7], ['light', 7], ['rem', 7], ['awake', 6]]);
  assert.deepEqual(await seriesPaths(page, 'Heart'), [['rhr', 1], ['hrv', 1]]);
  // Each chart is one image to assistive technology, named for what it shows and its range.
  for (const name of ['Steps', 'Sleep stages', 'Resting heart rate and HRV']) {
    assert.equal(await page.getByRole('img', { name: `${name}, 2026-03-03 to 2026-03-09`, exact: true }).count(), 1, name);
  }

  await card(page, 'Recent activities').locator('tbody tr').first().waitFor({ timeout: 5000 });
  const rows = await card(page, 'Recent activities').locator('tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText)),
  );
  assert.deepEqual(rows, [
    ['2026-03-09', 'running', '10.46 km', '1:02:05', '\u2013'],
    ['2026-03-07', 'cycling', '42.10 km', '1:30:00', '138'],
    ['\u2013', 'other', '\u2013', '10:05', '101'],
  ]);
  const args = await page.evaluate(() => window.__fake.argsOf('list_activities'));
  assert.deepEqual(args[0], { start: '2026-03-03', end: '2026-03-09', limit: 20 });

  // Hovering a day shows its tooltip with the series label.
  const box = await card(page, 'Daily summary').locator('[data-chart]').boundingBox();
  await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2);
  await card(page, 'Daily summary').locator('[data-chart-tooltip]').getByText('Steps').waitFor({ timeout: 5000 });
  await context.close();
});

test('chart hover: the day under the pointer, "\u2013" for a missing value, the shared heart scale', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  // 03-06 (the fourth of seven days) has no HRV; 03-07 no steps.
  assert.deepEqual(await hover(page, 'Heart', 3.5 / 7), ['03-06', 'HRV', '\u2013', 'Resting HR', '53']);
  assert.equal(await page.locator('[data-chart="lines"] line:not([stroke-opacity])').count(), 1, 'the hover line');
  assert.deepEqual(await hover(page, 'Daily summary', 4.5 / 7), ['03-07', 'Steps', '\u2013']);
  assert.deepEqual(await hover(page, 'Sleep', 0.5 / 7), [
    '03-03', 'Awake (h)', '0.25', 'REM (h)', '1.5', 'Light (h)', '3.67', 'Deep (h)', '1.5',
  ]);
  // Leaving the plot for the axis labels hides the tooltip.
  const box = await card(page, 'Sleep').locator('[data-chart]').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height - 5);
  await until(page, () => [...document.querySelectorAll('[data-chart-tooltip]')].every((t) => t.style.visibility === 'hidden'));

  // Resting HR (51-55) and HRV (48-54) share one scale fitted to them: together they span most
  // of the plot's 94 px instead of its top few pixels.
  const spans = await card(page, 'Heart').locator('path[data-series]').evaluateAll((paths) => paths.map((p) => {
    const b = p.getBBox();
    return [b.y, b.y + b.height];
  }));
  const top = Math.min(...spans.map((s) => s[0]));
  const bottom = Math.max(...spans.map((s) => s[1]));
  assert.ok(bottom - top > 0.75 * 94, `lines span ${top}..${bottom}`);
  assert.ok(top >= 4 && bottom <= 98, `lines inside the plot: ${top}..${bottom}`);
  await context.close();
});

test('ten years: one path per series and axis labels that do not overlap', async () => {
  const days = Array.from({ length: 3650 }, (_, i) => dayBefore('2026-03-09', i));
  const daily = days.map((day, i) => ({
    day, steps: i % 10 === 3 ? null : 5000 + ((i * 37) % 7000), calories_total: 2000, bb_max: 90, bb_min: 10, stress_avg: 30,
  }));
  const sleep = days.map((day) => ({
    day, score: 70, deep_sleep_seconds: 3600, light_sleep_seconds: 14400, rem_sleep_seconds: 5400, awake_seconds: 900,
  }));
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({ get_daily_summary: ok(daily), get_sleep: ok(sleep) }),
  });
  await page.getByText('27,798,110').waitFor({ timeout: 10000 });
  await tile(page, 'Sleep', 'Avg sleep score').getByText('70').waitFor({ timeout: 10000 });
  assert.deepEqual(await seriesPaths(page, 'Daily summary'), [['steps', 3285]]);
  assert.deepEqual(await seriesPaths(page, 'Sleep'), [['deep', 3650], ['light', 3650], ['rem', 3650], ['awake', 3650]]);
  for (const title of ['Daily summary', 'Sleep']) {
    const labels = await card(page, title).locator('[data-chart] text').evaluateAll((els) => els.map((e) => {
      const b = e.getBBox();
      return { text: e.textContent, left: b.x, right: b.x + b.width };
    }));
    const width = (await card(page, title).locator('[data-chart]').boundingBox()).width;
    assert.ok(labels.length >= 4 && labels.length <= 10, `${labels.length} labels`);
    assert.equal(labels.at(-1).text, '03-09');
    assert.ok(labels[0].left >= 0 && labels.at(-1).right <= width + 0.5, 'labels inside the chart');
    for (let i = 1; i < labels.length; i += 1) {
      assert.ok(labels[i].left - labels[i - 1].right >= 7.5, `${labels[i - 1].text} and ${labels[i].text} overlap`);
    }
  }
  await context.close();
});

/** How many pixels of each series' colour the chart shows on screen. */
async function seriesPixels(page, title) {
  const chart = card(page, title).locator('[data-chart]');
  const png = (await chart.screenshot()).toString('base64');
  return chart.evaluate(async (frame, data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const g = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    const rgb = (color) => {
      g.fillStyle = color;
      g.fillRect(0, 0, 1, 1);
      return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    };
    const colors = [...frame.querySelectorAll('path[data-series]')].map((p) => [p.dataset.series, rgb(getComputedStyle(p).stroke)]);
    g.canvas.width = image.width;
    g.canvas.height = image.height;
    g.drawImage(image, 0, 0);
    const px = g.getImageData(0, 0, image.width, image.height).data;
    return Object.fromEntries(colors.map(([key, c]) => {
      let n = 0;
      for (let i = 0; i < px.length; i += 4) if (Math.max(...c.map((v, k) => Math.abs(v - px[i + k]))) <= 40) n += 1;
      return [key, n];
    }));
  }, png);
}

test('a one-day range draws each heart series as a dot', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({ get_heart: ok([{ day: '2026-03-09', resting_heart_rate: 52, hrv_last_night_avg: 48 }]) }),
  });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Date range' }).click();
  const day = page.getByRole('grid').locator('td:not(.text-muted-foreground) button', { hasText: /^9$/ });
  await day.click();
  await day.click();
  await page.keyboard.press('Escape');
  const chart = page.getByRole('img', { name: 'Resting heart rate and HRV, 2026-03-09 to 2026-03-09', exact: true });
  await chart.waitFor({ timeout: 5000 });
  await until(page, () => !document.querySelector('[role="dialog"]'));
  const seen = await seriesPixels(page, 'Heart');
  assert.ok(seen.rhr >= 8 && seen.hrv >= 8, `series pixels: ${JSON.stringify(seen)}`);
  await context.close();
});

test('loading, empty and failed cards', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({
      get_daily_summary: hold,
      get_sleep: ok([]),
      get_heart: appError('Database', 'Database error: no such table'),
      list_activities: appError('Database', 'Database error: database is locked'),
    }),
  });
  await page.getByText('Could not load recent activities: Database error: database is locked').waitFor({ timeout: 5000 });
  await card(page, 'Sleep').getByText('No data for this range').waitFor({ timeout: 5000 });
  await card(page, 'Heart').getByText('Could not load heart: Database error: no such table').waitFor({ timeout: 5000 });
  assert.equal(await card(page, 'Daily summary').getByTestId('skeleton').count(), 1);
  await release(page, 'get_daily_summary', ok(fixtureRows().daily));
  await until(page, () => !document.querySelector('[data-testid="skeleton"]'));
  await context.close();
});

test('rows stay when a later refresh fails', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  await page.evaluate(() => window.__fake.respond('get_heart', { ok: false, error: { kind: 'Database', message: 'Database error: locked' } }));
  const asked = await count(page, 'get_heart');
  await emit(page, 'sync://finished', { ok: true });
  // Asked and refused at once; the card has its answer after the page's queued work.
  await until(page, (n) => window.__fake.count('get_heart') === n + 1, asked);
  await settled(page);
  assert.equal(await page.getByText('52 bpm').count(), 1);
  assert.equal(await page.getByText('Could not load heart').count(), 0);
  await context.close();
});

test('the range picker: default range, two clicks in either order, one day twice', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  const trigger = page.getByRole('button', { name: 'Date range' });
  await trigger.waitFor({ timeout: 5000 });
  assert.equal(await trigger.innerText(), '3 Mar 2026 \u2013 9 Mar 2026');
  await trigger.click();
  const grid = page.getByRole('grid');
  await grid.waitFor({ timeout: 5000 });
  assert.match(await page.getByRole('dialog').innerText(), /March 2026/);
  const day = (n) => grid.locator('td:not(.text-muted-foreground) button', { hasText: new RegExp(`^${n}$`) });

  await day(12).click();
  // The calendar marks the pending start alone, in the render a commit would be in too.
  await until(page, () => {
    const marked = (iso) => document.querySelector(`[role="grid"] td[data-day="${iso}"]`).className.includes('bg-primary');
    return marked('2026-03-12') && !marked('2026-03-09');
  });
  assert.equal(await trigger.innerText(), '3 Mar 2026 \u2013 9 Mar 2026', 'one click commits nothing');
  await day(5).click();
  await until(page, () => document.querySelector('[aria-label="Date range"]').innerText.includes('5 Mar 2026 \u2013 12 Mar 2026'));
  await until(page, () => window.__fake.argsOf('get_sleep').some((a) => a.start === '2026-03-05' && a.end === '2026-03-12'));
  assert.equal(await page.getByRole('dialog').count(), 1, 'the popover stays open after a commit');

  // A pending start survives closing and reopening.
  await day(20).click();
  await page.keyboard.press('Escape');
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await trigger.click();
  await grid.waitFor({ timeout: 5000 });
  await day(20).click();
  await until(page, () => document.querySelector('[aria-label="Date range"]').innerText.includes('20 Mar 2026 \u2013 20 Mar 2026'));
  await until(page, () => window.__fake.argsOf('get_heart').some((a) => a.start === '2026-03-20' && a.end === '2026-03-20'));

  // The calendar moves between months and a range may span them.
  await page.getByRole('button', { name: /previous month/i }).click();
  assert.match(await page.getByRole('dialog').innerText(), /February 2026/);
  await day(27).click();
  await page.getByRole('button', { name: /next month/i }).click();
  await day(2).click();
  await until(page, () => document.querySelector('[aria-label="Date range"]').innerText.includes('27 Feb 2026 \u2013 2 Mar 2026'));
  await context.close();
});

test('the range picker is a dialog under its button: focus in and back, Escape, outside press, Tab away', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  const trigger = page.getByRole('button', { name: 'Date range' });
  await trigger.waitFor({ timeout: 5000 });
  assert.equal(await trigger.getAttribute('aria-haspopup'), 'dialog');
  assert.equal(await trigger.getAttribute('aria-expanded'), 'false');
  const open = async () => {
    await trigger.click();
    await page.getByRole('grid').waitFor({ timeout: 5000 });
  };
  const isOpen = () => page.evaluate(() => !!document.querySelector('[role="dialog"]'));

  for (const width of [720, 1100, 1920]) {
    await page.setViewportSize({ width, height: 760 });
    await page.waitForFunction((w) => window.innerWidth === w, width, { timeout: 5000 });
    await open();
    const placed = await page.evaluate(() => {
      const t = document.querySelector('[aria-label="Date range"]').getBoundingClientRect();
      const d = document.querySelector('[role="dialog"]');
      const b = d.getBoundingClientRect();
      const controls = document.querySelector('[aria-label="Date range"]').getAttribute('aria-controls');
      return {
        top: Math.round(b.top - t.bottom),
        left: Math.round(b.left - Math.min(t.left, innerWidth - 12 - b.width)),
        controls: controls === d.id,
        expanded: document.querySelector('[aria-label="Date range"]').getAttribute('aria-expanded'),
        focusInside: d.contains(document.activeElement) && document.activeElement !== d,
      };
    });
    // Under the button at its start edge, moved in to stay 12 px inside the window.
    assert.deepEqual(placed, { top: 6, left: 0, controls: true, expanded: 'true', focusInside: true }, `${width} px`);
    await page.keyboard.press('Escape');
    await until(page, () => !document.querySelector('[role="dialog"]'));
    await until(page, () => document.activeElement?.getAttribute('aria-label') === 'Date range');
  }

  // A press outside closes it and leaves the focus where the press put it; the button toggles.
  await open();
  await page.mouse.click(30, 400);
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await open();
  await page.evaluate(() => {
    window.clicks = 0;
    document.addEventListener('click', () => { window.clicks += 1; });
  });
  await trigger.click();
  // The click has reached the document, past the page's own handlers.
  await until(page, () => window.clicks === 1 && !document.querySelector('[role="dialog"]'));
  assert.equal(await isOpen(), false, 'the button closes what it opened');

  // Each opening shows the committed start's month, wherever the last one was left.
  await open();
  await page.getByRole('button', { name: /previous month/i }).click();
  await page.getByRole('button', { name: /previous month/i }).click();
  assert.match(await page.getByRole('dialog').innerText(), /January 2026/);
  await page.keyboard.press('Escape');
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await open();
  assert.match(await page.getByRole('dialog').innerText(), /March 2026/);

  // Focus moving out of the calendar closes it.
  await page.evaluate(() => document.querySelector('[aria-label="Debug"], main button').focus());
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await context.close();
});

test('a new range shows the skeleton, then redraws the card in place', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  const steps = tile(page, 'Daily summary', 'Steps').locator('span').last();
  assert.equal(await steps.innerText(), '55,324');
  await steps.evaluate((e) => { window.__steps = e; });
  await page.evaluate(() => window.__fake.respond('get_daily_summary', { hold: true }));
  await page.getByRole('button', { name: 'Date range' }).click();
  const day = (n) => page.getByRole('grid').locator('td:not(.text-muted-foreground) button', { hasText: new RegExp(`^${n}$`) });
  await day(1).click();
  await day(2).click();
  await page.keyboard.press('Escape');
  await until(page, () => window.__fake.heldCount('get_daily_summary') === 1);
  // Loading: only the skeleton is seen; the last range's numbers are not.
  await card(page, 'Daily summary').getByTestId('skeleton').waitFor({ timeout: 5000 });
  assert.equal(await card(page, 'Daily summary').getAttribute('aria-busy'), 'true');
  assert.equal(await card(page, 'Daily summary').getByText('55,324').isVisible(), false);
  await release(page, 'get_daily_summary', ok(fixtureRows('2026-03-02').daily.slice(0, 2)));
  await until(page, () => window.__steps.isConnected && window.__steps.textContent === '19,234');
  assert.equal(await card(page, 'Daily summary').getByTestId('skeleton').count(), 0);
  await context.close();
});

test('a chart hovered when fewer rows arrive starts unhovered', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  // The last of seven days, then a range of two: that index is past the new rows. The
  // pointer is a script's, so no real pointer leaves the chart when the skeleton covers it.
  const chart = card(page, 'Daily summary').locator('[data-chart]');
  await chart.evaluate((el) => {
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new PointerEvent('pointermove', { clientX: r.left + r.width * (6.5 / 7), clientY: r.top + 30, bubbles: true }));
  });
  const tip = chart.locator('[data-chart-tooltip]');
  await until(page, (el) => el.style.visibility === 'visible', await tip.elementHandle());
  await page.evaluate(() => window.__fake.respond('get_daily_summary', { hold: true }));
  // Picked from the keyboard: the pointer stays on the chart.
  const press = (locator) => locator.evaluate((el) => el.click());
  await press(page.getByRole('button', { name: 'Date range' }));
  const day = (n) => page.getByRole('grid').locator('td:not(.text-muted-foreground) button', { hasText: new RegExp(`^${n}$`) });
  await press(day(1));
  await press(day(2));
  await page.keyboard.press('Escape');
  await until(page, () => window.__fake.heldCount('get_daily_summary') === 1);
  await release(page, 'get_daily_summary', ok(fixtureRows('2026-03-02').daily.slice(0, 2)));
  await tile(page, 'Daily summary', 'Steps').getByText('19,234').waitFor({ timeout: 5000 });
  assert.equal(await tip.evaluate((el) => el.style.visibility), 'hidden');
  assert.deepEqual(errors, []);
  await context.close();
});
