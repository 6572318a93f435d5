// The MCP TypeScript SDK client against `korvane --mcp-stdio`:
//   node client_test.mjs KORVANE MCP_FIXTURE_HOME
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const [korvane, fixtureHome] = process.argv.slice(2);
if (!korvane || !fixtureHome) {
  console.error('usage: node client_test.mjs KORVANE MCP_FIXTURE_HOME');
  process.exit(2);
}

const homes = [];
function tempHome() {
  const home = mkdtempSync(join(tmpdir(), 'korvane-mcp-client-'));
  homes.push(home);
  return home;
}

async function connect(home) {
  const transport = new StdioClientTransport({
    command: korvane,
    args: ['--mcp-stdio'],
    env: { HOME: home },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'korvane-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  return { client, stderr: () => stderr };
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

async function rejectsWith(promise, code, message) {
  await assert.rejects(promise, (e) => {
    assert.ok(e instanceof McpError, `not an McpError: ${e}`);
    assert.equal(e.code, code);
    if (message) assert.ok(e.message.includes(message), e.message);
    return true;
  });
}

let session;
let home;

before(async () => {
  home = tempHome();
  execFileSync(fixtureHome, [home]);
  session = await connect(home);
});

after(async () => {
  await session?.client.close();
  for (const h of homes) rmSync(h, { recursive: true, force: true });
});

test('handshake', { timeout: 20000 }, async () => {
  const { client } = session;
  assert.deepEqual(client.getServerVersion(), { name: 'Vudaze DID', version: '0.2.1' });
  assert.deepEqual(client.getServerCapabilities(), { resources: {}, tools: {} });
  assert.equal(client.getInstructions(), undefined);
  assert.deepEqual(await client.ping(), {});
});

test('tools/list', { timeout: 20000 }, async () => {
  const { tools } = await session.client.listTools();
  assert.deepEqual(tools.map((t) => t.name), [
    'get_activity', 'get_daily_summary', 'get_data_overview', 'get_hrv',
    'get_resting_hr', 'get_sleep', 'get_sync_status', 'list_activities',
  ]);
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.deepEqual(byName.get_activity.inputSchema.required, ['activity_id']);
  assert.equal(byName.list_activities.inputSchema.properties.limit.default, 20);
  assert.deepEqual(byName.get_sync_status.inputSchema, { type: 'object', properties: {} });
  assert.deepEqual(Object.keys(byName.get_sleep.inputSchema.properties), ['date', 'start_date', 'end_date']);
});

test('every tool on the fixture database', { timeout: 20000 }, async () => {
  const call = async (name, args) => {
    const result = await session.client.callTool({ name, arguments: args });
    assert.equal(result.isError, false, `${name}: ${JSON.stringify(result)}`);
    return JSON.parse(textOf(result));
  };
  const summary = await call('get_daily_summary', {});
  assert.deepEqual(summary.map((r) => r.day), ['2024-03-07', '2024-03-06', '2024-03-05']);
  assert.equal(summary[0].moderate_activity_seconds, 2700);

  const sleep = await call('get_sleep', { date: '2024-03-06' });
  assert.equal(sleep.length, 1);
  assert.equal(sleep[0].total_sleep_seconds, 28800);

  const rhr = await call('get_resting_hr', { end_date: '2024-03-05' });
  assert.deepEqual(rhr, [{ day: '2024-03-05', resting_heart_rate: 52 }]);

  const hrv = await call('get_hrv', { start_date: '2024-03-04', end_date: '2024-03-05' });
  assert.deepEqual(hrv.map((r) => r.day), ['2024-03-05', '2024-03-04']);

  const activities = await call('list_activities', { sport: 'RUNNING', limit: 5000 });
  assert.deepEqual(activities.map((a) => a.activity_id), ['101', '103']);
  assert.equal(Object.keys(activities[0]).length, 12);

  const activity = await call('get_activity', { activity_id: '101' });
  assert.equal(activity.laps.length, 2);
  assert.deepEqual(activity.hrz_seconds, [300, 600, 1200, 600, null]);

  const overview = await call('get_data_overview', {});
  assert.equal(overview.databases[0].path, join(home, '.local/share/app.korvane.desktop/garmin.db'));
  assert.equal(overview.databases[0].tables.length, 8);

  assert.equal(await call('get_sync_status', {}), null);
});

test('tool errors', { timeout: 20000 }, async () => {
  const { client } = session;
  await rejectsWith(client.callTool({ name: 'get_sleep', arguments: { date: '2024-02-30' } }), -32602,
    'date `2024-02-30` is not a YYYY-MM-DD date');
  await rejectsWith(client.callTool({ name: 'list_activities', arguments: { limit: 0 } }), -32602,
    'limit must be at least 1');
  await rejectsWith(client.callTool({ name: 'get_activity', arguments: { activity_id: 'none' } }), -32602,
    'Activity not found: none');
  await rejectsWith(client.callTool({ name: 'no_such_tool', arguments: {} }), -32602, 'tool not found');
});

test('resources', { timeout: 20000 }, async () => {
  const { client } = session;
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => r.uri), ['garmin://status']);
  const { resourceTemplates } = await client.listResourceTemplates();
  assert.deepEqual(resourceTemplates.map((r) => r.uriTemplate), ['garmin://schema/{database}']);

  const status = await client.readResource({ uri: 'garmin://status' });
  assert.equal(status.contents[0].uri, 'garmin://status');
  assert.equal(status.contents[0].mimeType, 'application/json');
  const body = JSON.parse(status.contents[0].text);
  assert.deepEqual(Object.keys(body), ['sync_status', 'paths', 'databases']);
  assert.equal(body.sync_status, null);

  const schema = JSON.parse((await client.readResource({ uri: 'garmin://schema/garmin.db' })).contents[0].text);
  assert.deepEqual(schema.tables.map((t) => t.name), [
    'activities', 'activity_laps', 'daily_summary', 'hrv', 'resting_hr', 'sleep', 'sync_days', 'sync_state',
  ]);
  await rejectsWith(client.readResource({ uri: 'garmin://schema/other.db' }), -32602,
    'Invalid database name: "other.db" (only garmin.db exists)');
  await rejectsWith(client.readResource({ uri: 'garmin://elsewhere' }), -32002,
    'Unknown resource: garmin://elsewhere');
});

test('no database: isError results, nothing created', { timeout: 20000 }, async () => {
  const empty = tempHome();
  const { client, stderr } = await connect(empty);
  try {
    for (const name of ['get_sleep', 'list_activities', 'get_sync_status']) {
      const result = await client.callTool({ name, arguments: {} });
      assert.equal(result.isError, true);
      assert.equal(textOf(result), 'No Garmin data yet: open the app and sync first');
    }
    await rejectsWith(client.readResource({ uri: 'garmin://status' }), -32603,
      'No Garmin data yet: open the app and sync first');
    assert.deepEqual(readdirSync(empty), []);
  } finally {
    await client.close();
  }
  assert.equal(stderr(), '');
});
