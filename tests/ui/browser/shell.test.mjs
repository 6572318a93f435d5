// The shell: theme, loading state, the sign-in machine with its profile retry, and the
// subscription rule for listeners whose registration completes after their view is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appError, count, emit, hold, ok, openApp, release, respond, settled, sharedBrowser, signedIn, signedInResponses, signedOut,
  until,
} from './harness.mjs';

const env = sharedBrowser();

const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains('dark'));
const waitDark = (page, dark) =>
  until(page, (d) => document.documentElement.classList.contains('dark') === d, dark);

test('theme follows the system until the switch is pressed once', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: { auth_status: ok(signedOut) } });
  const toggle = page.getByRole('switch');
  await toggle.waitFor({ timeout: 5000 });
  assert.equal(await isDark(page), false);
  assert.equal(await toggle.getAttribute('aria-label'), 'Switch to dark theme');
  await page.emulateMedia({ colorScheme: 'dark' });
  await waitDark(page, true);
  assert.equal(await toggle.getAttribute('aria-label'), 'Switch to light theme');
  await toggle.click();
  await waitDark(page, false);
  assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'light');
  // A query list made now hears each change after the page's own, which was made first. The
  // page sees a change only when it looks between two: each one is waited for.
  await page.evaluate(() => {
    window.schemes = [];
    window.darkQuery = matchMedia('(prefers-color-scheme: dark)');
    window.darkQuery.addEventListener('change', (e) => window.schemes.push(e.matches));
  });
  await page.emulateMedia({ colorScheme: 'light' });
  await until(page, () => window.schemes.join() === 'false');
  await page.emulateMedia({ colorScheme: 'dark' });
  await until(page, () => window.schemes.join() === 'false,true');
  await settled(page);
  assert.equal(await isDark(page), false, 'the stored choice wins over the system');
  await context.close();
});

for (const [stored, scheme, dark] of [
  ['blue', 'dark', true],
  ['blue', 'light', false],
  ['dark', 'light', true],
  ['light', 'dark', false],
]) {
  test(`stored theme ${stored} under a ${scheme} system`, async () => {
    const { page, context } = await openApp(env.browser, env.base, {
      responses: { auth_status: ok(signedOut) },
      colorScheme: scheme,
      storage: { theme: stored },
    });
    await page.getByRole('switch').waitFor({ timeout: 5000 });
    await waitDark(page, dark);
    await context.close();
  });
}

test('while the auth query loads only the title bar shows, titled Korvane, with the switch', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: { auth_status: hold } });
  await page.getByRole('switch').waitFor({ timeout: 5000 });
  assert.equal(await page.locator('header h1').innerText(), 'Korvane');
  assert.equal(await page.getByRole('button').count(), 0);
  assert.equal(await page.locator('main').count(), 0);
  await release(page, 'auth_status', ok(signedOut));
  await page.getByRole('button', { name: 'Sign in with Garmin' }).waitFor({ timeout: 5000 });
  await context.close();
});

test('a failed auth query shows its text on the card', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: { auth_status: appError('Keychain', 'Keychain error: locked') },
  });
  await page.getByRole('alert').filter({ hasText: 'Keychain error: locked' }).waitFor({ timeout: 5000 });
  await context.close();
});

test('the sign-in machine: waiting, cancel, start failure, login failure, expiry', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: { auth_status: ok(signedOut), start_login: hold },
  });
  const button = page.getByRole('button', { name: 'Sign in with Garmin' });
  await button.click({ timeout: 5000 });
  await until(page, () => window.__fake.count('start_login') === 1);
  assert.equal(await button.isDisabled(), true);
  assert.equal(await button.locator('svg.animate-spin').count(), 1, 'spinner while waiting');
  // The reply is handled within the release; what it changed is drawn after the queued work.
  await release(page, 'start_login', ok(null));
  await settled(page);
  assert.equal(await button.isDisabled(), true, 'still waiting after start_login succeeds');

  await emit(page, 'login://cancelled');
  await until(page, () => !document.querySelector('button:disabled'));
  assert.equal(await button.locator('svg.animate-spin').count(), 0);

  // start_login fails: back to idle with its text.
  await respond(page, 'start_login', appError('Http', 'The sign-in window could not be opened'));
  await button.click();
  await page.getByRole('alert').filter({ hasText: 'The sign-in window could not be opened' }).waitFor({ timeout: 5000 });
  assert.equal(await button.isDisabled(), false);

  // A failure while waiting, then a cancel leaves the error in place.
  await respond(page, 'start_login', ok(null));
  await button.click();
  await until(page, () => !document.querySelector('[role="alert"]'));
  await emit(page, 'login://failed', { kind: 'Garmin', message: 'Garmin refused the ticket' });
  await page.getByRole('alert').filter({ hasText: 'Garmin refused the ticket' }).waitFor({ timeout: 5000 });
  // Events reach their handlers within emit.
  await emit(page, 'login://cancelled');
  await settled(page);
  assert.equal(await page.getByRole('alert').innerText(), 'Garmin refused the ticket');

  // Expired with an error shows only the error; pressing the button clears both at once.
  const authCalls = await count(page, 'auth_status');
  await emit(page, 'auth://expired');
  await until(page, (n) => window.__fake.count('auth_status') === n + 1, authCalls);
  await settled(page);
  assert.equal(await page.getByText('Your Garmin session expired. Sign in again.').count(), 0);
  await respond(page, 'start_login', hold);
  await button.click();
  await until(page, () => !document.querySelector('[role="alert"]'));
  assert.equal(await page.getByText('Your Garmin session expired').count(), 0);
  await release(page, 'start_login', ok(null));
  await emit(page, 'login://cancelled');
  await emit(page, 'auth://expired');
  await page.getByRole('status').filter({ hasText: 'Your Garmin session expired. Sign in again.' }).waitFor({ timeout: 5000 });
  await emit(page, 'auth://signed-out');
  await until(page, () => !document.body.innerText.includes('session expired'));
  await context.close();
});

test('sign-in completes after a profile that fails twice with Cancelled', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: {
      ...signedInResponses(),
      auth_status: ok(signedOut),
      start_login: ok(null),
      get_profile: [appError('Cancelled', 'Cancelled'), appError('Cancelled', 'Cancelled'), hold],
    },
  });
  await page.getByRole('button', { name: 'Sign in with Garmin' }).click({ timeout: 5000 });
  await respond(page, 'auth_status', ok(signedIn));
  await emit(page, 'login://done', { client_id: 'c', expires_at: '2026-03-09T18:00:00Z' });
  await page.getByText('Finishing sign-in…').waitFor({ timeout: 5000 });
  assert.equal(await page.getByRole('button', { name: 'Sign in with Garmin' }).isDisabled(), true);
  // The third attempt is held: two "Cancelled" failures did not end finishing.
  await until(page, () => window.__fake.heldCount('get_profile') === 1);
  assert.equal(await page.getByText('Finishing sign-in…').count(), 1, 'still finishing after the second failure');
  assert.equal(await page.locator('header h1').innerText(), 'Korvane');
  await release(page, 'get_profile', ok({ display_name: 'Ada Runner' }));
  await page.locator('header h1', { hasText: 'Ada Runner' }).waitFor({ timeout: 5000 });
  assert.equal(await count(page, 'get_profile'), 3);
  await page.locator('main').waitFor({ timeout: 5000 });
  assert.equal(await page.getByText('Finishing sign-in…').count(), 0);
  await context.close();
});

test('a profile failure of another kind ends finishing at once, title stays Korvane', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: {
      ...signedInResponses(),
      auth_status: ok(signedOut),
      start_login: ok(null),
      get_profile: appError('Network', 'Network error: offline'),
    },
  });
  await page.getByRole('button', { name: 'Sign in with Garmin' }).click({ timeout: 5000 });
  await respond(page, 'auth_status', ok(signedIn));
  await emit(page, 'login://done', { client_id: 'c', expires_at: null });
  await page.locator('main').waitFor({ timeout: 5000 });
  // A retry would be asked 300 ms after the failure, on the page clock.
  await page.clock.runFor(1000);
  assert.equal(await count(page, 'get_profile'), 1, 'no retry');
  assert.equal(await page.locator('header h1').innerText(), 'Korvane');
  await context.close();
});

test('a sign-in whose tokens vanished leaves finishing', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: { auth_status: ok(signedOut), start_login: ok(null) },
  });
  const button = page.getByRole('button', { name: 'Sign in with Garmin' });
  await button.click({ timeout: 5000 });
  await emit(page, 'login://done', { client_id: 'c', expires_at: null });
  await until(page, () => window.__fake.count('auth_status') >= 2);
  await until(page, () => !document.querySelector('button:disabled') && !document.body.innerText.includes('Finishing'));
  await context.close();
});

test('listeners registered after their view unmounted are removed at once', async () => {
  const syncEvents = ['sync://started', 'sync://progress', 'sync://finished'];
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses(), holdListen: syncEvents });
  await page.locator('main').waitFor({ timeout: 5000 });
  await respond(page, 'auth_status', ok(signedOut));
  await emit(page, 'auth://signed-out');
  await page.getByRole('button', { name: 'Sign in with Garmin' }).waitFor({ timeout: 5000 });
  const removedBefore = await page.evaluate(() => window.__fake.removedCount());
  await page.evaluate(() => window.__fake.releaseListens());
  await until(page, (n) => window.__fake.removedCount() >= n + 3, removedBefore);
  const active = await page.evaluate((names) => names.map((n) => window.__fake.listenerCount(n)), syncEvents);
  assert.deepEqual(active, [0, 0, 0]);
  const statusCalls = await count(page, 'sync_status');
  await emit(page, 'sync://finished', { ok: true });
  await settled(page);
  assert.equal(await count(page, 'sync_status'), statusCalls);
  await context.close();
});
