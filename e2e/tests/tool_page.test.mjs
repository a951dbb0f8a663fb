// The generated tool page in Chromium: its parts drawn by the main window's
// own part drawing from the app's data, in the places the main window gives
// them, the tab row of paged tools, a change a part makes saved and drawn,
// extension frames, and text or theme values that try to break out of the
// page. That the page shows the same figures as the main window for the same
// tool is tool_page_figures.test.mjs, over the program's bridge.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { installInvokeStub, readFixtureJson, startServer, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

let server;
test.before(async () => {
  server = await startServer({
    // An extension part's page: asks for its data, then for too much height.
    'GET /ext/ext.sketch': {
      status: 200,
      headers: { 'Content-Type': 'text/html' },
      body: `<!DOCTYPE html><html><body><script>
        window.got = [];
        window.addEventListener('message', (e) => {
          window.got.push(e.data);
          parent.postMessage({ type: 'quorvel:height', height: 1234.4 }, '*');
        });
        parent.postMessage({ type: 'quorvel:ready' }, '*');
      </script></body></html>`,
    },
  });
});
test.after(() => server.close());

const expenses = [
  { date: '2026-03-01', vendor: 'Airline', category: 'Travel', amount: 450 },
  { date: '2026-03-02', vendor: 'Hotel', category: 'Lodging', amount: '300.5' },
  { day: 'Day 3', title: 'Museum', category: 'Travel', Amount: 49.5 },
  { title: 'Refund', category: 'Refunds', amount: -100 },
];

// Opens a fixture page over HTTP with the window's IPC answering `data`
// (or `load` when given) and saving whatever it is sent.
async function openTool(name, { data = {}, load, viewport } = {}) {
  const page = await chromium.newPage(viewport ? { viewport } : {});
  const ipc = await installInvokeStub(page, {
    load_mini_app_data: load || (() => data),
    save_mini_app_data: (args) => args.data,
  });
  await page.goto(server.url(name));
  await page.locator('#app-grid .card').first().waitFor();
  return { page, ipc };
}

const card = (page, id) => page.locator(`#app-grid .card[data-part-id="${id}"]`);
const textOf = (locator) => locator.innerText().then((t) => t.replace(/\s+/g, ' ').trim());

// What the parts' own drawing draws for each part (the marks it leaves on
// the element it draws into), and the page's frame around it.
const cardsOf = (page) => page.locator('#app-grid > .card').evaluateAll((cards) => cards.map((c) => ({
  id: c.dataset.partId,
  column: c.style.gridColumn,
  row: c.style.gridRow,
  title: c.querySelector(':scope > .card-title')?.textContent ?? null,
  kind: c.querySelector(':scope > .card-body')?.dataset.partKind ?? null,
})));

test('each part is drawn by the main window\'s drawing, in its place on the grid', async () => {
  const { page, ipc } = await openTool('parts.html', { data: { expenses } });
  await card(page, 'banner').locator('.qp-banner').waitFor();
  // A banner and a heading carry their title inside, as on the main window;
  // a part with no grid cell is six columns wide in the first row, and one
  // over the twelve columns stops at the last.
  assert.deepEqual(await cardsOf(page), [
    { id: 'banner', column: '1 / span 8', row: '1 / span 1', title: null, kind: 'text.banner' },
    { id: 'callout', column: '9 / span 4', row: '1 / span 1', title: 'Note', kind: 'text.callout' },
    { id: 'total', column: '1 / span 3', row: '2 / span 1', title: 'Total', kind: 'viz.metric' },
    { id: 'count', column: '4 / span 3', row: '2 / span 1', title: 'Count', kind: 'viz.metric' },
    { id: 'gst', column: '7 / span 3', row: '2 / span 1', title: 'GST', kind: 'action.formula' },
    { id: 'ribbon', column: '1 / span 6', row: '3 / span 1', title: 'Figures', kind: 'text.stat_ribbon' },
    { id: 'kpi', column: '7 / span 6', row: '3 / span 1', title: 'Summary', kind: 'text.kpi_callout' },
    { id: 'bars', column: '1 / span 6', row: '4 / span 1', title: 'By category', kind: 'viz.bar' },
    { id: 'ledger', column: '7 / span 6', row: '4 / span 1', title: 'Ledger', kind: 'data.grid' },
    { id: 'timeline', column: '1 / span 6', row: '5 / span 1', title: 'Timeline', kind: 'data.timeline' },
    { id: 'places', column: '1 / span 12', row: '6 / span 3', title: 'Places', kind: 'data.map' },
    { id: 'loose', column: '1 / span 6', row: '1 / span 1', title: null, kind: 'text.heading' },
  ]);
  assert.equal(await page.locator('.card-body .qp-bad').evaluateAll((bad) => bad.map((b) => b.textContent)).then((t) => t.join()), '');
  // The parts read the tool's data: the banner counts its rows, the note is
  // the part's own message, the ledger is a table of the rows.
  assert.match(await textOf(card(page, 'banner')), /Trip costs 4 rows$/);
  assert.equal(await textOf(card(page, 'callout').locator('.card-body')), 'Keep every receipt');
  assert.match(await textOf(card(page, 'total').locator('.card-body')), /^\$[\d,]+\.\d\d$/);
  assert.equal(await card(page, 'ledger').locator('tbody tr').count(), 4);
  assert.deepEqual(ipc.calls, [{ command: 'load_mini_app_data', args: { appId: 'e2e-parts' } }]);
  assert.deepEqual(page.pageErrors, []);
});

test('a narrow window puts every card across the page, one under another', async () => {
  const { page } = await openTool('parts.html', { data: { expenses }, viewport: { width: 600, height: 900 } });
  await card(page, 'banner').locator('.qp-banner').waitFor();
  const boxes = await page.locator('#app-grid > .card').evaluateAll((cards) => cards.map((c) => c.getBoundingClientRect()));
  const grid = await page.locator('#app-grid').evaluate((g) => g.getBoundingClientRect());
  for (const [i, box] of boxes.entries()) {
    assert.equal(Math.round(box.width), Math.round(grid.width), `card ${i} is not across the page`);
    if (i > 0) assert.ok(box.top >= boxes[i - 1].bottom, `card ${i} overlaps the one before`);
  }
});

test('a change made in a part is drawn at once and kept', async () => {
  const gear = [{ id: 'g1', title: 'Tent' }];
  const { page, ipc } = await openTool('own-list.html', { data: { subtitle: 'For the long weekend', gear, packed_count: 2 } });
  const banner = card(page, 'banner');
  await banner.locator('.qp-pill', { hasText: '1 row' }).waitFor();
  assert.match(await textOf(banner), /For the long weekend/);
  await card(page, 'gear').getByRole('button', { name: 'Add row', exact: true }).click();
  await banner.locator('.qp-pill', { hasText: '2 rows' }).waitFor();
  const saves = ipc.calls.filter((c) => c.command === 'save_mini_app_data');
  assert.equal(saves.length, 1);
  assert.equal(saves[0].args.appId, 'e2e-gear');
  assert.equal(saves[0].args.data.gear.length, 2);
  assert.deepEqual(saves[0].args.data.gear.find((row) => row.id === 'g1'), gear[0]);
  assert.equal(saves[0].args.data.subtitle, 'For the long weekend');
  assert.equal(saves[0].args.data.packed_count, 2);
  assert.equal(await card(page, 'gear').locator('tbody tr').count(), 2);
  assert.deepEqual(page.pageErrors, []);
});

test('a load that fails on the IPC and over HTTP leaves the page drawn with no data', async () => {
  const { page } = await openTool('parts.html', {
    load: () => {
      throw new Error('no window');
    },
  });
  await card(page, 'banner').locator('.qp-pill', { hasText: '0 rows' }).waitFor();
  assert.equal(await page.locator('#app-grid > .card').count(), 12);
  assert.match(await textOf(card(page, 'ledger')), /No rows yet\./);
  assert.equal(await page.locator('.card-body .qp-bad').count(), 0, 'a part could not be drawn');
  assert.deepEqual(page.pageErrors, []);
});

test('a paged tool shows a tab row and only the current page\'s parts', async () => {
  const { page } = await openTool('pages.html');
  const tabs = page.locator('#app-pages button');
  assert.deepEqual(await tabs.allTextContents(), ['Overview', 'Costs']);
  const shown = () => page.locator('#app-grid .card .card-title').allTextContents();
  // Parts that name no page, or a page that does not exist, go on the first.
  assert.deepEqual(await shown(), ['On the first page', 'Names no page', 'Names nothing']);
  const weights = () => tabs.evaluateAll((b) => b.map((e) => e.style.fontWeight));
  assert.deepEqual(await weights(), ['600', '400']);
  await tabs.nth(1).click();
  assert.deepEqual(await shown(), ['On the second page']);
  assert.equal(await textOf(page.locator('#app-grid .card .card-body')), 'second');
  assert.deepEqual(await weights(), ['400', '600']);
  assert.equal(await page.locator('#app-pages').count(), 1);
});

test('an extension part gets its title, rows and theme and a bounded height', async () => {
  const rows = Array.from({ length: 600 }, (_, i) => ({ n: i }));
  const { page } = await openTool('ext.html', { data: { rows } });
  const iframe = page.locator('#app-grid iframe');
  await page.waitForFunction(() => document.querySelector('#app-grid iframe')?.getAttribute('src'));
  // The part library's page for the kind, from the bridge that served the page.
  assert.equal(await iframe.getAttribute('src'), `${server.origin}/ext/ext.sketch`);
  assert.equal(await iframe.getAttribute('sandbox'), 'allow-scripts');
  assert.equal(await iframe.getAttribute('referrerpolicy'), 'no-referrer');
  const frame = await (await iframe.elementHandle()).contentFrame();
  await frame.waitForFunction(() => window.got && window.got.some((m) => m.type === 'quorvel:data'));
  const got = await frame.evaluate(() => window.got);
  await page.waitForFunction(() => document.querySelector('#app-grid iframe').style.height === '800px');
  const theme = readFixtureJson('default-theme.json');
  const last = got.filter((m) => m.type === 'quorvel:data').at(-1);
  assert.equal(last.title, 'Sketch');
  assert.equal(last.rows.length, 500);
  assert.deepEqual(last.rows[499], { n: 499 });
  assert.equal(last.theme.accent.toUpperCase(), theme.accent_color.toUpperCase());
  assert.equal(last.theme.ink.toUpperCase(), theme.text_color.toUpperCase());
  assert.equal(last.theme.muted.toUpperCase(), theme.muted_color.toUpperCase());
  assert.equal(last.theme.card.toUpperCase(), theme.card_bg.toUpperCase());
});

test('text that would close the script or open a comment stays text', async () => {
  const { page } = await openTool('hostile.html', { data: { rows: [] } });
  const blueprint = readFixtureJson('hostile-blueprint.json');
  assert.equal(await page.title(), blueprint.title);
  assert.equal(await page.evaluate(() => AppAPI.appId), blueprint.app_id);
  assert.equal(await card(page, 'banner').locator('h2').textContent(), blueprint.widgets[0].title);
  assert.equal(await card(page, 'callout').locator('.card-body').innerText(), blueprint.widgets[1].props.message);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.equal(await page.locator('img').count(), 0);
  // The page's own script and the app script, nothing more.
  assert.equal(await page.locator('script').count(), 2);
  assert.equal(await page.locator('style').count(), 1);
  assert.deepEqual(page.pageErrors, []);
});

test('theme values that fail the checks leave the default look in the style sheet', async () => {
  const page = await chromium.newPage();
  const outside = [];
  page.on('request', (r) => {
    if (!r.url().startsWith(server.origin)) outside.push(r.url());
  });
  await installInvokeStub(page, { load_mini_app_data: () => ({}) });
  await page.goto(server.url('bad-theme.html'));
  await page.locator('#app-grid .card').waitFor();
  const theme = readFixtureJson('default-theme.json');
  const variables = await page.evaluate(() => {
    const cs = getComputedStyle(document.documentElement);
    const v = (n) => cs.getPropertyValue(n).trim();
    return {
      bg: v('--app-bg'), card: v('--app-card'), ink: v('--app-ink'), muted: v('--app-muted'), accent: v('--app-accent'),
      border: v('--app-border'), font: v('--app-font'), radius: v('--app-radius'), x: v('--x'),
    };
  });
  assert.deepEqual(variables, {
    bg: theme.canvas_bg, card: theme.card_bg, ink: theme.text_color, muted: '#ABC', accent: theme.accent_color,
    border: theme.border_color, font: theme.font_family, radius: theme.border_radius, x: '',
  });
  const look = await page.evaluate(() => ({
    body: getComputedStyle(document.body).display,
    gap: getComputedStyle(document.getElementById('app-grid')).rowGap,
    sheet: document.querySelector('style').textContent,
  }));
  assert.equal(look.body, 'block');
  assert.equal(look.gap, '20px', 'a valid style switch still applies');
  for (const bad of ['display: none', 'url(http', '</style', 'evil', 'background: red', ';  color: red']) {
    assert.ok(!look.sheet.includes(bad), `the style sheet holds ${bad}`);
  }
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.deepEqual(outside, []);
});
