// Shared pieces of the browser tests: a loopback server over the built UI, one headless
// Chromium, pages with the scripted bridge, fixture rows, and bounded waits.
import { after, before } from 'node:test';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, '../../../ui');
const { chromium } = createRequire(join(uiDir, 'package.json'))('playwright-core');

export const distDir = resolve(process.env.KORVANE_UI_DIST || join(uiDir, 'dist'));
export const artifactDir = resolve(process.env.KORVANE_UI_ARTIFACTS || join(here, '../../../build/ui-artifacts'));
const fakeBridge = readFileSync(join(here, 'fake_bridge.js'), 'utf8').trim().replace(/;$/, '');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

export function startServer() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = normalize(join(distDir, path === '/' ? '/index.html' : path));
    if (!file.startsWith(distDir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => {
    server.listen(0, '127.0.0.1', () => ok({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// One loopback server and one browser for a test file: started before its
// tests, closed after them.
export function sharedBrowser() {
  const env = {};
  before(async () => {
    ({ server: env.server, url: env.base } = await startServer());
    env.browser = await launch();
  });
  after(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  return env;
}

export function launch() {
  return chromium.launch({ executablePath: process.env.KORVANE_CHROMIUM || '/usr/bin/chromium', headless: true });
}

export const ok = (value) => ({ ok: true, value });
export const fail = (error) => ({ ok: false, error });
export const hold = { hold: true };
export const appError = (kind, message) => fail({ kind, message });

/** The day `n` days before `day` ("yyyy-mm-dd"), by calendar arithmetic. */
export function dayBefore(day, n) {
  const d = new Date(`${day}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() - n);
  return d.toISOString().slice(0, 10);
}

export const signedIn = { signed_in: true, expires_at: '2026-03-09T18:00:00Z', client_id: 'GARMIN_CONNECT_MOBILE' };
export const signedOut = { signed_in: false, expires_at: null, client_id: null };

export function syncStatus(over = {}) {
  return {
    running: false,
    progress: null,
    firstSyncCompletedAt: '2026-03-01T08:00:00Z',
    lastSuccessAt: '2026-03-09T09:20:00Z',
    lastAttemptAt: '2026-03-09T09:18:00Z',
    lastError: null,
    provisionalDays: 2,
    rowCounts: { dailySummary: 365, sleep: 360, restingHr: 365, hrv: 300, activities: 120, activityLaps: 800 },
    oldestDay: '2025-03-10',
    newestDay: '2026-03-09',
    dbPath: '/home/user/.local/share/app.korvane.desktop/garmin.db',
    ...over,
  };
}

/** Seven days of rows ending at `end`, newest first, with a few gaps. */
export function fixtureRows(end = '2026-03-09') {
  const days = [0, 1, 2, 3, 4, 5, 6].map((n) => dayBefore(end, n));
  const steps = [8000, 11234, null, 6420, 9870, 12500, 7300];
  const daily = days.map((day, i) => ({
    day,
    steps: steps[i],
    calories_total: 2100 + i * 40,
    bb_max: 80 + i,
    bb_min: 10 + i * 3,
    stress_avg: 30 + i,
  }));
  const sleep = days.map((day, i) => ({
    day,
    score: 70 + i,
    deep_sleep_seconds: 3600 + i * 300,
    light_sleep_seconds: 14400 - i * 200,
    rem_sleep_seconds: 5400,
    awake_seconds: i === 2 ? null : 900,
  }));
  const rhr = [null, 52.4, 55, 53, 54, 51, 52];
  const heart = days.map((day, i) => ({
    day,
    resting_heart_rate: rhr[i],
    hrv_last_night_avg: i === 3 ? null : 48 + i,
  }));
  const activities = [
    { activity_id: 1001, start_time: `${days[0]} 07:10:00`, sport: null, type: 'running', distance: 10.456, elapsed_seconds: 3725, avg_hr: null },
    { activity_id: 1000, start_time: `${days[2]} 18:02:00`, sport: 'cycling', type: 'road_biking', distance: 42.1, elapsed_seconds: 5400, avg_hr: 138 },
    { activity_id: 999, start_time: null, sport: null, type: null, distance: null, elapsed_seconds: 605, avg_hr: 101 },
  ];
  return { daily, sleep, heart, activities };
}

export function connection(kind, over = {}) {
  return {
    claude: kind === 'Malformed' ? { kind, reason: over.reason ?? 'the top level is not a JSON object' } : { kind },
    entryName: 'korvane',
    exeProblem: null,
    hasData: true,
    snippet: '{\n  "mcpServers": {\n    "korvane": {\n      "command": "/usr/bin/korvane",\n      "args": [\n        "--mcp-stdio"\n      ]\n    }\n  }\n}',
    ...over,
  };
}

/** Responses of a signed-in user with synced data. */
export function signedInResponses(over = {}) {
  const rows = fixtureRows();
  return {
    auth_status: ok(signedIn),
    get_profile: ok({ display_name: 'Ada Runner' }),
    sync_status: ok(syncStatus()),
    ai_connection_status: ok(connection('Connected')),
    get_daily_summary: ok(rows.daily),
    get_sleep: ok(rows.sleep),
    get_heart: ok(rows.heart),
    list_activities: ok(rows.activities),
    'shell:app_version': ok('0.2.1'),
    'shell:open_url': ok(null),
    'shell:start_dragging': ok(null),
    ...over,
  };
}

/** The page clock's start: 9 March 2026, mid-morning local time. */
export const NOW = new Date(2026, 2, 9, 10, 0, 0);

/**
 * Opens the UI in a fresh context with the scripted bridge.
 * options: responses, holdListen, colorScheme, storage (local storage entries), userAgent,
 * clock (false to leave the real clock), viewport.
 */
export async function openApp(browser, base, options = {}) {
  const context = await browser.newContext({
    colorScheme: options.colorScheme ?? 'light',
    viewport: options.viewport ?? { width: 1100, height: 760 },
    userAgent: options.userAgent ?? 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  if (options.clock !== false) await page.clock.install({ time: options.now ?? NOW });
  if (options.storage) {
    await page.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, options.storage);
  }
  await page.addInitScript(`(${fakeBridge})(${JSON.stringify({ responses: options.responses ?? {}, holdListen: options.holdListen ?? [] })})`);
  await page.goto(base);
  return { page, context };
}

/** Waits (bounded) until `fn` run in the page returns a truthy value. */
export function until(page, fn, arg, timeout = 5000) {
  return page.waitForFunction(fn, arg, { timeout, polling: 20 });
}

/** Like `until` for a paused page clock: advances it 10 ms at a time (at most `steps` times). */
export async function untilPaused(page, fn, arg, steps = 200) {
  for (let i = 0; i < steps; i += 1) {
    if (await page.evaluate(fn, arg)) return;
    await page.clock.runFor(10);
  }
  throw new Error(`condition not met after ${steps * 10} ms of page time: ${fn}`);
}

/**
 * Waits (bounded) until `locator`'s element stops moving: two reads of its box, two animation
 * frames apart, agree and no animation or transition runs on it.
 */
export async function untilStill(locator, timeout = 5000) {
  const end = Date.now() + timeout;
  let last = null;
  for (;;) {
    const seen = await locator.evaluate((el) => new Promise((done) => {
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const r = el.getBoundingClientRect();
        done({ box: [r.left, r.top, r.width, r.height].join(), running: el.getAnimations().some((a) => a.playState === 'running') });
      }));
    }), null, { timeout });
    if (seen.box === last && !seen.running) return;
    last = seen.box;
    if (Date.now() > end) throw new Error(`still moving after ${timeout} ms: ${locator}`);
  }
}

/**
 * Resolves once the work the page had queued when called has run, on a running page clock: its
 * zero-delay timers (the toaster shows or changes a toast in one; the query cache tells its
 * views in one, and they render within it), the animation frame after them (the toaster's
 * dismissals), then the render tasks React had posted (posted messages run in order). Its 1 ms
 * timer also follows a zero-delay timer set during another timer's turn, which the clock puts
 * 1 ms on. For a check that something did not change, once the reply, event or press it follows
 * is known to have been handled.
 */
export function settled(page) {
  return page.evaluate(() => new Promise((done) => {
    setTimeout(() => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    }), 1);
  }));
}

export const count = (page, cmd) => page.evaluate((c) => window.__fake.count(c), cmd);
export const emit = (page, event, payload = null) =>
  page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
export const respond = (page, cmd, response) =>
  page.evaluate(([c, r]) => window.__fake.respond(c, r), [cmd, response]);
export const release = (page, cmd, response) =>
  page.evaluate(([c, r]) => window.__fake.release(c, r), [cmd, response]);

export async function screenshot(page, name) {
  mkdirSync(artifactDir, { recursive: true });
  const path = join(artifactDir, `${name}.png`);
  await page.screenshot({ path });
  console.log(`screenshot: ${path}`);
  return path;
}
