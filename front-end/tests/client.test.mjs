import test from 'node:test';
import assert from 'node:assert/strict';
import {
  chooseDevBridge, createCommandClient, DEV_BRIDGE_KEY, ipcUnavailableText, isIpcUnavailable, TOOL_WINDOW_FAILURE,
} from '../src/client/commands.js';
import { devBridgeRequest, keepAliveFor, pageGoing } from '../src/client/dev_bridge.js';
import { askEarly, EARLY_READS_KEY } from '../src/client/early_reads.js';
import { eventStreamAddress, openEventStream, readEventMessage, toolStreamAddress } from '../src/client/events.js';

function memoryStore(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    removeItem: (k) => items.delete(k),
  };
}

// A fetch that records calls and answers from `routes` ("METHOD url" ->
// {status, json} | {status, text, type}); anything else fails as a network
// error would.
function fakeFetch(routes = {}) {
  const calls = [];
  const fetch = async (url, init = {}) => {
    const method = init.method || 'GET';
    calls.push({ method, url, body: init.body ? JSON.parse(init.body) : undefined, headers: init.headers });
    const answer = routes[`${method} ${url}`];
    if (!answer) throw new TypeError('Failed to fetch');
    const text = 'json' in answer ? JSON.stringify(answer.json) : answer.text;
    const type = 'json' in answer ? 'application/json' : (answer.type || 'text/plain');
    const status = answer.status ?? 200;
    return {
      ok: status >= 200 && status < 300,
      status,
      headers: { get: (name) => (name.toLowerCase() === 'content-type' ? type : null) },
      json: async () => JSON.parse(text),
    };
  };
  fetch.calls = calls;
  return fetch;
}

test('choosing the development bridge', () => {
  const cases = [
    // [name, search, stored before, result, stored after]
    ['digits name a loopback port', '?bridge=5173', null, 'http://127.0.0.1:5173', 'http://127.0.0.1:5173'],
    ['a loopback address loses its trailing slashes', '?bridge=http://localhost:8080//', null, 'http://localhost:8080', 'http://localhost:8080'],
    ['any other host removes a stored bridge', '?bridge=http://evil.example:5173', 'http://127.0.0.1:1', '', null],
    ['https is not a development bridge', '?bridge=https://127.0.0.1:5173', null, '', null],
    ['a path is not a bridge', '?bridge=http://127.0.0.1:5173/x', null, '', null],
    ['without the key the stored one stays', '?theme=dark', 'http://127.0.0.1:4000', 'http://127.0.0.1:4000', 'http://127.0.0.1:4000'],
    ['nothing stored, nothing asked', '', null, '', null],
  ];
  for (const [name, search, stored, want, after] of cases) {
    const session = memoryStore(stored ? { [DEV_BRIDGE_KEY]: stored } : {});
    // What the address says is stored once the page is idle: here, at once.
    assert.equal(chooseDevBridge(search, session, (keep) => keep()), want, name);
    assert.equal(session.getItem(DEV_BRIDGE_KEY), after, name);
  }
  // A storage the page may not use keeps nothing: an address that names the
  // bridge still reaches it, a kept one cannot be read.
  const broken = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); }, removeItem() { throw new Error('denied'); } };
  assert.equal(chooseDevBridge('?bridge=5173', broken, (keep) => keep()), 'http://127.0.0.1:5173');
  assert.equal(chooseDevBridge('?theme=dark', broken), '');
});

test('a bridge named by the address is chosen without reading the session, which learns it later', () => {
  const used = [];
  const session = {
    getItem: (k) => { used.push(`get ${k}`); return 'http://127.0.0.1:4000'; },
    setItem: (k, v) => used.push(`set ${k} ${v}`),
    removeItem: (k) => used.push(`remove ${k}`),
  };
  const later = [];
  assert.equal(chooseDevBridge('?bridge=5173', session, (keep) => later.push(keep)), 'http://127.0.0.1:5173');
  assert.equal(chooseDevBridge('?bridge=https://127.0.0.1:5173', session, (keep) => later.push(keep)), '');
  assert.deepEqual(used, []);
  for (const keep of later) keep();
  assert.deepEqual(used, [`set ${DEV_BRIDGE_KEY} http://127.0.0.1:5173`, `remove ${DEV_BRIDGE_KEY}`]);
  // Without the key the session is what says it.
  assert.equal(chooseDevBridge('', session, () => assert.fail('nothing to keep')), 'http://127.0.0.1:4000');
});

test('inside the desktop window commands go over the IPC with camelCase keys', async () => {
  const sent = [];
  const ipc = {
    invoke: async (command, args) => {
      sent.push([command, args]);
      if (command === 'load_app_blueprint') throw 'Not found: app-x';
      return { ok: command };
    },
  };
  const client = createCommandClient({ ipc, origin: 'quorvel://localhost', fetch: fakeFetch() });
  assert.deepEqual(await client.saveMiniAppData('app-1', { a: [] }), { ok: 'save_mini_app_data' });
  await client.enqueueOutboxItem('app-1', 'TextNote', 'hi', true);
  await client.pageAlive(false);
  await client.modelSetupState();
  await assert.rejects(client.loadAppBlueprint('app-x'), { message: 'Not found: app-x' });
  assert.deepEqual(sent, [
    ['save_mini_app_data', { appId: 'app-1', data: { a: [] } }],
    ['enqueue_outbox_item', { targetAppId: 'app-1', mediaType: 'TextNote', payload: 'hi', autoFlush: true }],
    ['page_alive', { hidden: false }],
    ['model_setup_state', {}],
    ['load_app_blueprint', { appId: 'app-x' }],
  ]);
  // The viewer's own command is not sent from the main window.
  assert.equal(await client.setToolWindowIcon('app-1', 'AAAA'), null);
  assert.equal(sent.length, 5);
});

test('in the desktop window and through a development bridge a missing command fails, answered by no preview', async () => {
  const missing = (command) => `command ${command} not found`;
  const ipc = { invoke: async (command) => { throw missing(command); } };
  const dev = {};
  for (const command of ['set_connection_sign_in', 'list_connectors', 'tool_use_service', 'load_mini_app_data', 'create_mini_app']) {
    dev[`POST http://127.0.0.1:5173/invoke/${command}`] = { status: 500, json: { error: missing(command) } };
  }
  const cases = [
    ['desktop window', (fetch) => createCommandClient({ ipc, origin: 'quorvel://localhost', fetch })],
    ['development bridge', (fetch) => createCommandClient({ origin: 'http://127.0.0.1:5173', search: '?bridge=5173', session: memoryStore(), fetch })],
  ];
  for (const [where, make] of cases) {
    const fetch = fakeFetch(dev);
    const client = make(fetch);
    const calls = [
      // A typed secret is not reported kept; connections are not invented.
      ['set_connection_sign_in', () => client.setConnectionSignIn('web.weather', 'sk-secret', true)],
      ['list_connectors', () => client.listConnectors()],
      // A service is not asked for through the bridge's routes without the token.
      ['tool_use_service', () => client.toolUseService('web.weather', {})],
      ['load_mini_app_data', () => client.loadMiniAppData('app-1')],
      ['create_mini_app', () => client.createMiniApp('A', '', 'Project')],
    ];
    for (const [command, run] of calls) await assert.rejects(run(), { message: missing(command) }, `${where}: ${command}`);
    assert.ok(fetch.calls.every((c) => c.url.includes('/invoke/')), `${where}: ${fetch.calls.map((c) => c.url)}`);
    assert.equal(client.preview.blueprints.size + client.preview.data.size, 0, where);
  }
});

test('a development bridge takes every command as a POST', async () => {
  const fetch = fakeFetch({
    'POST http://127.0.0.1:5173/invoke/list_mini_apps': { json: [{ app_id: 'a' }] },
    'POST http://127.0.0.1:5173/invoke/archive_and_destroy_mini_app': { status: 500, json: { error: 'Not found: a' } },
    'POST http://127.0.0.1:5173/invoke/stop_tool_build': { status: 502, text: '<html>bad gateway</html>', type: 'text/html' },
  });
  const client = createCommandClient({ origin: 'http://127.0.0.1:5173', search: '?bridge=5173', session: memoryStore(), fetch });
  assert.deepEqual(await client.listMiniApps(), [{ app_id: 'a' }]);
  await assert.rejects(client.archiveAndDestroyMiniApp('a'), { message: 'Not found: a' });
  await assert.rejects(client.stopToolBuild(), { message: 'Command failed: stop_tool_build' });
  assert.deepEqual(fetch.calls[1].body, { appId: 'a' });
  assert.equal(fetch.calls[1].headers['Content-Type'], 'application/json');
  // The model set-up is the program's, so that Settings says which readers
  // are here; the set-up sheet belongs to the desktop window alone.
  const setup = { applies: true, fetches: true, files: [{ key: 'primary_llm' }], picture_program_here: true, folder: '/m' };
  const bridged = createCommandClient({
    origin: 'http://127.0.0.1:5173', search: '?bridge=5173', session: memoryStore(),
    fetch: fakeFetch({ 'POST http://127.0.0.1:5173/invoke/model_setup_state': { json: setup } }),
  });
  assert.deepEqual(await bridged.modelSetupState(), { ...setup, applies: false, fetches: false });
});

// A request made as the page is hidden or left (a cell's text saved as the
// page closes) is kept alive past the page, within the 64 KiB the browser
// allows all such requests; any other request is an ordinary one.
test('a request made as the page goes outlives it when its body may', () => {
  const small = { appId: 'a', data: { rows: [{ id: 'r1', note: 'typed' }] } };
  const big = { appId: 'a', data: { note: 'x'.repeat(70 * 1024) } };
  assert.equal(devBridgeRequest('http://127.0.0.1:1', 'save_mini_app_data', small, true)[1].keepalive, true);
  assert.equal(devBridgeRequest('http://127.0.0.1:1', 'save_mini_app_data', small, false)[1].keepalive, undefined);
  assert.equal(devBridgeRequest('http://127.0.0.1:1', 'save_mini_app_data', big, true)[1].keepalive, undefined);
  // Counted in bytes, not in characters.
  assert.equal(keepAliveFor(JSON.stringify({ note: '\u00e9'.repeat(40 * 1024) }), true), false);
  assert.equal(pageGoing({ visibilityState: 'hidden' }), true);
  assert.equal(pageGoing({ visibilityState: 'visible' }), false);
});

test('reads asked for together reach a development bridge as one request, each answered in its turn', async () => {
  const batches = [];
  const fetch = async (url, init = {}) => {
    const body = JSON.parse(init.body);
    if (url === 'http://127.0.0.1:5173/invoke') {
      batches.push(body.map((c) => c.command));
      const answers = body.map(({ command, args }) => (args.appId === 'gone'
        ? { error: `There is no tool ${args.appId} on this computer.` }
        : { value: { command, appId: args.appId } }));
      return { ok: true, status: 200, json: async () => answers };
    }
    const command = url.split('/').pop();
    batches.push([`alone: ${command}`]);
    return { ok: true, status: 200, json: async () => ({ command, alone: true }) };
  };
  const client = createCommandClient({ origin: 'http://127.0.0.1:5173', search: '?bridge=5173', session: memoryStore(), fetch });
  const asked = await Promise.allSettled([
    client.loadAppBlueprint('a'), client.toolAppState('a'), client.loadMiniAppData('gone'), client.listMiniApps(),
  ]);
  assert.deepEqual(asked.map((a) => (a.status === 'fulfilled' ? a.value : a.reason.message)), [
    { command: 'load_app_blueprint', appId: 'a' },
    { command: 'tool_app_state', appId: 'a' },
    "There is no tool gone on this computer.",
    { command: 'list_mini_apps', alone: true },
  ]);
  assert.deepEqual(batches, [['alone: list_mini_apps'], ['load_app_blueprint', 'tool_app_state', 'load_mini_app_data']]);
  // One read alone goes as itself, so its own answer shape is kept.
  assert.deepEqual(await client.loadAppBlueprint('b'), { command: 'load_app_blueprint', alone: true });
  // A batch that does not answer fails each of its reads.
  const down = createCommandClient({
    origin: 'http://127.0.0.1:5173', search: '?bridge=5173', session: memoryStore(),
    fetch: async () => { throw new TypeError('Failed to fetch'); },
  });
  const failed = await Promise.allSettled([down.loadAppBlueprint('a'), down.loadMiniAppData('a')]);
  assert.deepEqual(failed.map((f) => f.reason?.message), ['Command failed: load_app_blueprint', 'Command failed: load_mini_app_data']);
});

// A window as the start-up script sees it: its address, its IPC or its
// session and fetch.
function fakeWindow({ search = '', ipc = null, session = memoryStore(), fetch = fakeFetch() } = {}) {
  return { location: { search }, __QUORVEL_IPC__: ipc, sessionStorage: session, fetch };
}

test('the start-up script asks for what the first screen waits for, the way the page will ask', async () => {
  const asked = [];
  const ipc = { invoke: async (command, args) => { asked.push([command, args]); return { command }; } };
  const list = 'POST http://127.0.0.1:5173/invoke/list_mini_apps';
  const damaged = 'POST http://127.0.0.1:5173/invoke/list_damaged_tools';
  const cases = [
    // [name, window, commands asked, where]
    ['the Tools page over the IPC', { ipc }, ['model_setup_state', 'list_mini_apps', 'list_damaged_tools'], 'ipc'],
    ['a tool opened over the IPC', { ipc, search: '?view=open-tool&tool=a' }, ['model_setup_state', 'list_mini_apps', 'list_damaged_tools'], 'ipc'],
    ['another page over the IPC: the model sheet only', { ipc, search: '?view=tasks' }, ['model_setup_state'], 'ipc'],
    ['a tool window asks nothing', { ipc, search: '?toolwindow=a' }, [], ''],
    ['the Tools page through a development bridge', { search: '?bridge=5173' }, ['list_mini_apps', 'list_damaged_tools'], 'http://127.0.0.1:5173'],
    ['a bridge kept from an earlier address', { session: memoryStore({ [DEV_BRIDGE_KEY]: 'http://127.0.0.1:5173' }) },
      ['list_mini_apps', 'list_damaged_tools'], 'http://127.0.0.1:5173'],
    ['another page through the bridge asks nothing', { search: '?bridge=5173&view=settings' }, [], ''],
    ['a bridge that is not on this computer is not asked', { search: '?bridge=http://evil.example:5173' }, [], ''],
    ['a plain browser asks nothing', {}, [], ''],
  ];
  for (const [name, setup, commands, via] of cases) {
    asked.length = 0;
    const fetch = fakeFetch({ [list]: { json: [{ app_id: 'a' }] }, [damaged]: { json: [] } });
    const win = fakeWindow({ ...setup, fetch });
    askEarly(win, () => 1000);
    const reads = win[EARLY_READS_KEY] || {};
    assert.deepEqual(Object.keys(reads), commands, name);
    assert.ok(Object.values(reads).every((r) => r.via === via && r.at === 1000), name);
    const sent = via === 'ipc' ? asked.map(([command, args]) => [command, args])
      : fetch.calls.map((c) => [c.url.split('/').pop(), c.body]);
    assert.deepEqual(sent, commands.map((command) => [command, {}]), name);
  }
});

test('the start-up script asks the bridge the address names without using the tab\'s storage', () => {
  const used = [];
  const session = new Proxy({}, { get: (_, name) => () => used.push(String(name)) });
  const fetch = fakeFetch({ 'POST http://127.0.0.1:5173/invoke/list_mini_apps': { json: [] }, 'POST http://127.0.0.1:5173/invoke/list_damaged_tools': { json: [] } });
  const win = fakeWindow({ search: '?bridge=5173', session, fetch });
  askEarly(win, () => 1000);
  assert.deepEqual(Object.values(win[EARLY_READS_KEY]).map((r) => r.via), ['http://127.0.0.1:5173', 'http://127.0.0.1:5173']);
  assert.deepEqual(used, []);
});

test('an early answer is taken once, by a client that asks the same way, while it is fresh', async () => {
  const bridge = 'http://127.0.0.1:5173';
  const early = (via, at, answer) => ({ via, at, answer });
  const cases = [
    // [name, reads, way the client asks, the answers of two asks, fetches]
    ['the first ask takes it, the next asks the bridge', { list_mini_apps: early(bridge, 0, Promise.resolve(['early'])) },
      'bridge', [['early'], ['asked']], 1],
    ['an answer asked of another bridge is not taken', { list_mini_apps: early('http://127.0.0.1:6000', 0, Promise.resolve(['early'])) },
      'bridge', [['asked'], ['asked']], 2],
    ['an answer over three seconds old is asked again', { list_mini_apps: early(bridge, -3001, Promise.resolve(['early'])) },
      'bridge', [['asked'], ['asked']], 2],
    ['an answer of the IPC is not the bridge\'s', { list_mini_apps: early('ipc', 0, Promise.resolve(['early'])) },
      'bridge', [['asked'], ['asked']], 2],
    ['over the IPC', { list_mini_apps: early('ipc', 0, Promise.resolve(['early'])) }, 'ipc', [['early'], ['asked']], 0],
  ];
  for (const [name, reads, way, answers, fetches] of cases) {
    const fetch = fakeFetch({ [`POST ${bridge}/invoke/list_mini_apps`]: { json: ['asked'] } });
    const ipc = way === 'ipc' ? { invoke: async () => ['asked'] } : null;
    const client = way === 'ipc'
      ? createCommandClient({ ipc, origin: 'quorvel://localhost', fetch, earlyReads: reads, now: () => 0 })
      : createCommandClient({ origin: bridge, search: '?bridge=5173', session: memoryStore(), fetch, earlyReads: reads, now: () => 0 });
    assert.deepEqual([await client.listMiniApps(), await client.listMiniApps()], answers, name);
    assert.equal(fetch.calls.length, fetches, name);
  }
  // A refusal asked early is the page's to see, as the IPC's own refusals
  // are; the model sheet's state is taken from the IPC's early answer too.
  const refused = Promise.reject('The tools folder cannot be read.');
  refused.catch(() => {});
  const client = createCommandClient({
    ipc: { invoke: async () => { throw new Error('must not be asked'); } },
    origin: 'quorvel://localhost',
    now: () => 0,
    earlyReads: {
      list_mini_apps: early('ipc', 0, refused),
      model_setup_state: early('ipc', 0, Promise.resolve({ applies: true })),
    },
  });
  await assert.rejects(client.listMiniApps(), { message: 'The tools folder cannot be read.' });
  assert.deepEqual(await client.modelSetupState(), { applies: true });
});

test('in a plain browser: the bridge routes of the origin, then previews, then the IPC failure', async () => {
  const fetch = fakeFetch({
    'GET http://127.0.0.1:9000/api/apps/app-1/data': { json: { expenses: [{ id: 'r' }] } },
    'GET http://127.0.0.1:9000/api/apps': { text: '<!doctype html>', type: 'text/html' },
  });
  const client = createCommandClient({ origin: 'http://127.0.0.1:9000', fetch });
  // An answer that is not JSON falls through to the preview list.
  const listed = await client.listMiniApps();
  assert.deepEqual(listed.map((t) => t.app_id), ['app-renovation-tracker', 'app-weekend-itinerary']);
  assert.deepEqual(await client.loadMiniAppData('app-1'), { expenses: [{ id: 'r' }] });
  // Tiles keep their titles: their figures are the program's to work out.
  const tiles = await client.loadToolTiles(['app-1', 'app-2']);
  assert.deepEqual(tiles.map((t) => [t.app_id, typeof t.blueprint_problem, typeof t.data_problem]),
    [['app-1', 'string', 'string'], ['app-2', 'string', 'string']]);
  await assert.rejects(client.createProgramBlueprint('plan my week'), (err) => {
    assert.equal(err.message, ipcUnavailableText('create_program_blueprint'));
    assert.ok(isIpcUnavailable(err));
    assert.match(err.message, /create_program_blueprint/);
    return true;
  });
  // A tool made in the preview is listed first and keeps its data.
  const made = await client.createMiniApp('', '', 'Project');
  assert.equal(made.title, 'Untitled tool');
  assert.equal(made.description, 'Blank visual workspace');
  assert.equal((await client.listMiniApps())[0].app_id, made.app_id);
  assert.deepEqual(await client.loadMiniAppData(made.app_id), { expenses: [], activities: [] });
  await client.saveMiniAppData(made.app_id, { expenses: [{ id: 'x' }] });
  assert.deepEqual(await client.loadMiniAppData(made.app_id), { expenses: [{ id: 'x' }] });
  // Texts of what only the app does.
  const texts = [
    [() => client.addLibraryFile('a.json', '{}'), 'Files are added to the library in the Quorvel app.'],
    [() => client.accountSignIn('a@b.c', '123456'), 'Signing in is done in the Quorvel app.'],
    [() => client.catalogueSend('/x', {}), 'Packs are sent from the Quorvel app.'],
    [() => client.setToolShared('a', true), 'Sharing needs the desktop program.'],
    [() => client.beginConnectionPageSignIn('c'), 'Signing in needs the desktop program.'],
    [() => client.setStartAtSignIn(true), 'This can only be switched in the desktop program.'],
  ];
  for (const [run, text] of texts) await assert.rejects(run(), { message: text });
  assert.deepEqual(await client.modelSetupState(), { applies: false, fetches: false, files: [], program_here: true, packaged: false, folder: '' });
  assert.equal(await client.getStartAtSignIn(), false);
  assert.equal(await client.crashFolder(), false);
});

test('a companion answer with a server address moves every later fall-back there', async () => {
  const fetch = fakeFetch({ 'GET http://127.0.0.1:4180/api/outbox': { json: [{ id: 'outbox-1' }] } });
  const ipcLess = createCommandClient({ origin: 'http://192.168.1.5:4180', fetch });
  const info = await ipcLess.getCompanionInfo();
  assert.equal(info.server_url, 'http://192.168.1.5:4180');
  const bridged = createCommandClient({
    origin: 'http://127.0.0.1:1', search: '?bridge=7000', session: memoryStore(),
    fetch: fakeFetch({ 'POST http://127.0.0.1:7000/invoke/get_companion_info': { json: { server_url: 'http://127.0.0.1:4180', pairing_token: 't' } } }),
  });
  await bridged.getCompanionInfo();
  assert.equal(bridged.baseAddress, 'http://127.0.0.1:4180');
  const plain = createCommandClient({ origin: 'http://127.0.0.1:1', fetch });
  plain.preview.companionInfo = () => ({ server_url: 'http://127.0.0.1:4180' });
  await plain.getCompanionInfo();
  assert.deepEqual(await plain.listOutboxItems(), [{ id: 'outbox-1' }]);
});

test('in a tool window only the HTTP routes are used', async () => {
  const fetch = fakeFetch({
    'GET http://127.0.0.1:4180/api/apps/app-1/blueprint': { json: { app_id: 'app-1', widgets: [] } },
    'POST http://127.0.0.1:4180/api/apps/app-1/data': { status: 500, json: { error: 'disk' } },
    'POST http://127.0.0.1:4180/api/service/use': { status: 502, json: { error: 'Connector error (web.weather): down' } },
    'POST http://127.0.0.1:4180/api/service/open': { json: null },
    'POST http://127.0.0.1:4180/api/model/small-job': { status: 500, json: {} },
  });
  const ipc = { invoke: async () => { throw new Error('must not be used'); } };
  const client = createCommandClient({ ipc, origin: 'quorvel://localhost', fetch });
  client.setToolWindowBase('http://127.0.0.1:4180');
  await assert.rejects(client.makeToolApp({}), { message: TOOL_WINDOW_FAILURE });
  // What the preview alone would answer is not answered here.
  for (const run of [() => client.listConnectors(), () => client.toolShareInfo('app-1'), () => client.createMiniApp('A', '', 'Project')]) {
    await assert.rejects(run(), { message: TOOL_WINDOW_FAILURE });
  }
  // A blueprint asked for before it was read gives no sample in its place.
  await assert.rejects(client.setAppBlueprintMode('app-1', 'Committed'), { message: TOOL_WINDOW_FAILURE });
  assert.deepEqual(await client.loadAppBlueprint('app-1'), { app_id: 'app-1', widgets: [] });
  assert.deepEqual(await client.setAppBlueprintMode('app-1', 'Committed'), { app_id: 'app-1', widgets: [] });
  // The blueprint is kept in the page: nothing is sent, and the mode answers it.
  const blueprint = { app_id: 'app-1', widgets: [{ id: 'w' }] };
  assert.equal(await client.saveAppBlueprint('app-1', blueprint), blueprint);
  assert.equal(await client.setAppBlueprintMode('app-1', 'Draft'), blueprint);
  // A failed data save fails with the bridge's reason; a read that does
  // not answer fails too, never with sample data.
  await assert.rejects(client.saveMiniAppData('app-1', { a: 1 }), { message: 'disk' });
  await assert.rejects(client.loadMiniAppData('app-2'), { message: 'Quorvel could not be reached.' });
  await assert.rejects(client.loadAppBlueprint('app-2'), { message: 'Quorvel could not be reached.' });
  await assert.rejects(client.listMiniApps(), { message: 'Quorvel could not be reached.' });
  await assert.rejects(client.toolUseService('web.weather', {}), { message: 'Connector error (web.weather): down' });
  await assert.rejects(client.toolSmallJob({ job: 'x' }), { message: 'The model could not do that.' });
  assert.equal(await client.openOutside('https://example.org'), null);
  assert.equal(await client.modelSetupState().then((s) => s.applies), false);
  const sentPaths = fetch.calls.map((c) => `${c.method} ${c.url.replace('http://127.0.0.1:4180', '')}`);
  assert.deepEqual(sentPaths, ['GET /api/apps/app-1/blueprint', 'POST /api/apps/app-1/data', 'GET /api/apps/app-2/data',
    'GET /api/apps/app-2/blueprint', 'GET /api/apps', 'POST /api/service/use', 'POST /api/model/small-job', 'POST /api/service/open']);
});

test('a tool window\'s failed read tells an app that did not answer from one that refused, and how', async () => {
  const base = 'http://127.0.0.1:4180/api/apps/app-1/data';
  const cases = [
    // [name, answer (none: nothing answers), message, status, unreachable]
    ['nothing answers', null, 'Quorvel could not be reached.', undefined, true],
    ['a refusal in words', { status: 422, json: { error: 'This tool\'s data file (data.json) cannot be read: bad.' } },
      'This tool\'s data file (data.json) cannot be read: bad.', 422, undefined],
    ['a tool that is missing', { status: 404, json: { error: 'Not found: app-1' } }, 'Not found: app-1', 404, undefined],
    ['a refusal without words', { status: 500, text: 'oops' }, 'Quorvel answered with an error (500).', 500, undefined],
    ['an answer that is not JSON', { status: 200, text: '<html>' }, 'Quorvel gave an answer that could not be read.', 200, undefined],
  ];
  for (const [name, answer, message, status, unreachable] of cases) {
    const client = createCommandClient({ origin: 'quorvel://localhost', fetch: fakeFetch(answer ? { [`GET ${base}`]: answer } : {}) });
    client.setToolWindowBase('http://127.0.0.1:4180');
    const err = await client.loadMiniAppData('app-1').then(() => null, (e) => e);
    assert.ok(err, name);
    assert.deepEqual([err.message, err.status, err.unreachable], [message, status, unreachable], name);
  }
});

test('a tool window sends the token it was given with every bridge call, and only then', async () => {
  const routes = {
    'GET http://127.0.0.1:4180/api/apps': { json: [] },
    'POST http://127.0.0.1:4180/api/apps/app-1/data': { json: { a: 1 } },
    'POST http://127.0.0.1:4180/api/service/list': { json: [] },
  };
  const cases = [
    { token: 'secret-1', sent: 'secret-1', referrer: 'no-referrer' },
    { token: '', sent: undefined, referrer: undefined },
    { token: undefined, sent: undefined, referrer: undefined },
  ];
  for (const { token, sent, referrer } of cases) {
    const fetch = fakeFetch(routes);
    const seen = [];
    const recording = async (url, init = {}) => {
      seen.push(init);
      return fetch(url, init);
    };
    const client = createCommandClient({ origin: 'quorvel://localhost', fetch: recording });
    client.setToolWindowBase('http://127.0.0.1:4180', token);
    await client.listMiniApps();
    await client.saveMiniAppData('app-1', { a: 1 });
    await client.invoke('tool_use_service', { connectorId: 'x', settings: {} }).catch(() => {});
    assert.equal(seen.length, 3);
    for (const init of seen) {
      assert.equal(init.headers?.['x-quorvel-token'], sent, JSON.stringify({ token, init }));
      assert.equal(init.referrerPolicy, referrer);
    }
    // A POST keeps its content type beside the token.
    assert.equal(seen[1].headers['Content-Type'], 'application/json');
  }
  // Leaving tool-window mode drops the token.
  const fetch = fakeFetch(routes);
  const client = createCommandClient({ origin: 'http://127.0.0.1:4180', fetch });
  client.setToolWindowBase('http://127.0.0.1:4180', 'secret-1');
  client.setToolWindowBase('');
  await client.listMiniApps();
  assert.equal(fetch.calls.at(-1).headers?.['x-quorvel-token'], undefined);
});

test('a save the bridge refused fails with the data as it is now, in a tool window and in the preview alike', async () => {
  const current = { rows: [{ id: 'a' }], __revision: '00ff00ff00ff00ff' };
  for (const toolWindow of [true, false]) {
    const fetch = fakeFetch({
      'POST http://127.0.0.1:4180/api/apps/app-1/data': { status: 409, json: { data: current, error: 'Not saved: changed elsewhere.' } },
    });
    const client = createCommandClient({ origin: 'http://127.0.0.1:4180', fetch });
    if (toolWindow) client.setToolWindowBase('http://127.0.0.1:4180', 't');
    const failure = await client.saveMiniAppData('app-1', { rows: [], __revision: '1111111111111111' }).catch((err) => err);
    assert.ok(failure instanceof Error, `tool window ${toolWindow}`);
    assert.equal(failure.message, 'Not saved: changed elsewhere.');
    assert.equal(failure.refused, true);
    assert.deepEqual(failure.current, current);
    // The revision travels inside the data, as it was read.
    assert.deepEqual(fetch.calls[0].body, { data: { rows: [], __revision: '1111111111111111' } });
  }
});

test('a tool window hears its own tool through the bridge it talks to', async () => {
  const cases = [
    ['http://127.0.0.1:4180', 'app 1', 'tok', 'ws://127.0.0.1:4180/ws?tool=app%201&token=tok'],
    ['https://host.example/', 'a', '', 'wss://host.example/ws?tool=a'],
    ['', 'a', 't', ''],
    ['http://127.0.0.1:1', '', 't', ''],
  ];
  for (const [base, tool, token, want] of cases) assert.equal(toolStreamAddress(base, tool, token), want, `${base} ${tool}`);

  const sockets = [];
  class FakeSocket {
    constructor(url) {
      this.url = url;
      sockets.push(this);
    }
    close() {}
  }
  const client = createCommandClient({ origin: 'quorvel://localhost', fetch: fakeFetch() });
  client.setToolWindowBase('http://127.0.0.1:4180', 'tok');
  let closed = 0;
  const stream = openEventStream(client, () => {}, { WebSocketImpl: FakeSocket, tool: 'app-1', onClosed: () => { closed += 1; } });
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(sockets[0].url, 'ws://127.0.0.1:4180/ws?tool=app-1&token=tok');
  sockets[0].onopen();
  assert.equal(await stream.ready, true);
  // The bridge going away is told; closing it here is not.
  sockets[0].onclose();
  assert.equal(closed, 1);
  const second = openEventStream(client, () => {}, { WebSocketImpl: FakeSocket, tool: 'app-1', onClosed: () => { closed += 1; } });
  await new Promise((r) => setTimeout(r, 0));
  sockets[1].onopen();
  second.close();
  sockets[1].onclose();
  assert.equal(closed, 1);
});

test('opening an address outside the app', async () => {
  const opened = [];
  const client = createCommandClient({
    origin: 'http://127.0.0.1:9', fetch: fakeFetch(),
    openTab: (u) => opened.push(['tab', u]), replaceLocation: (u) => opened.push(['here', u]),
  });
  await client.openOutside('HTTPS://example.org/a');
  await client.openOutside('mailto:someone@example.org');
  assert.deepEqual(opened, [['tab', 'HTTPS://example.org/a'], ['here', 'mailto:someone@example.org']]);
  const sent = [];
  const desktop = createCommandClient({ ipc: { invoke: async (c, a) => { sent.push([c, a]); return null; } }, fetch: fakeFetch() });
  await desktop.openOutside('tel:123');
  assert.deepEqual(sent, [['tool_open_outside', { address: 'tel:123' }]]);
});

test('the document reader falls back to a plain-text reading', async () => {
  const client = createCommandClient({ origin: 'http://127.0.0.1:9', fetch: fakeFetch() });
  const reading = await client.extractFileViaNolk('costs.CSV', 'a,b');
  assert.deepEqual(reading, {
    status: 'ok', text: 'a,b', kind: 'text', family: 'document', label: 'Table', mime: 'text/plain',
    meta: {}, notices: [], stats: {}, parts: [],
  });
  assert.equal((await client.extractFileViaNolk('notes.txt', 'x')).label, 'Document');
});

test('the event stream address and its messages', () => {
  const cases = [
    [{ server_url: 'http://127.0.0.1:4180', pairing_token: 'a b&c' }, 'ws://127.0.0.1:4180/ws?token=a%20b%26c'],
    [{ server_url: 'https://host', pairing_token: 't' }, 'wss://host/ws?token=t'],
    [{ server_url: 'http://127.0.0.1:4180/' }, 'ws://127.0.0.1:4180/ws?token='],
    [{ server_url: 'quorvel://localhost' }, ''],
    [null, ''],
  ];
  for (const [info, want] of cases) assert.equal(eventStreamAddress(info), want, JSON.stringify(info));
  assert.deepEqual(readEventMessage('{"event_type":"BuildProgress","payload":{"done":1}}'), { event_type: 'BuildProgress', payload: { done: 1 } });
  for (const bad of ['{', '"text"', '{"payload":{}}', '']) assert.equal(readEventMessage(bad), null, bad);
});

test('the event stream opens once, passes readable events and closes', async () => {
  const sockets = [];
  class FakeSocket {
    constructor(url) {
      this.url = url;
      this.closed = false;
      sockets.push(this);
    }
    close() { this.closed = true; }
  }
  const client = { getCompanionInfo: async () => ({ server_url: 'http://127.0.0.1:1', pairing_token: 'tok' }) };
  const seen = [];
  const stream = openEventStream(client, (e) => seen.push(e.event_type), { WebSocketImpl: FakeSocket });
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(sockets.length, 1);
  assert.equal(sockets[0].url, 'ws://127.0.0.1:1/ws?token=tok');
  sockets[0].onmessage({ data: 'not json' });
  sockets[0].onmessage({ data: '{"event_type":"BuildProgress","payload":{}}' });
  stream.close();
  assert.deepEqual(seen, ['BuildProgress']);
  assert.equal(sockets[0].closed, true);
  // Closed before the companion answer came: no socket is opened at all.
  const early = openEventStream(client, () => {}, { WebSocketImpl: FakeSocket });
  early.close();
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(sockets.length, 1);
  // A failing companion answer opens nothing and throws nothing.
  openEventStream({ getCompanionInfo: async () => { throw new Error('no'); } }, () => {}, { WebSocketImpl: FakeSocket });
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(sockets.length, 1);
});

test('the event stream says when it is open, or that it will not be', async () => {
  const sockets = [];
  class FakeSocket {
    constructor() { sockets.push(this); }
    close() {}
  }
  const client = (server) => ({ getCompanionInfo: async () => ({ server_url: server, pairing_token: 't' }) });
  const opened = openEventStream(client('http://127.0.0.1:1'), () => {}, { WebSocketImpl: FakeSocket });
  await new Promise((r) => setTimeout(r, 0));
  sockets[0].onopen();
  assert.equal(await opened.ready, true);
  const refused = openEventStream(client('http://127.0.0.1:1'), () => {}, { WebSocketImpl: FakeSocket });
  await new Promise((r) => setTimeout(r, 0));
  sockets[1].onerror();
  assert.equal(await refused.ready, false);
  assert.equal(await openEventStream(client(''), () => {}, { WebSocketImpl: FakeSocket }).ready, false);
  const early = openEventStream(client('http://127.0.0.1:1'), () => {}, { WebSocketImpl: FakeSocket });
  early.close();
  assert.equal(await early.ready, false);
});
