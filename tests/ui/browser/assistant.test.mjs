// The AI-connection dialog in each state with its texts, the snippet boxes and the banner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appError, connection, count, hold, ok, openApp, release, settled, sharedBrowser, signedInResponses, until,
} from './harness.mjs';

const env = sharedBrowser();

const NOTHING_CHANGED = 'Nothing was changed.';

async function openDialog(responses, options = {}) {
  const { page, context } = await openApp(env.browser, env.base, { responses: signedInResponses(responses), ...options });
  await page.getByRole('button', { name: 'Connect to your AI' }).click({ timeout: 5000 });
  const dialog = page.getByRole('dialog', { name: 'Connect to your AI' });
  await dialog.waitFor({ timeout: 5000 });
  return { page, context, dialog };
}

const snippetCount = (dialog) => dialog.locator('pre:visible').count();

test('checking, then a status that cannot be read', async () => {
  const { page, context, dialog } = await openDialog({ ai_connection_status: hold });
  // The banner's fetch and the dialog's share the one held call.
  await dialog.getByText('Checking Claude Desktop…').waitFor({ timeout: 5000 });
  assert.equal(await dialog.getByText('Lets Claude Desktop read your synced Garmin data on this computer.').count(), 1);
  await release(page, 'ai_connection_status', appError('Io', 'Could not resolve the executable'));
  await dialog.getByRole('alert').filter({ hasText: 'Could not resolve the executable' }).waitFor({ timeout: 5000 });
  assert.equal(await dialog.getByText('Claude Desktop', { exact: true }).count(), 0, 'nothing else');
  await context.close();
});

test('not connected, no data: Connect, the no-data line, the closed other-clients block', async () => {
  const { context, dialog } = await openDialog({ ai_connection_status: ok(connection('NotConnected', { hasData: false })) });
  await dialog.getByRole('button', { name: 'Connect', exact: true }).waitFor({ timeout: 5000 });
  assert.equal(await dialog.getByText("Claude won't see any data until you've run a sync.").count(), 1);
  const other = dialog.getByRole('button', { name: 'Other AI clients' });
  assert.equal(await other.getAttribute('aria-expanded'), 'false');
  assert.equal(await snippetCount(dialog), 0, 'no snippet in the main section');
  await other.click();
  await dialog.getByText('For Claude Code, Cursor and others, add this to the client\'s MCP config. The app does not edit those files.').waitFor({ timeout: 5000 });
  assert.equal(await snippetCount(dialog), 1);
  await context.close();
});

test('connect fails with ChangedDuringWrite: message, Nothing was changed, snippet, Try again', async () => {
  const message = 'The config changed while it was being written; nothing was overwritten';
  const { page, context, dialog } = await openDialog({
    ai_connection_status: ok(connection('NotConnected')),
    connect_claude_desktop: appError('ChangedDuringWrite', message),
  });
  const before = await count(page, 'ai_connection_status');
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click({ timeout: 5000 });
  await dialog.getByText(message).waitFor({ timeout: 5000 });
  await until(page, (n) => window.__fake.count('ai_connection_status') > n, before);
  assert.equal(await dialog.getByText(NOTHING_CHANGED).count(), 1);
  assert.equal(await snippetCount(dialog), 1);
  assert.equal(await dialog.getByRole('button', { name: 'Try again' }).count(), 1);
  assert.equal(await dialog.getByRole('button', { name: 'Connect', exact: true }).count(), 0);
  await context.close();
});

test('connect fails with VerifyFailed: the message without Nothing was changed', async () => {
  const { context, dialog } = await openDialog({
    ai_connection_status: ok(connection('NotConnected')),
    connect_claude_desktop: appError('VerifyFailed', 'The written config did not read back as expected'),
  });
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click({ timeout: 5000 });
  await dialog.getByText('The written config did not read back as expected').waitFor({ timeout: 5000 });
  assert.equal(await dialog.getByText(NOTHING_CHANGED).count(), 0);
  await context.close();
});

test('connect succeeds with a backup path, shown until the dialog closes; Disconnect', async () => {
  const backup = '/home/user/.config/Claude/claude_desktop_config.json.bak-20260309-100000';
  const { page, context, dialog } = await openDialog({
    ai_connection_status: [ok(connection('NotConnected')), ok(connection('NotConnected')), ok(connection('Connected'))],
    connect_claude_desktop: ok({ backupPath: backup }),
    disconnect_claude_desktop: ok({ backupPath: null }),
  });
  await dialog.getByRole('button', { name: 'Connect', exact: true }).click({ timeout: 5000 });
  await dialog.getByText('Connected. One more step: restart Claude Desktop.').waitFor({ timeout: 5000 });
  const steps = await dialog.locator('ol li').allInnerTexts();
  assert.deepEqual(steps, [
    'Quit Claude completely from the tray icon. Closing the window is not enough.',
    'Open Claude Desktop again.',
  ]);
  assert.equal(await dialog.getByText('Your previous config was saved to').innerText(), `Your previous config was saved to ${backup}`);
  await dialog.getByRole('button', { name: 'Close' }).click();
  await until(page, () => !document.querySelector('[role="dialog"]'));
  await page.getByRole('button', { name: 'Connect to your AI' }).click();
  await dialog.getByText('Connected. One more step').waitFor({ timeout: 5000 });
  assert.equal(await dialog.getByText('Your previous config was saved to').count(), 0);
  await page.evaluate((s) => window.__fake.respond('ai_connection_status', { ok: true, value: s }), connection('NotConnected'));
  await dialog.getByRole('button', { name: 'Disconnect' }).click();
  await dialog.getByRole('button', { name: 'Connect', exact: true }).waitFor({ timeout: 5000 });
  assert.equal(await count(page, 'disconnect_claude_desktop'), 1);
  await context.close();
});

test('a Mac user agent gets the menu quit step', async () => {
  const { context, dialog } = await openDialog(
    { ai_connection_status: ok(connection('Connected')) },
    { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15' },
  );
  await dialog.getByText('Quit Claude completely: Claude menu, then Quit, or press \u2318Q. Closing the window is not enough.').waitFor({ timeout: 5000 });
  await context.close();
});

test('malformed and name-taken configurations offer no action and show the snippet', async () => {
  for (const [status, text] of [
    [connection('Malformed', { reason: 'the top level is not a JSON object' }), 'The Claude Desktop config is not usable: the top level is not a JSON object'],
    [connection('NameTaken'), 'Claude Desktop already has an entry named "korvane" that is not Korvane\'s.'],
  ]) {
    const { context, dialog } = await openDialog({ ai_connection_status: ok(status) });
    await dialog.getByText(text).waitFor({ timeout: 5000 });
    assert.equal(await dialog.getByText(NOTHING_CHANGED).count(), 1);
    assert.equal(await snippetCount(dialog), 1);
    assert.equal(await dialog.getByRole('button', { name: /^(Connect|Reconnect|Try again|Disconnect)$/ }).count(), 0);
    await context.close();
  }
});

test('Claude Desktop not installed: the download page opens through the shell', async () => {
  const { page, context, dialog } = await openDialog({ ai_connection_status: ok(connection('ClaudeNotInstalled')) });
  await dialog.getByText('Install Claude Desktop, open it once, come back and press Connect.').waitFor({ timeout: 5000 });
  assert.equal(await snippetCount(dialog), 1);
  await dialog.getByRole('button', { name: 'Download Claude Desktop' }).click();
  await until(page, () => window.__fake.count('shell:open_url') === 1);
  const [args] = await page.evaluate(() => window.__fake.argsOf('shell:open_url'));
  const url = new URL(args.url);
  assert.equal(url.protocol, 'https:');
  assert.equal(url.pathname, '/download');
  await context.close();
});

test('stale: the out-of-date text and Reconnect, which connects', async () => {
  const { page, context, dialog } = await openDialog({
    ai_connection_status: ok(connection('Stale')),
    connect_claude_desktop: ok({ backupPath: null }),
  });
  await dialog
    .getByText('Your Claude connection is out of date. Reconnect to point Claude Desktop at this copy of the app.')
    .waitFor({ timeout: 5000 });
  assert.equal(await snippetCount(dialog), 0);
  await dialog.getByRole('button', { name: 'Reconnect' }).click();
  await until(page, () => window.__fake.count('connect_claude_desktop') === 1);
  await context.close();
});

test('an executable problem disables every connecting button but not Disconnect', async () => {
  const problem = 'Korvane is running from a temporary folder.';
  const { context, dialog } = await openDialog({ ai_connection_status: ok(connection('Stale', { exeProblem: problem })) });
  await dialog.getByRole('alert').filter({ hasText: problem }).waitFor({ timeout: 5000 });
  assert.equal(await dialog.getByRole('button', { name: 'Reconnect' }).isDisabled(), true);
  await context.close();
  const second = await openDialog({ ai_connection_status: ok(connection('Connected', { exeProblem: problem })) });
  assert.equal(await second.dialog.getByRole('button', { name: 'Disconnect' }).isDisabled(), false);
  await second.context.close();
});

test('Copy reads Copied after the first success and stays so; a refused copy raises a toast', async () => {
  const { page, context, dialog } = await openDialog({ ai_connection_status: ok(connection('Malformed')) });
  const copy = dialog.getByRole('button', { name: 'Copy' });
  await copy.click({ timeout: 5000 });
  await dialog.getByRole('button', { name: 'Copied' }).waitFor({ timeout: 5000 });
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), connection('Malformed').snippet);
  // A second copy: the snippet is back on the clipboard once it is done.
  await page.evaluate(() => navigator.clipboard.writeText('other'));
  await dialog.getByRole('button', { name: 'Copied' }).click();
  await until(page, async (text) => (await navigator.clipboard.readText()) === text, connection('Malformed').snippet);
  await settled(page);
  assert.equal(await dialog.getByRole('button', { name: 'Copied' }).count(), 1);
  // The other box keeps its own state.
  await dialog.getByRole('button', { name: 'Other AI clients' }).click();
  assert.equal(await dialog.getByRole('button', { name: 'Copy', exact: true }).count(), 1);
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
  });
  await dialog.getByRole('button', { name: 'Copy', exact: true }).click();
  await page.getByText('Could not copy. Select the text and copy it by hand.').waitFor({ timeout: 5000 });
  await context.close();
});

test('the stale banner reconnects and shows its own failure', async () => {
  const { page, context } = await openApp(env.browser, env.base, {
    responses: signedInResponses({
      ai_connection_status: ok(connection('Stale')),
      connect_claude_desktop: appError('Io', 'Could not write the config: permission denied'),
    }),
  });
  const banner = page.getByRole('status').filter({ hasText: 'Your Claude connection is out of date.' });
  await banner.waitFor({ timeout: 5000 });
  await banner.getByRole('button', { name: 'Reconnect' }).click();
  await banner.getByRole('alert').filter({ hasText: 'Could not write the config: permission denied' }).waitFor({ timeout: 5000 });
  await page.evaluate((s) => window.__fake.respond('ai_connection_status', { ok: true, value: s }), connection('Connected'));
  await page.evaluate(() => window.__fake.respond('connect_claude_desktop', { ok: true, value: { backupPath: null } }));
  await banner.getByRole('button', { name: 'Reconnect' }).click();
  await until(page, () => !document.body.innerText.includes('Your Claude connection is out of date.'));
  await context.close();
});
