// The sign-out dialog and its toasts, what a sign-out drops, and the debug panel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appError, count, ok, openApp, settled, sharedBrowser, signedIn, signedInResponses, signedOut, syncStatus, until,
} from './harness.mjs';

const env = sharedBrowser();

async function signOutWith(page, tick) {
  await page.getByRole('button', { name: 'Sign out' }).click({ timeout: 5000 });
  const dialog = page.getByRole('dialog', { name: 'Sign out?' });
  await dialog.waitFor({ timeout: 5000 });
  if (tick) await dialog.getByText('Also delete my synced data').click();
  await dialog.getByRole('button', { name: 'Sign out' }).click();
  await until(page, () => !document.querySelector('[role="dialog"]'));
}

const toasts = (page) => page.locator('[data-sonner-toast]').allInnerTexts();

test('the checkbox is reset on every opening; Escape and Cancel close without signing out', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByRole('button', { name: 'Sign out' }).click({ timeout: 5000 });
  const dialog = page.getByRole('dialog', { name: 'Sign out?' });
  await dialog.getByText('Your synced data stays on this computer unless you delete it below.').waitFor({ timeout: 5000 });
  const box = page.locator('#delete-synced-data');
  assert.equal(await box.getAttribute('aria-checked'), 'false');
  await dialog.getByText('Also delete my synced data').click();
  assert.equal(await box.getAttribute('aria-checked'), 'true');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await page.getByRole('button', { name: 'Sign out' }).click();
  assert.equal(await page.locator('#delete-synced-data').getAttribute('aria-checked'), 'false');
  await box.click();
  await page.keyboard.press('Escape');
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await page.getByRole('button', { name: 'Sign out' }).click();
  assert.equal(await page.locator('#delete-synced-data').getAttribute('aria-checked'), 'false');
  assert.equal(await count(page, 'sign_out'), 0);
  await context.close();
});

test('sign-out replies and their toasts', async () => {
  const cases = [
    [true, { dataDeleted: false, message: 'Database error: database is locked' }, ['Signed out, but your synced data was not deleted. Database error: database is locked']],
    [false, { dataDeleted: false, message: null }, []],
    [true, { dataDeleted: true, message: null }, []],
    [true, { dataDeleted: true, message: 'The sign-in page data could not be cleared' }, ['The sign-in page data could not be cleared']],
  ];
  for (const [tick, reply, expected] of cases) {
    const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses({ sign_out: ok(reply) }) });
    await page.getByText('52 bpm').waitFor({ timeout: 5000 });
    await page.evaluate((s) => window.__fake.respond('auth_status', { ok: true, value: s }), signedOut);
    await signOutWith(page, tick);
    await page.getByRole('button', { name: 'Sign in with Garmin' }).waitFor({ timeout: 5000 });
    const [args] = await page.evaluate(() => window.__fake.argsOf('sign_out'));
    assert.deepEqual(args, { deleteData: tick });
    // The toaster shows a toast a task after it is raised; any toast of the reply was raised
    // before the sign-in card came.
    if (expected.length) await page.locator('[data-sonner-toast]', { hasText: expected[0] }).waitFor({ timeout: 5000 });
    else await settled(page);
    assert.deepEqual(await toasts(page), expected, JSON.stringify(reply));
    await context.close();
  }
});

test('a failed sign-out shows its error and stays signed in when the tokens are still there', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({ sign_out: appError('Keychain', 'Keychain error: the item could not be deleted') }),
  });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  const authCalls = await count(page, 'auth_status');
  await signOutWith(page, false);
  await page.locator('[data-sonner-toast]', { hasText: 'Keychain error: the item could not be deleted' }).waitFor({ timeout: 5000 });
  await until(page, (n) => window.__fake.count('auth_status') > n, authCalls);
  assert.equal(await page.locator('main').count(), 1);
  assert.equal(await page.getByText('52 bpm').count(), 1, 'data kept after a failed sign-out');
  await context.close();
});

test('after a sign-out with deletion the next sign-in starts from nothing', async () => {
  const emptyStatus = syncStatus({
    firstSyncCompletedAt: null,
    lastSuccessAt: null,
    rowCounts: { dailySummary: 0, sleep: 0, restingHr: 0, hrv: 0, activities: 0, activityLaps: 0 },
  });
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({ sign_out: ok({ dataDeleted: true, message: null }), start_login: ok(null) }),
  });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  await page.evaluate((s) => window.__fake.respond('auth_status', { ok: true, value: s }), signedOut);
  const reads = () => page.evaluate(() => ['get_daily_summary', 'get_sleep', 'get_heart', 'list_activities', 'sync_status'].map((c) => window.__fake.count(c)));
  const readsBefore = await reads();
  await signOutWith(page, true);
  await page.getByRole('button', { name: 'Sign in with Garmin' }).waitFor({ timeout: 5000 });
  // The data went with the status that brought the card; what that could set off has run then.
  await settled(page);
  assert.deepEqual(await reads(), readsBefore, 'nothing reads the deleted data after the sign-out');
  // The backend now holds nothing; data replies are held so a cached value would show.
  await page.evaluate((s) => {
    window.__fake.respond('sync_status', { hold: true });
    window.__fake.respond('get_daily_summary', { hold: true });
    window.__fake.respond('auth_status', { ok: true, value: s.auth });
    window.__fake.respond('get_profile', { ok: true, value: { display_name: 'Bea Walker' } });
  }, { auth: signedIn, empty: emptyStatus });
  await page.getByRole('button', { name: 'Sign in with Garmin' }).click();
  await page.evaluate(() => window.__fake.emit('login://done', { client_id: 'c', expires_at: null }));
  await page.locator('header h1', { hasText: 'Bea Walker' }).waitFor({ timeout: 5000 });
  assert.equal(await page.getByText('Not synced yet').count(), 1, 'no cached sync status');
  assert.equal(await page.getByText('Last synced').count(), 0);
  await until(page, () => document.querySelectorAll('[data-testid="skeleton"]').length >= 1);
  assert.equal(await page.getByText('55,324').count(), 0, 'no numbers from the previous account');
  await page.evaluate((s) => window.__fake.release('sync_status', { ok: true, value: s }), emptyStatus);
  await page.getByRole('heading', { name: 'Sync your last 12 months' }).waitFor({ timeout: 5000 });
  await context.close();
});

test('the debug panel: token lines, refresh, sync bookkeeping', async () => {
  const status = syncStatus({
    lastError: { kind: 'Network', message: 'offline', at: '' },
    lastAttemptAt: null,
  });
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({
      auth_status: ok({ signed_in: true, expires_at: null, client_id: null }),
      sync_status: ok(status),
      refresh_token: [appError('Garmin', 'Garmin refused the refresh token'), ok(signedIn)],
    }),
  });
  const toggle = page.getByRole('button', { name: 'Debug' });
  await toggle.waitFor({ timeout: 5000 });
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
  assert.equal(await page.getByTestId('token-expiry').count(), 0);
  await toggle.click();
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  assert.equal(await page.getByTestId('token-expiry').innerText(), 'unknown');
  assert.equal(await page.getByTestId('client-id').innerText(), 'unknown');

  const lines = await page.getByTestId('sync-debug').locator('p, li').allInnerTexts();
  assert.equal(lines[0], 'Sync');
  assert.match(lines[1], /^Last success: 3\/9\/2026, \d+:20:00 AM$/);
  assert.equal(lines[2], 'Last attempt: never');
  assert.equal(lines[3], 'Last error: Network: offline (never)');
  assert.equal(lines[4], 'Provisional days: 2');
  assert.deepEqual(lines.slice(5, 11), [
    'dailySummary: 365', 'sleep: 360', 'restingHr: 365', 'hrv: 300', 'activities: 120', 'activityLaps: 800',
  ]);
  assert.equal(lines[11], `Database: ${status.dbPath}`);

  const refresh = page.getByRole('button', { name: 'Refresh token' });
  await refresh.click();
  await page.getByRole('alert').filter({ hasText: 'Garmin refused the refresh token' }).waitFor({ timeout: 5000 });
  await refresh.click();
  await until(page, () => document.querySelector('[data-testid="client-id"]').innerText === 'GARMIN_CONNECT_MOBILE');
  assert.notEqual(await page.getByTestId('token-expiry').innerText(), 'unknown');
  assert.equal(await page.getByText('Garmin refused the refresh token').count(), 0);
  await context.close();
});
