// The harness itself: a page made by C++ code reaches the browser, and the
// stand-ins record what a page asks of the application.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installAppApiStub, installInvokeStub, startServer, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

test('a C++ page served over loopback HTTP reaches the IPC stand-in', async () => {
  const server = await startServer();
  try {
    const page = await chromium.newPage();
    const ipc = await installInvokeStub(page, {
      load_mini_app_data: () => ({ expenses: [{ amount: 5 }, { amount: 7 }] }),
    });
    await page.goto(server.url('tool.html'));
    await page.locator('.card h2').filter({ hasText: 'Made in C++' }).waitFor();
    await assert.doesNotReject(page.locator('.qp-pill', { hasText: '2 rows' }).waitFor());
    assert.deepEqual(ipc.calls, [{ command: 'load_mini_app_data', args: { appId: 'e2e-harness' } }]);
    // With the IPC present, the data never went over HTTP.
    assert.deepEqual(server.requests.filter((r) => r.path.startsWith('/api/')), []);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await server.close();
  }
});

test('the AppAPI stand-in records calls and hands states to the listeners', async () => {
  const server = await startServer({
    'GET /inline.html': {
      status: 200,
      headers: { 'Content-Type': 'text/html' },
      body: '<html><body><script>window.seen = []; AppAPI.onStateUpdated((s) => seen.push(s));</script></body></html>',
    },
  });
  const page = await chromium.newPage();
  const api = await installAppApiStub(page, {
    loadData: () => ({ rows: [1] }),
    saveData: (state) => ({ ...state, saved: true }),
  });
  await page.goto(server.url('inline.html'));
  await server.close();
  const loaded = await page.evaluate(() => AppAPI.loadData());
  assert.deepEqual(loaded, { rows: [1] });
  await page.evaluate(() => AppAPI.saveData({ rows: [2] }));
  await page.evaluate(() => AppAPI.ingestDrop('a.csv', 'x,y'));
  await api.emitState({ rows: [3] });
  assert.deepEqual(api.calls, [
    { method: 'loadData', args: [] },
    { method: 'saveData', args: [{ rows: [2] }] },
    { method: 'ingestDrop', args: ['a.csv', 'x,y'] },
  ]);
  // The ingest answered nothing, so only the save and the outside change
  // reached the listener.
  assert.deepEqual(await page.evaluate(() => window.seen), [{ rows: [2], saved: true }, { rows: [3] }]);
});
