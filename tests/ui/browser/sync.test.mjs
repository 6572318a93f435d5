// Sync controls: progress and the throttled card refresh on the page clock, the finished
// outcomes, the first-sync, paused and mismatch screens, and the start action's failures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appError, count, emit, hold, ok, openApp, release, sharedBrowser, signedInResponses, syncStatus, until, untilPaused,
} from './harness.mjs';

const env = sharedBrowser();

const dataCommands = ['get_daily_summary', 'get_sleep', 'get_heart', 'list_activities'];
const dataCalls = (page) =>
  page.evaluate((cmds) => cmds.map((c) => window.__fake.count(c)), dataCommands);
const main = (page) => page.locator('main');

test('twenty progress events refresh the cards once after 2,000 ms and once at the finish', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  await page.clock.pauseAt(new Date(2026, 2, 9, 10, 5, 0));
  // The launch and the mounting cards asked each card's rows the same number of times.
  const start = await dataCalls(page);
  const base = start[0];
  assert.deepEqual(start, [base, base, base, base]);
  const each = (n) => [n, n, n, n];

  await emit(page, 'sync://started');
  for (let done = 1; done <= 20; done += 1) {
    await emit(page, 'sync://progress', { phase: 'days', done, total: 365, day: '2026-03-09' });
    await page.clock.runFor(50);
  }
  // 1,000 ms have passed since the first progress event.
  await untilPaused(page, () => document.body.innerText.includes('Syncing 20 / 365 days'), null, 1);
  assert.equal(await page.getByRole('progressbar', { name: 'Sync progress' }).getAttribute('aria-valuenow'), '5');
  assert.equal(await page.getByRole('button', { name: 'Sync now' }).isDisabled(), true);
  await page.clock.runFor(990);
  assert.deepEqual(await dataCalls(page), start, 'nothing before 2,000 ms');
  await page.clock.runFor(20);
  await untilPaused(page, ([cmds, n]) => cmds.every((c) => window.__fake.count(c) === n), [dataCommands, base + 1]);
  await page.clock.runFor(1000);
  assert.deepEqual(await dataCalls(page), each(base + 1), 'later events found the timer gone; none pending');

  // One more progress event starts a timer; the finish cancels it and refreshes once.
  await emit(page, 'sync://progress', { phase: 'activities', done: 0, total: null });
  await untilPaused(page, () => document.body.innerText.includes('Syncing activities 0'), null, 5);
  assert.equal(await page.getByRole('progressbar').getAttribute('aria-valuenow'), '0');
  const statusCalls = await count(page, 'sync_status');
  await emit(page, 'sync://finished', { ok: true });
  await untilPaused(page, ([cmds, n]) => cmds.every((c) => window.__fake.count(c) === n), [dataCommands, base + 2]);
  await page.clock.runFor(5000);
  assert.deepEqual(await dataCalls(page), each(base + 2), 'the pending timer was cancelled');
  assert.equal(await count(page, 'sync_status'), statusCalls + 1);
  await context.close();
});

test('progress texts, the finished outcomes and the local error', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses({ sync_status: ok(syncStatus()) }) });
  await page.getByText('Last synced 40 minutes ago').waitFor({ timeout: 5000 });
  await emit(page, 'sync://started');
  await page.getByText('Syncing…').waitFor({ timeout: 5000 });
  assert.equal(await page.getByRole('progressbar').count(), 0, 'no bar without progress');
  await emit(page, 'sync://progress', { phase: 'days', done: 10, total: 365, day: '2026-03-01' });
  await page.getByText('Syncing 10 / 365 days').waitFor({ timeout: 5000 });
  assert.equal(await page.getByRole('progressbar').getAttribute('aria-valuenow'), '3');

  await emit(page, 'sync://finished', { ok: false, error: { kind: 'Cancelled', message: 'Cancelled' } });
  await page.getByText('Last synced').waitFor({ timeout: 5000 });
  assert.equal(await main(page).getByRole('alert').count(), 0, 'a cancelled run shows nothing');

  await emit(page, 'sync://finished', { ok: false });
  await page.getByText('Sync failed (Unknown): Sync failed.').waitFor({ timeout: 5000 });
  await emit(page, 'sync://started');
  await until(page, () => !document.body.innerText.includes('Sync failed'));
  await emit(page, 'sync://finished', { ok: false, error: { kind: 'RateLimited', message: 'Garmin is rate limiting requests' } });
  await page.getByText('Sync failed (RateLimited): Garmin is rate limiting requests').waitFor({ timeout: 5000 });
  await context.close();
});

test('a stored error shows only when newer than the last success and not while running', async () => {
  for (const [over, shown] of [
    [{ lastSuccessAt: '2026-03-09T09:00:00Z', lastError: { kind: 'Network', message: 'offline', at: '2026-03-09T10:00:00Z' } }, true],
    [{ lastSuccessAt: '2026-03-09T11:00:00Z', lastError: { kind: 'Network', message: 'offline', at: '2026-03-09T10:00:00Z' } }, false],
    [{ running: true, lastSuccessAt: '2026-03-09T09:00:00Z', lastError: { kind: 'Network', message: 'offline', at: '2026-03-09T10:00:00Z' } }, false],
  ]) {
    const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses({ sync_status: ok(syncStatus(over)) }) });
    await page.getByText('52 bpm').waitFor({ timeout: 5000 });
    // The bar shows the status it read, and its error with it.
    await page.getByText(over.running ? 'Syncing…' : 'Last synced').waitFor({ timeout: 5000 });
    assert.equal(await page.getByText('Sync failed (Network): offline').count(), shown ? 1 : 0, JSON.stringify(over));
    await context.close();
  }
});

test('no status yet: Sync now is disabled and reads Not synced yet; a failed status says so', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses({ sync_status: hold }) });
  await page.getByText('Not synced yet').waitFor({ timeout: 5000 });
  assert.equal(await page.getByRole('button', { name: 'Sync now' }).isDisabled(), true);
  await release(page, 'sync_status', appError('Database', 'Database error: disk I/O error'));
  await page.getByText('Could not read the sync status: Database error: disk I/O error').waitFor({ timeout: 5000 });
  assert.equal(await page.getByRole('button', { name: 'Sync now' }).isDisabled(), true);
  await context.close();
});

test('first sync, start failures and the paused row', async () => {
  const empty = syncStatus({
    firstSyncCompletedAt: null,
    lastSuccessAt: null,
    rowCounts: { dailySummary: 0, sleep: 0, restingHr: 0, hrv: 0, activities: 0, activityLaps: 0 },
  });
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({ sync_status: ok(empty), sync_now: appError('Keychain', 'Keychain error: locked') }),
  });
  await page.getByRole('heading', { name: 'Sync your last 12 months' }).waitFor({ timeout: 5000 });
  assert.equal(await page.getByText('Copies your Garmin data to this computer. It can take a few minutes.').count(), 1);
  assert.equal(await page.getByText('Daily summary').count(), 0, 'only the first-sync card and the debug panel');
  assert.equal(await page.getByRole('button', { name: 'Debug' }).count(), 1);
  await page.getByRole('button', { name: 'Sync now' }).click();
  await page.getByText('Sync failed (Keychain): Keychain error: locked').waitFor({ timeout: 5000 });

  // A non-app failure becomes kind Unknown with its text.
  await page.evaluate(() => window.__fake.respond('sync_now', { ok: false, error: 'the shell refused' }));
  await page.getByRole('button', { name: 'Sync now' }).click();
  await page.getByText('Sync failed (Unknown): the shell refused').waitFor({ timeout: 5000 });

  // NotSignedIn: no error here; the auth status is asked again.
  const authCalls = await count(page, 'auth_status');
  await page.evaluate(() => window.__fake.respond('sync_now', { ok: false, error: { kind: 'NotSignedIn', message: 'Not signed in' } }));
  await page.getByRole('button', { name: 'Sync now' }).click();
  await until(page, (n) => window.__fake.count('auth_status') > n, authCalls);
  assert.equal(await page.getByText('Sync failed').count(), 0);

  // The run stops part-way with rows stored: the paused row offers Continue.
  const paused = { ...empty, rowCounts: { ...empty.rowCounts, dailySummary: 120 } };
  await page.evaluate((s) => window.__fake.respond('sync_now', { ok: true, value: { ...s, running: true } }), paused);
  await page.getByRole('button', { name: 'Sync now' }).click();
  await page.getByText('Syncing…').waitFor({ timeout: 5000 });
  await page.evaluate((s) => window.__fake.respond('sync_status', { ok: true, value: s }), paused);
  await emit(page, 'sync://finished', { ok: false, error: { kind: 'Cancelled', message: 'Cancelled' } });
  await page.getByText('Sync paused at 120 days').waitFor({ timeout: 5000 });
  const continueButton = page.getByRole('button', { name: 'Continue' });
  assert.equal(await continueButton.isDisabled(), false);
  assert.equal(await page.getByText('Daily summary').count(), 1);
  await page.evaluate(() => window.__fake.respond('sync_now', { hold: true }));
  await continueButton.click();
  await until(page, () => window.__fake.heldCount('sync_now') === 1);
  assert.equal(await continueButton.isDisabled(), true, 'disabled while the start is in flight');
  await context.close();
});

test('an account mismatch shows the mismatch alert, not a sync failure', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  await emit(page, 'sync://finished', { ok: false, error: { kind: 'AccountMismatch', message: 'different account' } });
  await page
    .getByText('This data was synced from a different Garmin account. Sign out and tick "Also delete my synced data", then sign in again.')
    .waitFor({ timeout: 5000 });
  assert.equal(await page.getByText('Sync failed').count(), 0);
  await context.close();
});
