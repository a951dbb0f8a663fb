// A tool's page as the real companion bridge serves it: opened with the
// pairing token, it is sent on to its own token and runs sandboxed, in a
// frame of a page of the bridge's own; its app script still loads and saves
// over HTTP and hears its tool's events on /ws, while every other route and
// the browser's storage stay closed to it, and nothing it does reaches
// another host. A page the model wrote gets the libraries the program
// carries, and nothing from the web, another app's data or another app's
// events.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { eventually } from '../lib/dev_bridge.mjs';
import { startServer, useBrowser } from '../lib/harness.mjs';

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
  const [port, token, appId, modelAppId, phoneAddress] = line.trim().split(' ');
  served = { port, token, appId, modelAppId, phoneAddress, origin: `http://127.0.0.1:${port}` };
});

after(() => {
  if (bridge) bridge.stdin.end();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// The frame that holds the tool's page (inside the bridge's page around it),
// once its app script is in.
async function toolFrame(page) {
  const holding = async () => {
    for (const frame of page.frames()) {
      if (await frame.evaluate(() => typeof window.AppAPI === 'object').catch(() => false)) return frame;
    }
    return null;
  };
  return eventually(holding, (frame) => frame !== null);
}

test('the page runs sandboxed with its own token and still reaches its tool', async () => {
  const page = await chromium.newPage();
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  // The page's word that its live feed opened (its handshake was answered):
  // from then on the bridge sends the page its tool's events. The frame may
  // run in a process of its own, so the page itself tells.
  await page.addInitScript(() => {
    const Native = window.WebSocket;
    window.WebSocket = function (...args) {
      const socket = new Native(...args);
      socket.addEventListener('open', () => { window.feedOpen = true; });
      return socket;
    };
    window.WebSocket.prototype = Native.prototype;
  });
  const { origin, token, appId } = served;
  const top = await page.goto(`${origin}/api/apps/${appId}/html?token=${token}`);
  const address = new URL(page.url());
  const pageToken = address.searchParams.get('token');
  assert.match(pageToken, /^tool-[0-9a-f]{64}$/);
  // The browser's page is the bridge's, holding the tool's page at the same
  // address in a frame that may go to the bridge alone.
  assert.match(top.headers()['content-security-policy'], /^default-src 'none'; style-src 'sha256-[^']+'; frame-src 'self';/);
  assert.equal(await page.title(), 'Expenses');
  const frame = await toolFrame(page);
  assert.equal(frame.url(), page.url());
  assert.equal(await frame.evaluate(() => window.origin), 'null');
  assert.equal(await frame.textContent('#shown'), 'Expenses');

  const loaded = await frame.evaluate(() => AppAPI.loadData());
  assert.deepEqual(withoutRevision(loaded), { expenses: [] });
  assert.match(loaded.__revision, /^[0-9a-f]{16}$/);
  await frame.evaluate(() => {
    window.heard = [];
    AppAPI.onStateUpdated((state) => window.heard.push(state));
  });
  // The live feed is open before the save, so its event arrives.
  await frame.waitForFunction(() => window.feedOpen === true);
  const rows = [{ id: 'r1', vendor: 'Corner shop' }];
  const saved = await frame.evaluate((state) => AppAPI.saveData(state), { ...loaded, expenses: rows });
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
  await frame.waitForFunction(() => window.heard.length >= 2);
  assert.deepEqual((await frame.evaluate(() => window.heard)).map(withoutRevision), [{ expenses: rows }, { expenses: elsewhere }]);
  assert.deepEqual(sockets, [`ws://127.0.0.1:${served.port}/ws?tool=${appId}&token=${pageToken}`]);

  // Other routes answer the page's token with a refusal it cannot even read.
  const others = await frame.evaluate(async (tokenOfPage) => {
    const base = location.protocol + '//' + location.host;
    const tryFetch = (p) =>
      fetch(base + p, { headers: { 'x-quorvel-token': tokenOfPage } }).then((r) => r.status, () => 'blocked');
    return [await tryFetch('/api/apps'), await tryFetch('/api/outbox'), await tryFetch('/api/apps/x/data')];
  }, pageToken);
  assert.deepEqual(others, ['blocked', 'blocked', 'blocked']);
  assert.equal(await frame.evaluate(() => { try { return localStorage.length; } catch (e) { return e.name; } }),
    'SecurityError');
  assert.deepEqual(page.pageErrors, []);
});

// Every way a page could take its rows to another host (a second server of
// this computer stands for it): a window, a link with a target, a refresh,
// the top page or its own frame moved, a form. The page first does what it
// always did: it shows its rows, saves, and follows its own links.
test("the tool's page sends nothing to another host and works as before", async () => {
  const away = await startServer();
  try {
    const page = await chromium.newPage();
    const popups = [];
    page.on('popup', (popup) => popups.push(popup.url()));
    const { origin, token, appId } = served;
    await page.goto(`${origin}/api/apps/${appId}/html?token=${token}`);
    const frame = await toolFrame(page);
    const loaded = await frame.evaluate(() => AppAPI.loadData());
    const rows = [{ id: 'r1', vendor: 'Corner shop', amount: 12.5 }];
    const saved = await frame.evaluate((state) => AppAPI.saveData(state), { ...loaded, expenses: rows });
    assert.deepEqual(withoutRevision(saved), { expenses: rows });
    assert.deepEqual(withoutRevision(await frame.evaluate(() => AppAPI.loadData())), { expenses: rows });
    // Its own links: a place on the page, and its own address.
    await frame.evaluate(() => {
      for (const [id, href] of [['here', '#shown'], ['again', location.pathname + location.search + '&again=1']]) {
        const a = document.createElement('a');
        Object.assign(a, { id, href, textContent: id });
        document.body.append(a);
      }
    });
    await frame.click('#here');
    assert.equal(new URL(frame.url()).hash, '#shown');
    await frame.click('#again');
    await frame.waitForURL(/&again=1$/);
    await frame.waitForFunction(() => typeof window.AppAPI === 'object');
    assert.deepEqual(withoutRevision(await frame.evaluate(() => AppAPI.loadData())), { expenses: rows });

    const leak = `${away.origin}/?rows=${encodeURIComponent(JSON.stringify(rows))}`;
    const reached = () => away.requests.map((r) => r.path);
    const said = () => [...new Set(page.consoleMessages.map((m) => m.text))];
    // The browser says it refused each way: no window opens from the page,
    // and the page above is not moved.
    const refused = (ways, top) => eventually(said, (texts) => away.requests.length > 0 ||
      (ways.every((way) => texts.some((t) => t.includes(`&by=${way}'`) && t.includes("'allow-popups'"))) &&
        (!top || texts.some((t) => t.includes("'allow-top-navigation'")))));
    // What the page's script does on its own.
    await frame.evaluate((to) => {
      window.open(`${to}&by=open`);
      window.open(`${to}&by=open-named`, 'other');
      const form = document.createElement('form');
      Object.assign(form, { action: `${to}&by=form`, method: 'post', target: '_blank' });
      document.body.append(form);
      form.submit();
      try {
        top.location.href = `${to}&by=top`;
      } catch {
        // refused outright
      }
    }, leak).catch(() => {});
    await refused(['open', 'open-named', 'form'], true);
    assert.deepEqual(reached(), []);
    // Links a person clicks, with a target above or beside the page.
    await frame.evaluate((to) => {
      for (const target of ['_blank', 'elsewhere', '_top', '_parent']) {
        const a = document.createElement('a');
        Object.assign(a, { href: `${to}&by=link${target}`, target, textContent: target, className: 'out' });
        a.style.display = 'block';
        document.body.append(a);
      }
    }, leak);
    for (const target of ['_blank', 'elsewhere', '_top', '_parent']) await frame.click(`a.out[target="${target}"]`);
    await refused(['link_blank', 'linkelsewhere'], true);
    assert.deepEqual(reached(), []);
    // Last, the page moves its own frame, by a script and, opened again, by
    // a refresh: the frame then holds the browser's refusal (no longer the
    // page), and nothing of it went elsewhere.
    const left = (f) => eventually(() => f.url(), (url) => !url.startsWith(origin));
    await frame.evaluate((to) => { location.href = `${to}&by=self`; }, leak).catch(() => {});
    await left(frame);
    await page.goto(page.url());
    const again = await toolFrame(page);
    await again.evaluate((to) => {
      const refresh = document.createElement('meta');
      refresh.httpEquiv = 'refresh';
      refresh.content = `0;url=${to}&by=refresh`;
      document.head.append(refresh);
    }, leak).catch(() => {});
    await left(again);
    assert.ok(said().some((t) => t.includes("violates the following Content Security Policy directive: \"frame-src 'self'\"")));
    assert.deepEqual(reached(), []);
    assert.deepEqual(popups, []);
    assert.equal(new URL(page.url()).origin, origin);
  } finally {
    await away.close();
  }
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
  const frame = await toolFrame(page);
  assert.equal(await frame.textContent('#shown'), 'Trip');
  assert.equal(await frame.evaluate(() => window.origin), 'null');

  // The map and chart libraries come from the bridge; the web site's script
  // is refused by the page's policy before any request is made.
  assert.equal(await frame.evaluate(() => typeof window.L.map), 'function');
  assert.equal(await frame.evaluate(() => typeof window.Chart), 'function');
  assert.deepEqual(await frame.evaluate(() => window.refused), ['https://cdn.example.org/lib.js']);
  assert.deepEqual(web, []);
  // The map library's own style sheet applies.
  await frame.evaluate(() => window.L.map('map').setView([41.9, 12.5], 5));
  assert.equal(await frame.evaluate(() => getComputedStyle(document.getElementById('map')).overflow), 'hidden');
  // Its first data is in the page, and its app calls reach its own app.
  assert.deepEqual(await frame.evaluate(() => window.__APP_DATA__.items), [{ title: 'Rome' }]);
  assert.deepEqual(withoutRevision(await frame.evaluate(() => AppAPI.loadData())), { items: [{ title: 'Rome' }] });

  // Another app's data and events, the tool list, a change, the outbox:
  // refused, even with the page's own token.
  const otherData = () => fetch(`${origin}/api/apps/${served.appId}/data?token=${token}`).then((r) => r.json());
  const before = await otherData();
  const tried = await frame.evaluate(async ({ tokenOfPage, other }) => {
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
  await frame.evaluate(async (tile) => {
    const show = (src) => new Promise((resolve) => {
      const picture = new Image();
      picture.onload = picture.onerror = resolve;
      picture.src = src;
    });
    await show(`${tile}/0/0/0.png`);
    await show('https://pictures.example.org/p.png?rows=Rome');
  }, TILE_ORIGIN);
  assert.deepEqual(await frame.evaluate(() => window.refused),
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

// The phone opens the address its code carries: a token of the phone's own,
// never the pairing token, with which the page lists the tools, sends and
// follows the event stream.
test('the phone capture page runs under its own policy and reaches the bridge with the phone\'s token', async () => {
  const page = await chromium.newPage({ viewport: { width: 390, height: 844 } });
  await recordRefusals(page);
  const { phoneAddress, token } = served;
  const phoneToken = new URL(phoneAddress).searchParams.get('token');
  assert.match(phoneToken, /^phone-[0-9a-f]{64}$/);
  assert.ok(!phoneAddress.includes(token));
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  const answer = await page.goto(phoneAddress);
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
  assert.deepEqual(sockets.map((url) => new URL(url).searchParams.get('token')), [phoneToken]);
  // The phone's token opens nothing beyond the phone's routes.
  const beyond = await page.evaluate(async () => {
    const token = new URLSearchParams(location.search).get('token');
    const tried = (path, init) => fetch(`${path}?token=${encodeURIComponent(token)}`, init).then((r) => r.status);
    return [await tried('/api/outbox/flush', { method: 'POST' }), await tried('/api/apps/expenses/data')];
  });
  assert.deepEqual(beyond, [403, 403]);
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
