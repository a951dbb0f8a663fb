// The generated tool page in Chromium: its parts and charts drawn from the
// app's data, the tab row of paged tools, the "+ Add Row" save, extension
// frames, and text or theme values that try to break out of the page.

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

const card = (page, title) => page.locator('#app-grid .card').filter({ has: page.locator(`text="${title}"`) });

test('every part kind draws its figures from the rows it is bound to', async () => {
  const { page, ipc } = await openTool('parts.html', { data: { expenses } });
  const banner = card(page, 'Trip costs');
  await banner.locator('.badge', { hasText: '4 rows' }).waitFor();
  assert.equal(await banner.locator('h2 + div').textContent(), 'What the trip costs');
  assert.equal(await card(page, 'Note').locator('.card-title + div').textContent(), 'Keep every receipt');
  // The figures are worked out by the formula language, as the stored ones
  // are: 450 + 49.5 ("Amount" in any case) - 100, the text "300.5" being no
  // number; count(expenses) + 1 is the count and one more.
  assert.equal(await card(page, 'Total').locator('.metric-val').textContent(), '$399.50');
  assert.equal(await card(page, 'Count').locator('.metric-val').textContent(), '5');
  assert.equal(await card(page, 'GST').locator('.metric-val').textContent(), '$36.32');
  // The ribbon and the summary count only the figures above 0.
  assert.deepEqual(
    await card(page, 'Figures').locator('div[style*="grid-template-columns"] > div').evaluateAll((cells) => cells.map((c) => c.innerText.replace(/\s+/g, ' ').trim())),
    ['RECORDS 4', 'TOTAL SUM $800.00', 'AVERAGE $266.67', 'PEAK ITEM $450.00'],
  );
  assert.equal(
    (await card(page, 'Summary').locator('.card-title + div').innerText()).trim(),
    'Across 4 records, total volume stands at $800.00 (average $266.67, peak $450.00).',
  );
  const bars = await card(page, 'By category').locator('.card-title ~ div').evaluateAll((rows) => rows.map((r) => ({
    text: r.firstElementChild.innerText.replace(/\s+/g, ' ').trim(),
    width: r.lastElementChild.firstElementChild.style.width,
  })));
  assert.deepEqual(bars, [
    { text: 'Travel $499.50', width: '100%' },
    { text: 'Lodging $300.50', width: '60%' },
    { text: 'Refunds $-100.00', width: '0%' },
  ]);
  const timeline = card(page, 'Timeline (4)');
  assert.deepEqual(
    await timeline.locator('.card-title + div > div').evaluateAll((lines) => lines.map((l) => l.innerText.replace(/\s+/g, ' ').trim())),
    ['2026-03-01 Airline $450.00', '2026-03-02 Hotel $300.50', 'Day 3 Museum $49.50', 'Refund $-100.00'],
  );
  const ledger = card(page, 'Ledger (4)');
  assert.deepEqual(await ledger.locator('th').allTextContents(), ['date', 'vendor', 'category', 'amount']);
  assert.equal(await ledger.locator('tbody tr').count(), 4);
  assert.equal((await card(page, 'Places').locator('.card-title + div').textContent()).trim(), '4 rows');

  // Grid columns as laid out: a span of 20 is drawn as 12, no grid as 1 / 12.
  const columns = await page.locator('#app-grid > .card').evaluateAll((cards) => cards.map((c) => c.style.gridColumn));
  assert.deepEqual(columns, [
    '1 / span 8', '9 / span 4', '1 / span 3', '4 / span 3', '7 / span 3', '1 / span 6', '7 / span 6',
    '1 / span 6', '1 / span 6', '7 / span 6', '1 / span 12', '1 / span 12',
  ]);
  assert.deepEqual(ipc.calls, [{ command: 'load_mini_app_data', args: { appId: 'e2e-parts' } }]);
  assert.deepEqual(page.pageErrors, []);
});

test('a tool with a list of its own counts that list and says what a part it does not draw holds', async () => {
  const gear = [{ id: 'g1', title: 'Tent' }, { id: 'g2', title: 'Stove' }, { id: 'g3', title: 'Mat' }];
  const { page } = await openTool('own-list.html', { data: { subtitle: 'For the long weekend', gear, packed_count: 2 } });
  await card(page, 'Camping gear').locator('.badge', { hasText: '3 rows' }).waitFor();
  assert.equal((await card(page, 'Packed').locator('.card-title + div').textContent()).trim(), '2');
  await card(page, 'Gear (3)').waitFor();
  assert.equal(await page.getByText(/bound items/).count(), 0);
  assert.deepEqual(page.pageErrors, []);
});

test('"+ Add Row" saves the rows with a new one and draws it', async () => {
  const page = await chromium.newPage();
  await page.clock.setFixedTime(new Date('2026-05-04T23:30:00Z'));
  const ipc = await installInvokeStub(page, {
    load_mini_app_data: () => ({ expenses: expenses.slice(0, 1), other: 1 }),
    save_mini_app_data: (args) => args.data,
  });
  await page.goto(server.url('parts.html'));
  await card(page, 'Ledger (1)').locator('button.btn', { hasText: '+ Add Row' }).click();
  await card(page, 'Ledger (2)').waitFor();
  const saves = ipc.calls.filter((c) => c.command === 'save_mini_app_data');
  assert.equal(saves.length, 1);
  assert.equal(saves[0].args.appId, 'e2e-parts');
  // The new row has an id of its own, so that it can be merged with rows
  // added elsewhere meanwhile.
  const { id, ...added } = saves[0].args.data.expenses[1];
  assert.match(id, /^row-/);
  assert.deepEqual(saves[0].args.data, {
    expenses: [expenses[0], { id, ...added }],
    other: 1,
  });
  assert.deepEqual(added, { date: '2026-05-04', vendor: 'New Item', category: 'General', amount: 0, notes: '' });
  assert.equal(await card(page, 'Timeline (2)').locator('.card-title + div > div').nth(1).innerText().then((t) => t.replace(/\s+/g, ' ').trim()),
    '2026-05-04 New Item');
});

test('a load that fails on the IPC and over HTTP leaves the page drawn with no data', async () => {
  const { page } = await openTool('parts.html', {
    load: () => {
      throw new Error('no window');
    },
  });
  await card(page, 'Trip costs').locator('.badge', { hasText: '0 rows' }).waitFor();
  assert.equal(await card(page, 'Total').locator('.metric-val').textContent(), '$0.00');
  assert.ok(await card(page, 'Ledger (0)').locator('td', { hasText: 'No records yet.' }).isVisible());
  assert.deepEqual(await card(page, 'Ledger (0)').locator('th').allTextContents(), ['date', 'vendor', 'category', 'amount', 'notes']);
  assert.deepEqual(page.pageErrors, []);
});

const charts = {
  seven: [70, 60, 50, 40, 30, 20, 10].map((amount, i) => ({ category: `C${i + 1}`, amount })),
  one: [{ category: 'Solo', amount: 10 }],
  zero: [{ category: 'A', amount: 5 }, { category: 'B', amount: -5 }],
  six: [
    ...[60, 50, 40, 30, 20, 10].map((amount, i) => ({ category: `S${i + 1}`, amount })),
    { category: 'Void', amount: -5 },
  ],
};

test('the charts draw from their groups at the card\'s width', async () => {
  const { page } = await openTool('charts.html', { data: charts });
  const pareto = card(page, 'Pareto');
  await pareto.locator('svg[data-chart="pareto"]').waitFor();
  assert.equal(await pareto.locator('.ch-bar').count(), 5);
  assert.equal(await pareto.locator('.ch-line').count(), 1);
  assert.deepEqual(await pareto.locator('text.ch-val').allTextContents(), ['25%', '89%']);
  assert.equal(
    (await pareto.locator('.ch-head').innerText()).replace(/\s+/g, ' ').trim(),
    'Top 4 driver(s) account for ~80% of volume. Showing the top 5 of 7. Total: $280.00',
  );
  assert.equal(await pareto.locator('.ch-table summary').textContent(), 'Show as table');
  assert.equal(await pareto.locator('.ch-table tbody tr').count(), 5);
  const width = await pareto.evaluate((c) => ({ card: c.clientWidth, svg: Number(c.querySelector('svg').getAttribute('width')) }));
  assert.equal(width.svg, Math.floor(width.card - 32));

  const one = card(page, 'One category');
  assert.equal(await one.locator('.ch-bar').count(), 1);
  assert.equal(await one.locator('.ch-line').count(), 0);
  assert.equal(await one.locator('text.ch-val').getAttribute('text-anchor'), 'middle');
  assert.equal(await card(page, 'Nothing').locator('.ch-empty').textContent(), 'Add records to compute the 80/20 Pareto curve.');
  assert.equal(await card(page, 'Narrow').locator('svg').getAttribute('width'), '220');

  const flow = card(page, 'Flow');
  assert.equal(await flow.locator('.ch-ribbon').count(), 5);
  assert.deepEqual(await flow.locator('text.ch-name').allTextContents(), ['S1', 'S2', 'S3', 'S4', 'Other (2 more)']);
  // The head counts every row, the one left out of the streams too.
  assert.equal((await flow.locator('.ch-head').innerText()).replace(/\s+/g, ' ').trim(), 'Source pool · 7 items $205.00');

  const tiles = card(page, 'Scenarios').locator('.ch-scen-tile');
  assert.deepEqual(await tiles.locator('.ch-scen-name').allTextContents(), ['Lean (-15%)', 'Baseline (100%)', 'Buffered (+20%)']);
  assert.deepEqual(await tiles.locator('.ch-scen-val').allTextContents(), ['$2,125.00', '$2,500.00', '$3,000.00']);
  assert.deepEqual(await tiles.evaluateAll((t) => t.map((e) => e.classList.contains('is-base'))), [false, true, false]);
  assert.equal(await card(page, 'Nothing yet').locator('div', { hasText: 'No data yet.' }).count(), 1);
  assert.deepEqual(page.pageErrors, []);
});

test('a narrower window redraws the charts at the new width', async () => {
  const { page } = await openTool('charts.html', { data: charts });
  const svg = card(page, 'Pareto').locator('svg');
  await svg.waitFor();
  const before = Number(await svg.getAttribute('width'));
  await page.setViewportSize({ width: 900, height: 900 });
  await page.waitForFunction((w) => Number(document.querySelector('svg[data-chart="pareto"]').getAttribute('width')) < w, before);
  const after = await card(page, 'Pareto').evaluate((c) => ({ card: c.clientWidth, svg: Number(c.querySelector('svg').getAttribute('width')) }));
  assert.equal(after.svg, Math.floor(after.card - 32));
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
  assert.deepEqual(await weights(), ['400', '600']);
  assert.equal(await page.locator('#app-pages').count(), 1);
});

test('an extension part gets its title, rows and theme and a bounded height', async () => {
  const rows = Array.from({ length: 600 }, (_, i) => ({ n: i }));
  const { page } = await openTool('ext.html', { data: { rows } });
  const iframe = page.locator('#app-grid iframe');
  assert.equal(await iframe.getAttribute('src'), '/ext/ext.sketch');
  assert.equal(await iframe.getAttribute('sandbox'), 'allow-scripts');
  // The page draws again once its width is first seen, which makes a new
  // frame; read the messages of whichever frame is there once it has them.
  let got;
  for (let attempt = 0; attempt < 5 && !got; ++attempt) {
    try {
      const frame = await (await iframe.elementHandle()).contentFrame();
      await frame.waitForFunction(() => window.got && window.got.length > 0, null, { timeout: 3000 });
      got = await frame.evaluate(() => window.got);
    } catch {
      // The frame went away while it was read.
    }
  }
  assert.ok(got, 'the frame got no message');
  await page.waitForFunction(() => document.querySelector('#app-grid iframe').style.height === '800px');
  const theme = readFixtureJson('default-theme.json');
  const last = got.at(-1);
  assert.equal(last.type, 'quorvel:data');
  assert.equal(last.title, 'Sketch');
  assert.equal(last.rows.length, 500);
  assert.deepEqual(last.rows[499], { n: 499 });
  assert.deepEqual(last.theme, {
    accent: theme.accent_color, ink: theme.text_color, muted: theme.muted_color, card: theme.card_bg, font: theme.font_family,
  });
});

test('text that would close the script or open a comment stays text', async () => {
  const { page } = await openTool('hostile.html', { data: { rows: [] } });
  const blueprint = readFixtureJson('hostile-blueprint.json');
  assert.equal(await page.title(), blueprint.title);
  assert.equal(await page.evaluate(() => AppAPI.appId), blueprint.app_id);
  assert.equal(await page.locator('#app-grid h2').textContent(), blueprint.widgets[0].title);
  assert.equal(await page.locator('#app-grid h2 + div').textContent(), blueprint.description);
  assert.equal(await card(page, 'Callout').locator('.card-title + div').textContent(), blueprint.widgets[1].props.text);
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
  for (const bad of ['display: none', 'url(', '</style', 'evil', 'background: red', ';  color: red']) {
    assert.ok(!look.sheet.includes(bad), `the style sheet holds ${bad}`);
  }
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.deepEqual(outside, []);
});
