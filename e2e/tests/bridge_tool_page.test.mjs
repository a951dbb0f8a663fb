// A tool's page as the real companion bridge serves it: opened with the
// pairing token, it is sent on to its own token and runs sandboxed; its app
// script still loads and saves over HTTP and hears its tool's events on
// /ws, while every other route and the browser's storage stay closed to it.
// A page the model wrote gets the libraries the program carries, and
// nothing from the web, another app's data or another app's events.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();
const here = path.dirname(new URL(import.meta.url).pathname);
const MAP = JSON.parse(readFileSync(path.join(here, '../../front-end/src/logic/map-services.json'), 'utf8'));
const TILE_ORIGIN = new URL(MAP.tiles).origin;
let bridge;
// The data as the store answers it, without the revision it carries.
const withoutRevision = ({ __revision: _revision, ...rest }) => rest;
let folder;
let served;

before(async () => {
  folder = mkdtempSync(path.join(tmpdir(), 'quorvel-e2e-bridge-'));
  const program = process.env.QUORVEL_E2E_BRIDGE;
  assert.ok(program, 'QUORVEL_E2E_BRIDGE names the test bridge (set by CTest)');
  bridge = spawn(program, [folder], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: bridge.stdout }).once('line', resolve);
    bridge.once('exit', (code) => reject(new Error(`the test bridge ended with ${code}`)));
  });
  const [port, token, appId, modelAppId] = line.trim().split(' ');
  served = { port, token, appId, modelAppId, origin: `http://127.0.0.1:${port}` };
});

after(() => {
  if (bridge) bridge.stdin.end();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('the page runs sandboxed with its own token and still reaches its tool', async () => {
  const page = await chromium.newPage();
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  // The browser's own word that the live feed's handshake was answered:
  // from then on the bridge sends the page its tool's events.
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Network.enable');
  const feedOpen = new Promise((resolve) => devtools.once('Network.webSocketHandshakeResponseReceived', resolve));
  const { origin, token, appId } = served;
  await page.goto(`${origin}/api/apps/${appId}/html?token=${token}`);
  const address = new URL(page.url());
  const pageToken = address.searchParams.get('token');
  assert.match(pageToken, /^tool-[0-9a-f]{64}$/);
  assert.equal(await page.evaluate(() => window.origin), 'null');
  assert.equal(await page.textContent('#shown'), 'Expenses');

  const loaded = await page.evaluate(() => AppAPI.loadData());
  assert.deepEqual(withoutRevision(loaded), { expenses: [] });
  assert.match(loaded.__revision, /^[0-9a-f]{16}$/);
  await page.evaluate(() => {
    window.heard = [];
    AppAPI.onStateUpdated((state) => window.heard.push(state));
  });
  // The live feed is open before the save, so its event arrives.
  const handshake = await feedOpen;
  assert.equal(handshake.response.status, 101);
  const rows = [{ id: 'r1', vendor: 'Corner shop' }];
  const saved = await page.evaluate((state) => AppAPI.saveData(state), { ...loaded, expenses: rows });
  assert.deepEqual(withoutRevision(saved), { expenses: rows });
  // Another writer saves after it: the page hears that one, and passes over
  // the event of its own save, whose rows it holds already.
  const elsewhere = [...rows, { id: 'r2', vendor: 'Bakery' }];
  const answer = await fetch(`${origin}/api/apps/${appId}/data`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-quorvel-token': token },
    body: JSON.stringify({ data: { expenses: elsewhere, __revision: saved.__revision } }),
  });
  assert.equal(answer.status, 200);
  await page.waitForFunction(() => window.heard.length >= 2);
  assert.deepEqual((await page.evaluate(() => window.heard)).map(withoutRevision), [{ expenses: rows }, { expenses: elsewhere }]);
  assert.deepEqual(sockets, [`ws://127.0.0.1:${served.port}/ws?tool=${appId}&token=${pageToken}`]);

  // Other routes answer the page's token with a refusal it cannot even read.
  const others = await page.evaluate(async (tokenOfPage) => {
    const base = location.protocol + '//' + location.host;
    const tryFetch = (p) =>
      fetch(base + p, { headers: { 'x-quorvel-token': tokenOfPage } }).then((r) => r.status, () => 'blocked');
    return [await tryFetch('/api/apps'), await tryFetch('/api/outbox'), await tryFetch('/api/apps/x/data')];
  }, pageToken);
  assert.deepEqual(others, ['blocked', 'blocked', 'blocked']);
  assert.equal(await page.evaluate(() => { try { return localStorage.length; } catch (e) { return e.name; } }),
    'SecurityError');
  assert.deepEqual(page.pageErrors, []);
});

test('without a token the page is not served', async () => {
  const page = await chromium.newPage();
  const answer = await page.goto(`${served.origin}/api/apps/${served.appId}/html`);
  assert.equal(answer.status(), 403);
});

test('a page the model wrote loads only the bundled libraries and reaches only its own app', async () => {
  const page = await chromium.newPage();
  const web = [];
  await page.context().route(/^https:/, (route) => {
    web.push(route.request().url());
    return route.abort();
  });
  const { origin, token, modelAppId } = served;
  await page.goto(`${origin}/api/apps/${modelAppId}/html?token=${token}`);
  const pageToken = new URL(page.url()).searchParams.get('token');
  assert.equal(await page.textContent('#shown'), 'Trip');
  assert.equal(await page.evaluate(() => window.origin), 'null');

  // The map and chart libraries come from the bridge; the web site's script
  // is refused by the page's policy before any request is made.
  assert.equal(await page.evaluate(() => typeof window.L.map), 'function');
  assert.equal(await page.evaluate(() => typeof window.Chart), 'function');
  assert.deepEqual(await page.evaluate(() => window.refused), ['https://cdn.example.org/lib.js']);
  assert.deepEqual(web, []);
  // The map library's own style sheet applies.
  await page.evaluate(() => window.L.map('map').setView([41.9, 12.5], 5));
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('map')).overflow), 'hidden');
  // Its first data is in the page, and its app calls reach its own app.
  assert.deepEqual(await page.evaluate(() => window.__APP_DATA__.items), [{ title: 'Rome' }]);
  assert.deepEqual(withoutRevision(await page.evaluate(() => AppAPI.loadData())), { items: [{ title: 'Rome' }] });

  // Another app's data and events, the tool list, a change, the outbox:
  // refused, even with the page's own token.
  const otherData = () => fetch(`${origin}/api/apps/${served.appId}/data?token=${token}`).then((r) => r.json());
  const before = await otherData();
  const tried = await page.evaluate(async ({ tokenOfPage, other }) => {
    const base = location.protocol + '//' + location.host;
    const attempt = (path, init = {}) =>
      fetch(base + path, { ...init, headers: { 'x-quorvel-token': tokenOfPage, 'content-type': 'application/json' } })
        .then((r) => r.status, () => 'blocked');
    const events = await new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ws?tool=${other}&token=${tokenOfPage}`);
      ws.onopen = () => resolve('open');
      ws.onerror = () => resolve('refused');
    });
    return {
      otherData: await attempt(`/api/apps/${other}/data`),
      otherSave: await attempt(`/api/apps/${other}/data`, { method: 'POST', body: '{"data":{}}' }),
      list: await attempt('/api/apps'),
      change: await attempt('/api/apps/x/patch', { method: 'POST', body: '{}' }),
      outbox: await attempt('/api/outbox'),
      events,
    };
  }, { tokenOfPage: pageToken, other: served.appId });
  assert.deepEqual(tried, {
    otherData: 'blocked', otherSave: 'blocked', list: 'blocked', change: 'blocked', outbox: 'blocked', events: 'refused',
  });
  assert.deepEqual(await otherData(), before);

  // Pictures come from the map's tile server and from no other address,
  // which could carry the tool's data away in its path.
  await page.evaluate(async (tile) => {
    const show = (src) => new Promise((resolve) => {
      const picture = new Image();
      picture.onload = picture.onerror = resolve;
      picture.src = src;
    });
    await show(`${tile}/0/0/0.png`);
    await show('https://pictures.example.org/p.png?rows=Rome');
  }, TILE_ORIGIN);
  assert.deepEqual(await page.evaluate(() => window.refused),
    ['https://cdn.example.org/lib.js', 'https://pictures.example.org/p.png?rows=Rome']);
  assert.deepEqual(web, [`${TILE_ORIGIN}/0/0/0.png`]);
  assert.deepEqual(page.pageErrors, []);
});

// What a page's policy refused, gathered from the start of the page.
async function recordRefusals(page) {
  await page.addInitScript(() => {
    window.refusedByPolicy = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.refusedByPolicy.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
}

test('the phone capture page runs under its own policy and reaches the bridge', async () => {
  const page = await chromium.newPage({ viewport: { width: 390, height: 844 } });
  await recordRefusals(page);
  const { origin, token } = served;
  const answer = await page.goto(`${origin}/companion?token=${token}`);
  const policy = answer.headers()['content-security-policy'];
  assert.match(policy, /frame-ancestors 'none'/);
  assert.equal(answer.headers()['referrer-policy'], 'no-referrer');
  await page.waitForFunction(() => document.querySelector('#ws-badge').textContent === 'Connected');
  await page.locator('#app-select option').first().waitFor({ state: 'attached' });
  // Its fonts, inline, are let in.
  assert.equal(await page.evaluate(async () => {
    await document.fonts.ready;
    return document.fonts.check('600 20px Poppins');
  }), true);
  await page.selectOption('#app-select', served.appId);
  await page.fill('#payload-input', 'milk 2.50');
  await page.click('text=Add to tool');
  await page.locator('#outbox-list li b', { hasText: 'milk 2.50' }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.refusedByPolicy), []);
  assert.deepEqual(page.pageErrors, []);
});

test('the front end opened for a shared tool runs under its policy', async () => {
  const page = await chromium.newPage();
  await recordRefusals(page);
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws));
  const { origin, token, appId } = served;
  const answer = await page.goto(`${origin}/shared?toolwindow=${appId}&title=Expenses&token=${token}`);
  assert.equal(answer.status(), 200);
  // The cookie goes back to this tool's routes only; the page's event stream
  // carries the link's token itself.
  assert.match(await answer.headerValue('set-cookie'), new RegExp(`; Path=/api/apps/${appId};`));
  assert.match(answer.headers()['content-security-policy'], /^default-src 'none'; script-src 'self';.*frame-ancestors 'none'$/);
  assert.equal(answer.headers()['referrer-policy'], 'no-referrer');
  await page.waitForFunction(() => document.documentElement.classList.contains('shared-tool'));
  await page.waitForLoadState('networkidle');
  const stream = sockets.find((ws) => new URL(ws.url()).pathname === '/ws');
  assert.ok(stream, `the page opened its event stream: ${sockets.map((ws) => ws.url())}`);
  assert.equal(new URL(stream.url()).searchParams.get('tool'), appId);
  assert.equal(stream.isClosed(), false);
  assert.deepEqual(await page.evaluate(() => window.refusedByPolicy), []);
  assert.deepEqual(page.pageErrors, []);
});
