// The data cards with data, empty and failed, rows kept across a failed refresh, and the
// range picker's clicks and the query ranges they produce.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appError, count, emit, fixtureRows, hold, ok, openApp, release, sharedBrowser, signedInResponses, until,
} from './harness.mjs';

const env = sharedBrowser();

const card = (page, title) => page.locator('div.rounded-card', { has: page.getByRole('heading', { name: title, exact: true }) });
const tile = (page, cardTitle, label) =>
  card(page, cardTitle).locator('div.flex-col', { has: page.getByText(label, { exact: true }) }).last();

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

  // Seven bars, oldest first, the null day drawn as a zero bar.
  const ticks = await card(page, 'Daily summary').locator('.recharts-cartesian-axis-tick-value')
    .evaluateAll((els) => els.map((e) => e.textContent));
  assert.deepEqual(ticks, ['03-03', '03-04', '03-05', '03-06', '03-07', '03-08', '03-09']);
  assert.equal(await card(page, 'Sleep').locator('.recharts-bar-rectangle').count() >= 7 * 3, true);
  assert.equal(await card(page, 'Heart').locator('.recharts-line-curve').count(), 2);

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
  const box = await card(page, 'Daily summary').locator('.recharts-surface').first().boundingBox();
  await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2);
  await card(page, 'Daily summary').locator('.recharts-tooltip-wrapper').getByText('Steps').waitFor({ timeout: 5000 });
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
  assert.equal(await card(page, 'Daily summary').getByTestId('skeleton').count(), 1);
  assert.equal(await card(page, 'Sleep').getByText('No data for this range').count(), 1);
  assert.equal(await card(page, 'Heart').getByText('Could not load heart: Database error: no such table').count(), 1);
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
  await until(page, (n) => window.__fake.count('get_heart') === n + 1, asked);
  await page.waitForTimeout(100);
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
  await page.waitForTimeout(50);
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
  await trigger.click();
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await page.waitForTimeout(50);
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
