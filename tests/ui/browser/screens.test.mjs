// The screens as the user sees them, saved as test artefacts: the main screen in both themes,
// the sign-in card and the AI-connection dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  emit, ok, openApp, screenshot, sharedBrowser, signedInResponses, signedOut, syncStatus, until, untilStill,
} from './harness.mjs';

const env = sharedBrowser();

// Waits (bounded) until no transition or finite animation runs, so the picture shows where
// everything comes to rest.
const atRest = (page) =>
  until(page, () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity));

for (const scheme of ['light', 'dark']) {
  test(`main screen with data, ${scheme}`, async () => {
    const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses(), colorScheme: scheme });
    await page.getByRole('heading', { name: 'Ada Runner' }).waitFor({ timeout: 5000 });
    await page.getByText('52 bpm').waitFor({ timeout: 5000 });
    await page.getByRole('button', { name: 'Debug' }).click();
    await page.getByTestId('sync-debug').waitFor({ timeout: 5000 });
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), scheme === 'dark');
    await page.setViewportSize({ width: 1100, height: 1100 });
    await until(page, () => window.innerHeight === 1100);
    await atRest(page);
    await screenshot(page, `main-screen-${scheme}`);
    await context.close();
  });
}

test('sign-in card', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: { auth_status: ok(signedOut), start_login: ok(null) },
  });
  await page.getByRole('button', { name: 'Sign in with Garmin' }).waitFor({ timeout: 5000 });
  await screenshot(page, 'sign-in-card');
  await context.close();
});

test('AI connection dialog', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses() });
  await page.getByRole('button', { name: 'Connect to your AI' }).click({ timeout: 5000 });
  await page.getByText('Connected. One more step: restart Claude Desktop.').waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Other AI clients' }).click();
  await page.getByText('For Claude Code, Cursor and others').waitFor({ timeout: 5000 });
  await atRest(page);
  await screenshot(page, 'ai-dialog');
  await context.close();
});

test('range picker, sync progress and the sign-out dialog', async () => {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses(), colorScheme: 'dark' });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  await emit(page, 'sync://started');
  await emit(page, 'sync://progress', { phase: 'days', done: 120, total: 365, day: '2026-01-01' });
  await page.getByText('Syncing 120 / 365 days').waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Date range' }).click();
  const grid = page.getByRole('grid');
  await grid.waitFor({ timeout: 5000 });
  await grid.locator('td:not(.text-muted-foreground) button', { hasText: /^12$/ }).click();
  await grid.locator('td:not(.text-muted-foreground) button', { hasText: /^5$/ }).click();
  await until(page, () => document.querySelector('[aria-label="Date range"]').innerText.includes('5 Mar 2026 \u2013 12 Mar 2026')
    && !document.querySelector('[data-testid="skeleton"]'));
  await atRest(page);
  await screenshot(page, 'range-picker-dark');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('dialog', { name: 'Sign out?' }).waitFor({ timeout: 5000 });
  await page.getByText('Also delete my synced data').click();
  await until(page, () => document.querySelector('#delete-synced-data').getAttribute('aria-checked') === 'true');
  await atRest(page);
  await screenshot(page, 'sign-out-dialog-dark');
  await context.close();
});

test('first-sync card with an error', async () => {
  const empty = syncStatus({
    firstSyncCompletedAt: null,
    lastSuccessAt: null,
    lastError: { kind: 'Network', message: 'Network error: connection refused', at: '2026-03-09T09:00:00Z' },
    rowCounts: { dailySummary: 0, sleep: 0, restingHr: 0, hrv: 0, activities: 0, activityLaps: 0 },
  });
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses({ sync_status: ok(empty) }) });
  await page.getByRole('heading', { name: 'Sync your last 12 months' }).waitFor({ timeout: 5000 });
  await screenshot(page, 'first-sync');
  await context.close();
});

test('toasts', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({ sign_out: ok({ dataDeleted: false, message: 'Database error: database is locked' }) }),
  });
  await page.getByText('52 bpm').waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByText('Also delete my synced data').click();
  await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
  const toast = page.locator('[data-sonner-toast][data-mounted="true"]');
  await toast.waitFor({ timeout: 5000 });
  await untilStill(toast);
  await screenshot(page, 'toast-light');
  await context.close();
});
