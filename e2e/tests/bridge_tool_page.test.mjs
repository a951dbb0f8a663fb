// A tool's page as the real companion bridge serves it: opened with the
// pairing token, it is sent on to its own token and runs sandboxed; its app
// script still loads and saves over HTTP and hears its tool's events on
// /ws, while every other route and the browser's storage stay closed to it.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();
let bridge;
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
  const [port, token, appId] = line.trim().split(' ');
  served = { port, token, appId, origin: `http://127.0.0.1:${port}` };
});

after(() => {
  if (bridge) bridge.stdin.end();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('the page runs sandboxed with its own token and still reaches its tool', async () => {
  const page = await chromium.newPage();
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  const { origin, token, appId } = served;
  await page.goto(`${origin}/api/apps/${appId}/html?token=${token}`);
  const address = new URL(page.url());
  const pageToken = address.searchParams.get('token');
  assert.match(pageToken, /^tool-[0-9a-f]{64}$/);
  assert.equal(await page.evaluate(() => window.origin), 'null');
  assert.equal(await page.textContent('#shown'), 'Expenses');

  assert.deepEqual(await page.evaluate(() => AppAPI.loadData()), { expenses: [] });
  await page.evaluate(() => {
    window.heard = [];
    AppAPI.onStateUpdated((state) => window.heard.push(state));
  });
  // The live feed is open before the save, so its event arrives.
  await page.waitForFunction(() => true);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const next = { expenses: [{ id: 'r1', vendor: 'Corner shop' }] };
  assert.deepEqual(await page.evaluate((state) => AppAPI.saveData(state), next), next);
  // Once from the save itself, once from the bridge's MiniAppStateMutated.
  await page.waitForFunction(() => window.heard.length >= 2);
  assert.deepEqual(await page.evaluate(() => window.heard), [next, next]);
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
