// Part kinds that do things, end to end: the built page in headless Chromium
// against the development bridge (the real dispatcher over a real
// application state), pointed at the stand-in model server, with a parts
// library holding an extension part, and the map's tile server and place
// search answered by a stub on loopback. Each scenario keeps a screenshot.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';
import { startFakeLlama } from '../lib/fake_llama.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The map services the page was built with (the one file both the page and
// the window's security policy read).
const MAP = JSON.parse(readFileSync(path.join(here, '../../front-end/src/logic/map-services.json'), 'utf8'));

const DRAFT = 'Thanks for saying yes to the quote, Sam. We start on Monday.';

// The extension part's page: asks for the data, says how many rows it got,
// sets its height, adds one row (with keys the tool must drop) while the list
// has fewer than two, then keeps a little state of its own.
const FRAME_PAGE = `<!doctype html><html><body><p id="got">waiting</p><script>
window.addEventListener('message', (event) => {
  const m = event.data;
  if (!m || m.type !== 'quorvel:data') return;
  document.getElementById('got').textContent = m.rows.length + ' rows, colour ' + m.settings.colour;
  parent.postMessage({ type: 'quorvel:height', height: 2000 }, '*');
  parent.postMessage({ type: 'quorvel:say', text: 'The frame saw ' + m.rows.length + ' rows: ' + m.columns.map((c) => c.name + ' (' + c.holds + ')').join(', ') }, '*');
  if (m.rows.length < 2) parent.postMessage({ type: 'quorvel:add-row', row: { id: 'x', Name: 'A', note: 'from the frame', n: 3, deep: { a: 1 } } }, '*');
  else if (m.kept === null) parent.postMessage({ type: 'quorvel:keep', state: { seen: m.rows.length } }, '*');
});
parent.postMessage({ type: 'quorvel:ready' }, '*');
</script></body></html>`;

const chromium = useBrowser();
let bridge;
let llama;
let dataDir;

before(async () => {
  // The model takes a moment, as a real one does.
  llama = await startFakeLlama({ routes: { 'POST /v1/chat/completions': { content: JSON.stringify({ text: DRAFT }), delay_ms: 1500 } } });
  dataDir = mkdtempSync(path.join(tmpdir(), 'quorvel-part-kinds-'));
  mkdirSync(path.join(dataDir, 'library'), { recursive: true });
  writeFileSync(path.join(dataDir, 'library', 'tally.json'), JSON.stringify({
    parts: [{ id: 'ext.tally_board', level: 'control', name: 'Tally board', about: 'Counts the rows of a list', frame: 'tally.html' }],
    pages: { 'tally.html': FRAME_PAGE },
  }));
  bridge = await startDevBridge({ examples: false, data: dataDir, env: { QUORVEL_LLAMA_URL: llama.url } });
});
after(async () => {
  await bridge?.close();
  await llama?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const makeTool = (title, widgets, data) => makeToolThrough(bridge, title, widgets, data);

const card = (page, id) => page.locator(`[data-part-id="${id}"]`);
const loadData = (appId) => bridge.invoke('load_mini_app_data', { appId });

test('a button adds a row to the list and picks it', async () => {
  const page = await chromium.newPage();
  const grid = part('w_jobs', 'data.grid', 'Jobs', 'jobs', { col: 1, row: 1, col_span: 12, row_span: 3 }, { columns: ['job', 'added'] });
  const press = part('w_add', 'action.press', 'Add a job', 'jobs', { col: 1, row: 4, col_span: 3, row_span: 1 },
    { actions: [{ do: 'add_row', list: 'jobs', set: { job: 'New job', added: 'today' } }] });
  const appId = await makeTool('Jobs', [grid, press], { jobs: [{ id: 'j1', job: 'Paint the fence', added: '2026-01-05' }] });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await card(page, press.id).getByRole('button', { name: 'Add a job' }).click();

  const saved = await eventually(() => loadData(appId), (d) => d.jobs?.length === 2);
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  const added = saved.jobs.find((r) => r.id !== 'j1');
  assert.equal(added.job, 'New job');
  assert.equal(added.added, today, 'today is the local date');
  assert.equal(saved.__picked_jobs, added.id, 'the new row is picked');
  await card(page, grid.id).getByText('2 rows').first().waitFor();
  await saveScreenshot(page, 'button-adds-row');
  noPageErrors(page);
});

test('a model-job button writes the answer of the model on this computer into the picked row', async () => {
  const page = await chromium.newPage();
  const grid = part('w_people', 'data.grid', 'People', 'people', { col: 1, row: 1, col_span: 12, row_span: 3 }, { columns: ['name', 'notes', 'reply'] });
  const press = part('w_draft', 'action.press', 'Write a reply', 'people', { col: 1, row: 4, col_span: 4, row_span: 1 },
    { actions: [{ do: 'ask_model', list: 'people', job: 'draft', from: 'notes', into: 'reply', with: 'a thank-you note' }] });
  const appId = await makeTool('Replies', [grid, press], {
    people: [{ id: 'p1', name: 'Sam', notes: 'Said yes to the quote of $450; we start Monday.', reply: '' }], __picked_people: 'p1',
  });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await card(page, press.id).getByRole('button', { name: 'Write a reply' }).click();
  await card(page, press.id).getByText('The model on this computer is working on it.').waitFor();
  // A row added while the model works is kept when its answer comes.
  await card(page, grid.id).getByRole('button', { name: 'Add row' }).click();
  await card(page, press.id).getByText('Written by the model on this computer. Read it over before you rely on it.').waitFor({ timeout: 30000 });

  // On a busy machine the row may be added only after the answer came: the
  // saved data is waited for with both in it, whichever landed first.
  const saved = await eventually(() => loadData(appId),
    (d) => d.people?.length === 2 && d.people.find((r) => r.id === 'p1')?.reply === DRAFT);
  assert.equal(saved.people.find((r) => r.id === 'p1').notes, 'Said yes to the quote of $450; we start Monday.');
  const asked = llama.requests().filter((r) => r.path === '/v1/chat/completions');
  assert.equal(asked.length, 1);
  assert.match(asked[0].body, /Said yes to the quote of \$450/, 'the row\'s text went to the model');
  await saveScreenshot(page, 'model-job-button');
  noPageErrors(page);
});

// A stub of the map's tile server and place search on loopback; the page's
// requests to the configured services are answered from it.
async function startMapStub({ tiles = 200, places = {} } = {}) {
  // A 1 x 1 grey PNG.
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mM8c+bMfwAIGgN2VQ8xrQAAAABJRU5ErkJggg==', 'base64');
  const seen = { tiles: 0, searches: [] };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://stub');
    if (url.pathname.startsWith('/tiles/')) {
      seen.tiles += 1;
      res.writeHead(tiles, { 'Content-Type': 'image/png' });
      res.end(tiles === 200 ? png : '');
      return;
    }
    if (url.pathname === '/search') {
      const q = url.searchParams.get('q');
      seen.searches.push({ q, format: url.searchParams.get('format'), limit: url.searchParams.get('limit'), accept: req.headers.accept });
      const answer = places[q];
      if (answer === 'fail') {
        res.writeHead(500, { 'Content-Type': 'text/plain' });
        res.end('down');
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(answer ? [{ lat: String(answer[0]), lon: String(answer[1]) }] : []));
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const stub = `http://127.0.0.1:${server.address().port}`;
  const forward = async (route, to) => {
    const request = route.request();
    const res = await fetch(to, { headers: { accept: request.headers().accept ?? '' } });
    await route.fulfill({ status: res.status, headers: { 'content-type': res.headers.get('content-type') ?? '', 'access-control-allow-origin': '*' }, body: Buffer.from(await res.arrayBuffer()) });
  };
  return {
    seen,
    async attach(page) {
      const tileHost = new URL(MAP.tiles.replace(/\{[xyz]\}/g, '0')).origin;
      await page.route(`${tileHost}/**`, (route) => forward(route, `${stub}/tiles${new URL(route.request().url()).pathname}`));
      await page.route(`${MAP.search.replace(/\/+$/, '')}/**`, (route) => {
        const asked = new URL(route.request().url());
        return forward(route, `${stub}${asked.pathname}${asked.search}`);
      });
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

test('a map asks before anything is fetched, then shows the rows as pins from the stubbed services', async () => {
  const stub = await startMapStub({ places: { 'Sydney Opera House': [-33.8568, 151.2153] } });
  try {
    const page = await chromium.newPage();
    await stub.attach(page);
    const grid = part('w_stops', 'data.grid', 'Stops', 'stops', { col: 1, row: 1, col_span: 12, row_span: 2 }, { columns: ['name', 'place'] });
    const map = part('w_map', 'data.map', 'Where we go', 'stops', { col: 1, row: 3, col_span: 12, row_span: 3 }, { place_column: 'place', number_by: true });
    const appId = await makeTool('Harbour walk', [grid, map], {
      stops: [
        { id: 's1', name: 'Opera', place: 'Sydney Opera House' },
        { id: 's2', name: 'Bridge', place: '', lat: -33.8523, lng: 151.2108 },
        { id: 's3', name: 'Lost', place: 'Nowhere at all' },
      ],
    });
    const asked = [];
    page.on('request', (request) => asked.push(request.url()));
    // When the page sends each search, by its own clock: the browser's
    // resource timings are stamped elsewhere and can come late on a busy
    // machine, which made the gap look shorter than the page kept it.
    await page.addInitScript(() => {
      const send = window.fetch.bind(window);
      window.__searchesSent = [];
      window.fetch = (address, ...rest) => {
        if (String(address).includes('/search?')) window.__searchesSent.push(performance.now());
        return send(address, ...rest);
      };
    });
    await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
    const mapCard = card(page, map.id);
    await mapCard.getByText(`The map comes from ${MAP.site}. To put your rows on it, what is in the “place” column is sent there to be found. Nothing else in the tool is sent.`).waitFor();
    // A request the page makes now is reported after any it made before, so
    // once it is seen nothing earlier can still be on its way.
    await page.evaluate(() => fetch('/after-the-map-drew', { cache: 'no-store' }).catch(() => null));
    assert.ok(asked.some((url) => url.endsWith('/after-the-map-drew')));
    const tileHost = new URL(MAP.tiles.replace(/\{[xyz]\}/g, '0')).origin;
    const searchHost = new URL(MAP.search).origin;
    assert.deepEqual(asked.filter((url) => url.startsWith(tileHost) || url.startsWith(searchHost)), [],
      'nothing is fetched before the person agrees');

    await mapCard.getByRole('button', { name: 'Show the map' }).click();
    // A row added while the places are being looked up (the searches take
    // over a second) is kept when their answers come back.
    await card(page, grid.id).getByRole('button', { name: 'Add row' }).click();
    await mapCard.getByText('Not found: Nowhere at all. Try a fuller address.').waitFor({ timeout: 20000 });
    const saved = await eventually(() => loadData(appId), (d) => d.__places && d.stops.length === 4);
    assert.equal(saved.__map_allowed, true);
    assert.deepEqual(saved.__places, { 'sydney opera house': { lat: -33.8568, lng: 151.2153 }, 'nowhere at all': { none: true } });
    await eventually(() => stub.seen.tiles, (n) => n > 0);
    const [first, second] = stub.seen.searches;
    assert.deepEqual([first.q, first.format, first.limit, first.accept], ['Sydney Opera House', 'json', '1', 'application/json']);
    assert.equal(second.q, 'Nowhere at all');
    const sent = await page.evaluate(() => window.__searchesSent);
    assert.equal(sent.length, 2);
    assert.ok(sent[1] - sent[0] >= 1100 - 5, `searches are spaced by the page's search clock (${sent[1] - sent[0]} ms)`);
    // Two placed rows, numbered in list order and joined by the route line.
    await eventually(() => mapCard.locator('.qp-pin-number').count(), (n) => n === 2);
    assert.deepEqual(await mapCard.locator('.qp-pin-number').allTextContents(), ['1', '2']);
    await saveScreenshot(page, 'map-part');
    noPageErrors(page);
  } finally {
    await stub.close();
  }
});

test('a map whose services fail says why, and a failed search is not kept as no such place', async () => {
  const stub = await startMapStub({ tiles: 500, places: { Brisbane: 'fail' } });
  try {
    const page = await chromium.newPage();
    await stub.attach(page);
    const map = part('w_map', 'data.map', 'Stops', 'stops', { col: 1, row: 1, col_span: 12, row_span: 3 }, { place_column: 'place' });
    const appId = await makeTool('Offline map', [map], {
      stops: [{ id: 's1', name: 'Town', place: 'Brisbane' }, { id: 's2', name: 'Pier', lat: -27.47, lng: 153.03 }], __map_allowed: true,
    });
    await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
    const mapCard = card(page, map.id);
    await mapCard.getByText('The map pictures could not be fetched. Check that this computer is online.').waitFor();
    await mapCard.getByText('The places could not be looked up. Check that this computer is online.').waitFor({ timeout: 20000 });
    const saved = await loadData(appId);
    assert.equal(saved.__places, undefined, 'the failure is not kept as "not found"');
    // The row with coordinates is still on the map.
    await eventually(() => mapCard.locator('path.leaflet-interactive').count(), (n) => n === 1);
    await saveScreenshot(page, 'map-part-offline');
    noPageErrors(page);
  } finally {
    await stub.close();
  }
});

test('an extension frame gets the rows, and what it sends back is cleaned before it reaches the tool', async () => {
  const page = await chromium.newPage();
  const grid = part('w_items', 'data.grid', 'Items', 'items', { col: 1, row: 1, col_span: 12, row_span: 2 },
    { columns: ['note', 'n'], number_columns: ['n'] });
  const ext = part('w_tally', 'ext.tally_board', 'Tally', 'items', { col: 1, row: 3, col_span: 6, row_span: 2 },
    { frame_height: 100, settings: { colour: 'teal' } });
  const appId = await makeTool('Tally', [grid, ext], { items: [{ id: 'i1', note: 'first', n: 1 }] });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const extCard = card(page, ext.id);

  // The frame adds a row (new id, only the keys a row may have), then keeps its state.
  const saved = await eventually(() => loadData(appId), (d) => d.items?.length === 2 && d.__ext_w_tally);
  const added = saved.items[0];
  assert.match(String(added.id), /^row-[0-9a-z]+$/);
  assert.deepEqual({ ...added, id: 'new' }, { id: 'new', note: 'from the frame', n: 3 });
  assert.deepEqual(saved.__ext_w_tally, { seen: 2 });
  await extCard.getByText('The frame saw 2 rows: note (text), n (number)').waitFor();
  const frame = extCard.locator('iframe');
  await eventually(() => frame.evaluate((f) => [f.getAttribute('sandbox'), f.style.height, new URL(f.src).pathname]),
    (seen) => JSON.stringify(seen) === JSON.stringify(['allow-scripts', '800px', '/ext/ext.tally_board']));
  await page.frameLocator(`[data-part-id="${ext.id}"] iframe`).getByText('2 rows, colour teal').waitFor();

  // A message that does not come from the frame's own window changes nothing:
  // the frame's next message, handled after it, finds the list as it was.
  await page.evaluate(() => window.postMessage({ type: 'quorvel:add-row', row: { note: 'forged' } }, '*'));
  await page.frameLocator(`[data-part-id="${ext.id}"] iframe`).locator('body')
    .evaluate(() => parent.postMessage({ type: 'quorvel:say', text: 'After the forged one' }, '*'));
  await extCard.getByText('After the forged one').waitFor();
  await card(page, grid.id).getByText('2 rows').first().waitFor();
  assert.equal(await page.getByText('forged', { exact: true }).count(), 0);
  assert.equal((await loadData(appId)).items.length, 2);
  await saveScreenshot(page, 'extension-frame');
  noPageErrors(page);
});
