// The tool page's scripts (src/page/*.js) under node's test runner: the
// page's helpers and the AppAPI, each run in a context of its own with only
// as much of a browser as it reaches for. What the page draws is the main
// window's part drawing, tested with the front end and in the browser.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = (name) => readFileSync(new URL(`../src/page/${name}`, import.meta.url), 'utf8');

// Values made in another context carry that context's prototypes.
const plain = (value) => JSON.parse(JSON.stringify(value));

// The page's script as the page carries it, with no document to draw into
// and the part drawing it carries before it left out.
function loadPage() {
  const sandbox = {
    QuorvelToolPage: { installPartServices() {} },
    document: { addEventListener() {}, getElementById: () => null },
    location: { protocol: 'http:', host: '127.0.0.1:5001' },
    addEventListener() {},
  };
  sandbox.window = sandbox;
  const context = vm.createContext(sandbox);
  vm.runInContext('const INITIAL_BLUEPRINT = {};\n' + source('page_data.js') + source('page_render.js'), context);
  return context;
}

test('esc leaves no markup and shows nothing for a missing value', () => {
  const page = loadPage();
  const cases = [
    [undefined, ''],
    [null, ''],
    [0, '0'],
    [false, 'false'],
    ['<img src=x onerror="a()">', '&lt;img src=x onerror=&quot;a()&quot;&gt;'],
    ['&amp;', '&amp;amp;'],
  ];
  for (const [input, want] of cases) assert.equal(page.esc(input), want, JSON.stringify(input));
});

// The AppAPI script with its holes filled as the program fills them, on a
// page at `href`; the bridge's answers come from `answer`.
function loadAppApi({ href, appId = 'tool one', port = 4317, ipc = null, answer = () => ({ ok: true, body: {} }) }) {
  const url = new URL(href);
  const requests = [];
  const sockets = [];
  const sandbox = {
    location: { protocol: url.protocol, host: url.host, search: url.search },
    URLSearchParams,
    console: { error() {}, warn() {} },
    fetch: async (to, init) => {
      requests.push({ url: to, method: init.method, headers: { ...init.headers }, body: init.body ?? null });
      const { ok, status = 200, body } = answer(to, init);
      return { ok, status, json: async () => body };
    },
    WebSocket: function WebSocket(to) {
      const socket = { url: to, on: {}, addEventListener: (type, fn) => { socket.on[type] = fn; } };
      sockets.push(socket);
      return socket;
    },
  };
  sandbox.window = sandbox;
  if (ipc) sandbox.__QUORVEL__ = ipc;
  const script = source('app_api.js')
    .replaceAll('__APP_ID__', JSON.stringify(appId))
    .replaceAll('__BRIDGE_PORT__', String(port));
  vm.runInContext(script, vm.createContext(sandbox));
  return { api: sandbox.AppAPI, requests, sockets };
}

test('a page decides where it reaches the bridge from where it was opened', async () => {
  const cases = [
    {
      why: 'a page opened from a file: the bridge on the port it was made for, no token',
      href: 'file:///home/me/tool.html',
      data: 'http://127.0.0.1:4317/api/apps/tool%20one/data',
      socket: 'ws://127.0.0.1:4317/ws',
      token: undefined,
    },
    {
      why: 'a tool window: the bridge that served the page, no token',
      href: 'http://127.0.0.1:5001/api/apps/tool%20one/html',
      data: 'http://127.0.0.1:5001/api/apps/tool%20one/data',
      socket: 'ws://127.0.0.1:5001/ws',
      token: undefined,
    },
    {
      why: 'a page the bridge serves: its own origin and its own token, on every request',
      href: 'http://127.0.0.1:5001/t/tool?token=k%26y',
      data: 'http://127.0.0.1:5001/api/apps/tool%20one/data',
      socket: 'ws://127.0.0.1:5001/ws?tool=tool%20one&token=k%26y',
      token: 'k&y',
    },
    {
      why: 'a page behind https keeps its live feed encrypted',
      href: 'https://share.example:8443/t/tool?token=abc',
      data: 'https://share.example:8443/api/apps/tool%20one/data',
      socket: 'wss://share.example:8443/ws?tool=tool%20one&token=abc',
      token: 'abc',
    },
  ];
  for (const c of cases) {
    const { api, requests, sockets } = loadAppApi({ href: c.href });
    assert.deepEqual(sockets.map((s) => s.url), [c.socket], c.why);
    await api.loadData();
    assert.equal(requests.length, 1, c.why);
    assert.equal(requests[0].url, c.data, c.why);
    assert.equal(requests[0].method, 'GET', c.why);
    assert.equal(requests[0].body, null, c.why);
    assert.equal(requests[0].headers['X-Quorvel-Token'], c.token, c.why);
  }
});

test('saves and drops go to their routes and tell the listeners what the bridge kept', async () => {
  const answers = { '/data': { ok: true, body: { kept: 1 } }, '/ingest': { ok: false, status: 413, body: null } };
  const { api, requests } = loadAppApi({
    href: 'http://127.0.0.1:5001/t/tool?token=abc',
    answer: (to) => answers[to.slice(to.lastIndexOf('/'))],
  });
  const seen = [];
  api.onStateUpdated((state) => seen.push(plain(state)));
  api.onStateUpdated(() => { throw new Error('one bad listener'); });
  api.onStateUpdated('not a function');

  assert.deepEqual(plain(await api.saveData({ n: 1 })), { kept: 1 });
  await assert.rejects(api.ingestDrop('a.csv', 'x,y'), /HTTP 413/);

  assert.deepEqual(requests.map((r) => [r.method, r.url.replace('http://127.0.0.1:5001/api/apps/tool%20one', '')]),
    [['POST', '/data'], ['POST', '/ingest']]);
  assert.deepEqual(JSON.parse(requests[0].body), { appId: 'tool one', data: { n: 1 } });
  assert.deepEqual(JSON.parse(requests[1].body), { appId: 'tool one', filename: 'a.csv', content: 'x,y' });
  assert.ok(requests.every((r) => r.headers['X-Quorvel-Token'] === 'abc' && r.headers['Content-Type'] === 'application/json'));
  assert.deepEqual(seen, [{ kept: 1 }], 'a refused drop tells nobody');
});

test('the live feed passes on only this tool\'s new state', () => {
  const { api, sockets } = loadAppApi({ href: 'file:///home/me/tool.html', appId: 'a1' });
  const seen = [];
  api.onStateUpdated((state) => seen.push(plain(state)));
  const send = (data) => sockets[0].on.message({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  send('{ not json');
  send({ event_type: 'MiniAppStateMutated', payload: { app_id: 'a2', updated_state: { other: true } } });
  send({ event_type: 'SomethingElse', payload: { app_id: 'a1', updated_state: { wrong: true } } });
  send({ event_type: 'MiniAppStateMutated' });
  send({ event_type: 'MiniAppStateMutated', payload: { app_id: 'a1', updated_state: { mine: true } } });
  assert.deepEqual(seen, [{ mine: true }]);
});

test('inside the desktop window the commands go through its IPC', async () => {
  const calls = [];
  const ipc = { invoke: async (command, args) => { calls.push([command, plain(args)]); return { via: 'ipc' }; } };
  const { api, requests } = loadAppApi({ href: 'http://127.0.0.1:5001/api/apps/a1/html', appId: 'a1', ipc });
  assert.deepEqual(plain(await api.loadData()), { via: 'ipc' });
  await api.saveData({ n: 2 });
  await api.ingestDrop('b.txt', 'text');
  assert.deepEqual(calls, [
    ['load_mini_app_data', { appId: 'a1' }],
    ['save_mini_app_data', { appId: 'a1', data: { n: 2 } }],
    ['ingest_into_mini_app', { appId: 'a1', filename: 'b.txt', content: 'text' }],
  ]);
  assert.equal(requests.length, 0);
});

// Events come in the order the saves were written; a page's own answer
// comes on another road. An event written before the page's own save must
// not take the page back to the data before it.
test('the live feed skips what is older than the page\'s own save', async () => {
  const { api, sockets } = loadAppApi({
    href: 'http://127.0.0.1:5001/t/tool?token=abc',
    appId: 'a1',
    answer: () => ({ ok: true, body: { __revision: 'r-mine', rows: ['x', 'mine'] } }),
  });
  const seen = [];
  api.onStateUpdated((state) => seen.push(plain(state).__revision));
  const send = (state) => sockets[0].on.message({
    data: JSON.stringify({ event_type: 'MiniAppStateMutated', payload: { app_id: 'a1', updated_state: state } }),
  });
  await api.saveData({ __revision: 'r0', rows: ['mine'] });
  send({ __revision: 'r-other', rows: ['x'] });         // written before the page's save
  send({ __revision: 'r-mine', rows: ['x', 'mine'] });  // the page's own: nothing new
  send({ __revision: 'r-later', rows: ['x', 'mine', 'y'] });
  assert.deepEqual(seen, ['r-mine', 'r-later']);

  // The save's own event may come before its answer: it waits for it.
  let answered;
  const early = loadAppApi({
    href: 'http://127.0.0.1:5001/t/tool?token=abc',
    appId: 'a1',
    answer: () => ({ ok: true, body: { __revision: 'r-mine', rows: ['mine'] } }),
  });
  const heard = [];
  early.api.onStateUpdated((state) => heard.push(plain(state).__revision));
  const held = new Promise((resolve) => { answered = resolve; });
  early.api.saveData({ __revision: 'r0', rows: ['mine'] }).then(() => answered());
  early.sockets[0].on.message({
    data: JSON.stringify({ event_type: 'MiniAppStateMutated', payload: { app_id: 'a1', updated_state: { __revision: 'r-mine', rows: ['mine'] } } }),
  });
  await held;
  assert.deepEqual(heard, ['r-mine']);
});

test('a refused save hands the listeners the data as it is now and rejects with the store\'s words', async () => {
  const current = { __revision: 'r2', tags: ['elsewhere'] };
  const words = 'Not saved: this tool\'s data was changed elsewhere after this copy of it was read.';
  const { api } = loadAppApi({
    href: 'http://127.0.0.1:5001/t/tool?token=abc',
    answer: () => ({ ok: false, status: 409, body: { data: current, error: words } }),
  });
  const seen = [];
  api.onStateUpdated((state) => seen.push(plain(state)));
  await assert.rejects(api.saveData({ __revision: 'r1', tags: ['here'] }), (err) => err.refused && err.message === words);
  assert.deepEqual(seen, [current]);

  // Inside the desktop window the refusal is the command's text; the data
  // is read again, and the route is not tried.
  const calls = [];
  const ipc = {
    invoke: async (command) => {
      calls.push(command);
      if (command === 'save_mini_app_data') throw words;
      return current;
    },
  };
  const inside = loadAppApi({ href: 'http://127.0.0.1:5001/api/apps/a1/html', appId: 'a1', ipc });
  const told = [];
  inside.api.onStateUpdated((state) => told.push(plain(state)));
  await assert.rejects(inside.api.saveData({ tags: ['here'] }), (err) => err.refused);
  assert.deepEqual(calls, ['save_mini_app_data', 'load_mini_app_data']);
  assert.deepEqual(told, [current]);
  assert.equal(inside.requests.length, 0);
});
