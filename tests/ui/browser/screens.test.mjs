// The screens as the user sees them, saved as test artefacts: the main screen in both themes,
// the sign-in card and the AI-connection dialog.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, ok, openApp, screenshot, signedInResponses, signedOut, startServer } from './harness.mjs';

let server, base, browser;
before(async () => {
  ({ server, url: base } = await startServer());
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

for (const scheme of ['light', 'dark']) {
  test(`main screen with data, ${scheme}`, async () => {
    const { page, context } = await openApp(browser, base, { responses: signedInResponses(), colorScheme: scheme });
    await page.getByRole('heading', { name: 'Ada Runner' }).waitFor({ timeout: 5000 });
    await page.getByText('52 bpm').waitFor({ timeout: 5000 });
    await page.getByRole('button', { name: 'Debug' }).click();
    await page.getByTestId('sync-debug').waitFor({ timeout: 5000 });
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), scheme === 'dark');
    await page.setViewportSize({ width: 1100, height: 1100 });
    await page.waitForTimeout(300);
    await screenshot(page, `main-screen-${scheme}`);
    await context.close();
  });
}

test('sign-in card', async () => {
  const { page, context } = await openApp(browser, base, {
    responses: { auth_status: ok(signedOut), start_login: ok(null) },
  });
  await page.getByRole('button', { name: 'Sign in with Garmin' }).waitFor({ timeout: 5000 });
  await screenshot(page, 'sign-in-card');
  await context.close();
});

test('AI connection dialog', async () => {
  const { page, context } = await openApp(browser, base, { responses: signedInResponses() });
  await page.getByRole('button', { name: 'Connect to your AI' }).click({ timeout: 5000 });
  await page.getByText('Connected. One more step: restart Claude Desktop.').waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Other AI clients' }).click();
  await page.waitForTimeout(200);
  await screenshot(page, 'ai-dialog');
  await context.close();
});
