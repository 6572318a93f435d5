// The update flow: the failed-install check at start, the lasting offer and its one install at
// a time, the wait for a running sync, checks that find nothing or run during an install, the
// held message, the failure path and the debug section, on the page clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  count, emit, fail, hold, ok, openApp, release, respond, screenshot, settled, sharedBrowser, signedInResponses, signedOut,
  syncStatus, until,
} from './harness.mjs';

const env = sharedBrowser();

const offer = { version: '0.3.0', currentVersion: '0.2.1', notes: 'Faster sync', pubDate: '2026-03-08T12:00:00Z' };
const offerText = 'Update 0.3.0 available';
const waitingText = 'Update 0.3.0 installs when the sync finishes';
const heldText = 'Quit Claude Desktop and any other AI app using Korvane, then install.';
const failedText = "The update could not be installed. You're still on version 0.2.1.";
const SIX_HOURS = 21_600_000;

const toasts = (page) => page.locator('[data-sonner-toast]').allInnerTexts();
const toast = (page, text) => page.locator('[data-sonner-toast]', { hasText: text });
const installButton = (page) => toast(page, 'Update 0.3.0').getByRole('button', { name: 'Install & restart' });
const stored = (page) => page.evaluate(() => localStorage.getItem('installing-version'));

function updateResponses(over = {}) {
  return signedInResponses({
    'shell:updater_check': ok(offer),
    'shell:updater_install': ok(null),
    'shell:restart': ok(null),
    update_holders: ok(false),
    ...over,
  });
}

/** Opens the app and waits for the offer toast of the check at start. */
async function openWithOffer(options) {
  const opened = await openApp(env.browser, env.base, { responses: updateResponses(), ...options });
  await toast(opened.page, offerText).waitFor({ timeout: 5000 });
  return opened;
}

/** Presses the offer's action and moves the pointer off the toasts, which pauses their timers. */
async function pressInstall(page) {
  await installButton(page).click({ timeout: 5000 });
  await page.mouse.move(5, 5);
}

async function openDebug(page) {
  await page.getByRole('button', { name: 'Debug' }).click({ timeout: 5000 });
  return page.getByTestId('update-debug');
}

test('the failed-install check at start reports a stored newer version once and removes the key', async () => {
  for (const [storedVersion, shown] of [['0.3.0', true], ['0.2.1', false], ['0.3.0-beta.1', false]]) {
    const { page, context } = await openApp(env.browser, env.base, {
      responses: { auth_status: ok(signedOut), 'shell:app_version': ok('0.2.1'), 'shell:updater_check': ok(null) },
      storage: { 'installing-version': storedVersion },
    });
    await until(page, () => window.__fake.count('shell:updater_check') === 1);
    await until(page, () => localStorage.getItem('installing-version') === null);
    // The check removes the key and raises its toast in one step.
    if (shown) await toast(page, failedText).waitFor({ timeout: 5000 });
    else await settled(page);
    assert.deepEqual(await toasts(page), shown ? [failedText] : [], storedVersion);
    await context.close();
  }
});

test('the offer stays, cannot be dismissed, and Install & restart pressed twice installs once', async () => {
  const { page, context } = await openWithOffer({
    responses: updateResponses({ 'shell:updater_install': hold }),
  });
  await page.clock.runFor(60_000);
  assert.deepEqual(await toasts(page), [`${offerText}\nInstall & restart`], 'no time-out');
  assert.equal(await toast(page, offerText).getAttribute('data-dismissible'), 'false');
  await screenshot(page, 'update-offer');

  await pressInstall(page);
  await until(page, () => window.__fake.heldCount('shell:updater_install') === 1);
  assert.equal(await stored(page), '0.3.0', 'the version is stored before the install');
  await pressInstall(page);

  // A check during the install resolves "found" without asking the shell or touching the offer.
  const debug = await openDebug(page);
  await debug.getByRole('button', { name: 'Check for updates' }).click();
  await debug.getByText(offerText).waitFor({ timeout: 5000 });
  assert.equal(await count(page, 'shell:updater_check'), 1);

  // The second press came before the check; an install it started would have reached the shell
  // by now, every reply on the way being answered at once.
  assert.equal(await count(page, 'shell:updater_install'), 1, 'one install');
  assert.deepEqual(await page.evaluate(() => window.__fake.argsOf('shell:updater_install')), [{ version: '0.3.0' }]);
  assert.equal(await count(page, 'update_holders'), 1);
  await release(page, 'shell:updater_install', ok(null));
  await until(page, () => window.__fake.count('shell:restart') === 1);
  assert.equal(await stored(page), '0.3.0', 'kept for the next start');
  await context.close();
});

test('pressed during a sync: the waiting text, then the install right after sync://finished', async () => {
  const { page, context } = await openWithOffer({
    responses: updateResponses({ sync_status: ok(syncStatus({ running: true })) }),
    holdListen: ['sync://finished'],
  });
  await page.getByText('Syncing…').waitFor({ timeout: 5000 });
  const statusCalls = await count(page, 'sync_status');
  const listens = await page.evaluate(() => window.__fake.heldListenCount('sync://finished'));
  await pressInstall(page);
  await until(page, (n) => window.__fake.heldListenCount('sync://finished') === n + 1, listens);
  assert.equal(await count(page, 'sync_status'), statusCalls, 'no status query before the listener is in place');
  await page.evaluate(() => window.__fake.releaseListens());

  await toast(page, waitingText).waitFor({ timeout: 5000 });
  assert.deepEqual(await toasts(page), [`${waitingText}\nInstall & restart`]);
  await pressInstall(page);

  // A sync that has started again by the next query is waited for too.
  await emit(page, 'sync://finished', { ok: true });
  // The flow's query and the screen's, answered at once.
  await until(page, (n) => window.__fake.count('sync_status') >= n + 2, statusCalls);
  await settled(page);
  assert.equal(await count(page, 'shell:updater_install'), 0);
  assert.equal(await toast(page, waitingText).count(), 1);

  // The sync ends while the next status query is out, whose reply still says running: the
  // mark set by the event means no further wait.
  await respond(page, 'sync_status', hold);
  await emit(page, 'sync://finished', { ok: true });
  await until(page, () => window.__fake.heldCount('sync_status') >= 2, null);
  await emit(page, 'sync://finished', { ok: true });
  await respond(page, 'sync_status', ok(syncStatus()));
  await page.evaluate((s) => {
    while (window.__fake.heldCount('sync_status') > 0) window.__fake.release('sync_status', { ok: true, value: s });
  }, syncStatus({ running: true }));
  await until(page, () => window.__fake.count('shell:restart') === 1);
  assert.equal(await count(page, 'shell:updater_install'), 1);
  await toast(page, offerText).waitFor({ timeout: 5000 });
  assert.deepEqual(await toasts(page), [`${offerText}\nInstall & restart`], 'the offer text is back');
  assert.equal(await page.evaluate(() => window.__fake.listenerCount('sync://finished')), 1, 'only the screen listens now');
  await context.close();
});

test('checks every six hours; one that finds nothing or fails keeps the earlier offer', async () => {
  const { page, context } = await openWithOffer();
  await respond(page, 'shell:updater_check', ok(null));
  // The page clock also runs on its own; the margin covers the real time since the start.
  await page.clock.runFor(SIX_HOURS - 60_000);
  assert.equal(await count(page, 'shell:updater_check'), 1);
  await page.clock.runFor(60_000);
  await until(page, () => window.__fake.count('shell:updater_check') === 2);

  const debug = await openDebug(page);
  await debug.getByText('Version: 0.2.1').waitFor({ timeout: 5000 });
  const button = debug.getByRole('button', { name: 'Check for updates' });
  await button.click();
  await debug.getByText('Up to date').waitFor({ timeout: 5000 });
  assert.deepEqual(await toasts(page), [`${offerText}\nInstall & restart`]);

  // The button ignores clicks while its check runs; a failure is an alert.
  await respond(page, 'shell:updater_check', hold);
  await button.click();
  await until(page, () => window.__fake.heldCount('shell:updater_check') === 1);
  assert.equal(await button.isDisabled(), true);
  assert.equal(await debug.getByText('Up to date').count(), 0, 'the previous result is cleared');
  await button.dispatchEvent('click');
  await release(page, 'shell:updater_check', fail('update server answered 500'));
  await debug.getByRole('alert').filter({ hasText: 'Could not check for updates' }).waitFor({ timeout: 5000 });
  assert.equal(await count(page, 'shell:updater_check'), 4);
  assert.deepEqual(await toasts(page), [`${offerText}\nInstall & restart`]);

  // A newer offer replaces the toast.
  await respond(page, 'shell:updater_check', ok({ ...offer, version: '0.3.1' }));
  await button.click();
  await debug.getByText('Update 0.3.1 available').waitFor({ timeout: 5000 });
  // The toaster applies an update a task after the debug section shows it.
  await toast(page, 'Update 0.3.1 available').waitFor({ timeout: 5000 });
  assert.deepEqual(await toasts(page), ['Update 0.3.1 available\nInstall & restart']);
  await screenshot(page, 'update-debug');
  await context.close();
});

test('update_holders true: the held message for 15 seconds, the offer stays, nothing is installed', async () => {
  const { page, context } = await openWithOffer({ responses: updateResponses({ update_holders: ok(true) }) });
  await pressInstall(page);
  await toast(page, heldText).waitFor({ timeout: 5000 });
  // The page clock also runs on its own; the margins cover the real time of the test's steps.
  await page.clock.runFor(12_000);
  assert.equal(await toast(page, heldText).count(), 1);
  await page.clock.runFor(3_500);
  await until(page, (t) => ![...document.querySelectorAll('[data-sonner-toast]')].some((e) => e.innerText.includes(t)), heldText);
  assert.deepEqual(await toasts(page), [`${offerText}\nInstall & restart`]);
  assert.equal(await count(page, 'shell:updater_install'), 0);
  assert.equal(await stored(page), null);

  // A later attempt asks again.
  await respond(page, 'update_holders', ok(false));
  await pressInstall(page);
  await until(page, () => window.__fake.count('shell:restart') === 1);
  assert.equal(await count(page, 'update_holders'), 2);
  await context.close();
});

test('a failed install: the failure toast with the running version, the offer gone, offered again later', async () => {
  for (const [version, shownVersion] of [[ok('0.2.1'), '0.2.1'], [fail('no version'), '0.2.0']]) {
    const { page, context } = await openWithOffer({
      colorScheme: 'dark',
      responses: updateResponses({
        'shell:updater_check': ok({ ...offer, currentVersion: shownVersion }),
        'shell:updater_install': fail('signature: the key id does not match the configured key'),
      }),
    });
    const logged = [];
    page.on('console', (m) => logged.push(m.text()));
    await respond(page, 'shell:app_version', version);
    const debug = await openDebug(page);
    await debug.getByRole('button', { name: 'Check for updates' }).click();
    await debug.getByText(offerText).waitFor({ timeout: 5000 });

    await pressInstall(page);
    const failure = `The update could not be installed. You're still on version ${shownVersion}.`;
    await toast(page, failure).waitFor({ timeout: 5000 });
    await until(page, () => document.querySelectorAll('[data-sonner-toast]').length === 1);
    assert.deepEqual(await toasts(page), [failure]);
    if (shownVersion === '0.2.1') await screenshot(page, 'update-failed-dark');
    assert.equal(await stored(page), null);
    assert.equal(await count(page, 'shell:restart'), 0);
    assert.ok(logged.some((t) => t.startsWith('Install failed') && t.includes('key id')), logged.join('\n'));
    assert.equal(await debug.getByText(offerText).count(), 0, 'available is null');

    await page.clock.runFor(15_500);
    await until(page, () => document.querySelectorAll('[data-sonner-toast]').length === 0);
    await page.clock.runFor(SIX_HOURS);
    await toast(page, offerText).waitFor({ timeout: 5000 });
    await context.close();
  }
});

test('a restart that fails after the install keeps the offer and the stored version', async () => {
  const { page, context } = await openWithOffer({
    responses: updateResponses({ 'shell:restart': fail('exec failed') }),
  });
  const handled = page.waitForEvent('console', { predicate: (m) => m.text().startsWith('Install failed'), timeout: 5000 });
  await pressInstall(page);
  await until(page, () => window.__fake.count('shell:restart') === 1);
  // The failed restart was caught and logged.
  await handled;
  await settled(page);
  assert.deepEqual(await toasts(page), [`${offerText}\nInstall & restart`]);
  assert.equal(await stored(page), '0.3.0');
  await context.close();
});
