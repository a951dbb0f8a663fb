// The app script that every app page carries (window.AppAPI): the desktop
// window's IPC first, the bridge's HTTP routes when the IPC is missing or
// fails, the listeners, and the live event feed.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fixtureUrl, installInvokeStub, readFixtureJson, startServer, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();
const { appId, bridgePort } = readFixtureJson('app-script.json');
const appPath = `/api/apps/${encodeURIComponent(appId)}`;

// Registers listeners that record what they get; the second one throws.
function recordListeners(page) {
  return page.evaluate(() => {
    window.heard = { first: [], third: [] };
    AppAPI.onStateUpdated((s) => window.heard.first.push(s));
    AppAPI.onStateUpdated(() => {
      throw new Error('listener broke');
    });
    AppAPI.onStateUpdated('not a function');
    AppAPI.onStateUpdated((s) => window.heard.third.push(s));
  });
}

const heard = (page) => page.evaluate(() => window.heard);

async function withServer(routes, body) {
  const server = await startServer(routes);
  try {
    await body(server);
  } finally {
    await server.close();
  }
}

test('inside the desktop window every call goes to the IPC with the app id', async () => {
  await withServer({}, async (server) => {
    const page = await chromium.newPage();
    const ipc = await installInvokeStub(page, {
      load_mini_app_data: () => ({ items: [1] }),
      save_mini_app_data: (args) => (args.data.echo ? null : { stored: args.data }),
      ingest_into_mini_app: (args) => (args.filename === 'empty.csv' ? null : { ingested: args.filename }),
    });
    await page.goto(server.url('app.html'));
    assert.equal(await page.evaluate(() => AppAPI.appId), appId);
    await recordListeners(page);

    const answers = await page.evaluate(async () => [
      await AppAPI.loadData(),
      await AppAPI.saveData({ n: 1 }),
      await AppAPI.saveData({ echo: true }),
      await AppAPI.ingestDrop('a.csv', 'x,y\n1,2'),
      await AppAPI.ingestDrop('empty.csv', ''),
    ]);
    assert.deepEqual(answers, [{ items: [1] }, { stored: { n: 1 } }, null, { ingested: 'a.csv' }, null]);
    assert.deepEqual(ipc.calls, [
      { command: 'load_mini_app_data', args: { appId } },
      { command: 'save_mini_app_data', args: { appId, data: { n: 1 } } },
      { command: 'save_mini_app_data', args: { appId, data: { echo: true } } },
      { command: 'ingest_into_mini_app', args: { appId, filename: 'a.csv', content: 'x,y\n1,2' } },
      { command: 'ingest_into_mini_app', args: { appId, filename: 'empty.csv', content: '' } },
    ]);
    // A save hands the listeners the store's answer, or the given state when
    // the answer is empty; an ingest only a non-empty answer. The throwing
    // listener stops neither the others nor the call, and is logged.
    const expected = [{ stored: { n: 1 } }, { echo: true }, { ingested: 'a.csv' }];
    assert.deepEqual(await heard(page), { first: expected, third: expected });
    assert.equal(page.consoleMessages.filter((m) => m.type === 'error' && m.text.includes('AppAPI listener failed')).length, 3);
    assert.deepEqual(server.requests.filter((r) => r.path.startsWith('/api/')), []);
    assert.deepEqual(page.pageErrors, []);
  });
});

test('a failing IPC command falls back to the HTTP route of the page origin', async () => {
  await withServer(
    {
      [`GET ${appPath}/data`]: { status: 200, json: { from: 'http' } },
      [`POST ${appPath}/data`]: (req) => ({ status: 200, json: { saved: req.json.data } }),
      [`POST ${appPath}/ingest`]: (req) => ({ status: 200, json: { rows: [req.json.filename] } }),
    },
    async (server) => {
      const page = await chromium.newPage();
      const failing = () => {
        throw new Error('window gone');
      };
      const ipc = await installInvokeStub(page, {
        load_mini_app_data: failing,
        save_mini_app_data: failing,
        ingest_into_mini_app: failing,
      });
      await page.goto(server.url('app.html'));
      await recordListeners(page);
      const answers = await page.evaluate(async () => [
        await AppAPI.loadData(),
        await AppAPI.saveData({ n: 2 }),
        await AppAPI.ingestDrop('b.txt', 'aGVsbG8='),
      ]);
      assert.deepEqual(answers, [{ from: 'http' }, { saved: { n: 2 } }, { rows: ['b.txt'] }]);
      assert.deepEqual(ipc.calls.map((c) => c.command), ['load_mini_app_data', 'save_mini_app_data', 'ingest_into_mini_app']);

      const api = server.requests.filter((r) => r.path.startsWith('/api/'));
      assert.deepEqual(api.map((r) => `${r.method} ${r.path}`), [
        `GET ${appPath}/data`,
        `POST ${appPath}/data`,
        `POST ${appPath}/ingest`,
      ]);
      assert.ok(appPath.includes('trip%20plan%2F%C3%BC'), 'the id is URL-encoded as one path segment');
      for (const r of api) assert.equal(r.headers['content-type'], 'application/json');
      assert.equal(api[0].body, '');
      // The route takes the state from the body's data member.
      assert.deepEqual(api[1].json, { appId, data: { n: 2 } });
      assert.deepEqual(api[2].json, { appId, filename: 'b.txt', content: 'aGVsbG8=' });

      const warnings = page.consoleMessages.filter((m) => m.type === 'warning').map((m) => m.text);
      for (const cmd of ['load_mini_app_data', 'save_mini_app_data', 'ingest_into_mini_app']) {
        assert.ok(warnings.some((w) => w.startsWith(`AppAPI: ${cmd} failed, trying HTTP`)), cmd);
      }
      const expected = [{ saved: { n: 2 } }, { rows: ['b.txt'] }];
      assert.deepEqual(await heard(page), { first: expected, third: expected });
    },
  );
});

test('without the IPC a refused HTTP call rejects with the words the bridge gave, else its status, and tells no listener', async () => {
  await withServer(
    {
      [`GET ${appPath}/data`]: { status: 404, json: { error: 'gone' } },
      [`POST ${appPath}/data`]: { status: 500, body: 'broken' },
      [`POST ${appPath}/ingest`]: { status: 413, body: 'too big' },
    },
    async (server) => {
      const page = await chromium.newPage();
      await page.goto(server.url('app.html'));
      await recordListeners(page);
      const errors = await page.evaluate(async () => {
        const out = [];
        for (const call of [() => AppAPI.loadData(), () => AppAPI.saveData({ n: 3 }), () => AppAPI.ingestDrop('c', 'd')]) {
          try {
            await call();
            out.push('resolved');
          } catch (err) {
            out.push(err.message);
          }
        }
        return out;
      });
      assert.deepEqual(errors, ['gone', 'HTTP 500', 'HTTP 413']);
      assert.deepEqual(await heard(page), { first: [], third: [] });
      assert.equal(server.requests.filter((r) => r.path.startsWith('/api/')).length, 3);
    },
  );
});

test('a page opened from a file talks to the bridge on 127.0.0.1 at its port', async () => {
  const page = await chromium.newPage();
  const seen = [];
  const origin = `http://127.0.0.1:${bridgePort}`;
  await page.route(`${origin}/**`, async (route) => {
    const request = route.request();
    seen.push(`${request.method()} ${new URL(request.url()).pathname}`);
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Headers': 'Content-Type',
      'Access-Control-Allow-Methods': 'GET, POST',
    };
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify({ via: 'bridge' }) });
  });
  const sockets = [];
  await page.routeWebSocket(/\/ws$/, (ws) => sockets.push(ws.url()));
  await page.goto(fixtureUrl('app.html'));
  assert.deepEqual(await page.evaluate(() => AppAPI.loadData()), { via: 'bridge' });
  assert.deepEqual(await page.evaluate(() => AppAPI.saveData({ n: 4 })), { via: 'bridge' });
  assert.deepEqual(seen.filter((s) => !s.startsWith('OPTIONS')), [`GET ${appPath}/data`, `POST ${appPath}/data`]);
  assert.deepEqual(sockets, [`ws://127.0.0.1:${bridgePort}/ws`]);
});

test('the live feed passes only this app\'s state changes to the listeners', async () => {
  await withServer({}, async (server) => {
    const page = await chromium.newPage();
    let socket;
    let connect;
    const connected = new Promise((resolve) => {
      connect = resolve;
    });
    await page.routeWebSocket(/\/ws$/, (ws) => {
      socket = ws;
      connect(ws.url());
    });
    await page.goto(server.url('app.html'));
    assert.equal(await connected, `ws://127.0.0.1:${server.port}/ws`);
    await recordListeners(page);
    const event = (payload, type = 'MiniAppStateMutated') => JSON.stringify({ event_type: type, payload });
    socket.send('not json');
    socket.send(event({ app_id: 'another-app', updated_state: { wrong: true } }));
    socket.send(event({ app_id: appId, updated_state: { wrong: 'type' } }, 'MiniAppCreated'));
    socket.send(JSON.stringify({ event_type: 'MiniAppStateMutated' }));
    socket.send(event({ app_id: appId, updated_state: { rows: [1, 2] }, source: 'bridge' }));
    await page.waitForFunction(() => window.heard.third.length > 0);
    assert.deepEqual(await heard(page), { first: [{ rows: [1, 2] }], third: [{ rows: [1, 2] }] });
    assert.deepEqual(page.pageErrors, []);
  });
});
