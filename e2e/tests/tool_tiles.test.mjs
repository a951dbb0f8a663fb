// The Tools page with more tools than its window holds: every tool gets its
// tile, made at once for the first screens and as the person tabs or scrolls
// for the others; the tiles in view are filled with a few calls and the
// others as they scroll in, and a tile says what its tool holds and what its
// table's rules flag.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  // Each tool "Tool <n>" holds three expenses of 10n+1, 10n+2 and 10n+3.
  bridge = await startDevBridge({ examples: false, tools: 130 });
});
after(async () => {
  await bridge?.close();
});

// The ids of the tiles that show their figures.
const filledTiles = (page) => page.locator('.tool-tile[data-app-id]').evaluateAll((tiles) => tiles
  .filter((t) => t.querySelector('.tile-fact-label')?.textContent === 'Rows' && t.querySelector('.tile-icon svg'))
  .map((t) => t.dataset.appId));

test('tiles are filled as they come into view, many with one call', async () => {
  const page = await chromium.newPage();
  const calls = [];
  page.on('request', (request) => {
    const at = request.url().indexOf('/invoke/');
    if (at >= 0) calls.push(request.url().slice(at + 8));
  });
  const listed = await bridge.invoke('list_mini_apps');
  await page.goto(bridge.pageUrl());
  await eventually(() => page.locator('.tool-tile[data-app-id]').count(), (n) => n === listed.length);
  const shown = await eventually(() => filledTiles(page), (ids) => ids.length > 0);
  assert.equal(shown[0], listed[0].app_id);
  assert.ok(shown.length < listed.length / 2, `${shown.length} of ${listed.length} tiles were filled before a scroll`);

  const last = listed.at(-1);
  await page.locator('.tool-tile-new').scrollIntoViewIfNeeded();
  await eventually(() => filledTiles(page), (ids) => ids.includes(last.app_id));
  const tile = page.locator(`.tool-tile[data-app-id="${last.app_id}"]`);
  const facts = await tile.locator('.tile-fact').evaluateAll((all) => all.map((f) => [
    f.querySelector('.tile-fact-label').textContent, f.querySelector('.tile-fact-value').textContent]));
  const n = Number(last.title.replace('Tool ', ''));
  assert.deepEqual(facts.slice(0, 2), [['Rows', '3'], ['Total', `$${(30 * n + 6).toFixed(2)}`]]);

  // The tiles' reads are one command a turn, never three a tile.
  const tileCalls = calls.filter((c) => c === 'load_tool_tiles').length;
  assert.ok(tileCalls >= 2 && tileCalls <= 8, `${tileCalls} calls of load_tool_tiles`);
  assert.deepEqual(calls.filter((c) => ['load_app_blueprint', 'load_mini_app_data', 'tool_app_state'].includes(c)), []);
  noPageErrors(page);
});

// A page that is never idle makes only what is in view and a screenful
// more at first; Tab and scrolling still reach every tool, in the order of
// the list, and the last tiles show their figures once scrolled to.
test('tiles past the first screens come as the person tabs or scrolls to them', async () => {
  const listed = await bridge.invoke('list_mini_apps');
  const ids = listed.map((t) => t.app_id);
  const neverIdle = async (page) => page.addInitScript(() => { window.requestIdleCallback = () => 0; });
  const madeIds = (page) => page.locator('.tool-tile[data-app-id]').evaluateAll((all) => all.map((t) => t.dataset.appId));

  const tabbing = await chromium.newPage({ viewport: { width: 800, height: 600 } });
  await neverIdle(tabbing);
  await tabbing.goto(bridge.pageUrl());
  await eventually(() => filledTiles(tabbing), (shown) => shown.length > 0);
  const first = await madeIds(tabbing);
  assert.ok(first.length > 0 && first.length < ids.length / 2, `${first.length} of ${ids.length} tiles made at first`);
  assert.deepEqual(first, ids.slice(0, first.length));
  // Three stops a tile (its title, Open and its menu), then New tool.
  await tabbing.evaluate(() => {
    window.reached = [];
    document.addEventListener('focusin', (event) => {
      const tile = event.target.closest?.('.tool-tile');
      const at = tile ? tile.dataset.appId ?? 'new' : '';
      if (at !== window.reached.at(-1)) window.reached.push(at);
    });
  });
  await tabbing.locator('.tool-tile[data-app-id] .tile-title').first().focus();
  for (let press = 0; press < 3 * ids.length - 1; press += 1) await tabbing.keyboard.press('Tab');
  const reached = await tabbing.evaluate(() => window.reached);
  assert.deepEqual(reached, ids);

  const scrolling = await chromium.newPage({ viewport: { width: 800, height: 600 } });
  await neverIdle(scrolling);
  await scrolling.goto(bridge.pageUrl());
  await eventually(() => filledTiles(scrolling), (shown) => shown.length > 0);
  await scrolling.mouse.move(400, 400);
  await eventually(async () => {
    await scrolling.mouse.wheel(0, 4000);
    return madeIds(scrolling);
  }, (made) => made.length === ids.length);
  assert.deepEqual(await madeIds(scrolling), ids);
  await eventually(async () => {
    await scrolling.mouse.wheel(0, 4000);
    return filledTiles(scrolling);
  }, (shown) => shown.includes(ids.at(-1)));
  noPageErrors(tabbing);
  noPageErrors(scrolling);
});

// The list comes in two steps (the first screens' tools, then the others,
// read once the first tiles are filled): a tool far down the list is found
// by name as soon as the first tiles show, and opens.
test('a tool from the end of a long list is found the moment the first tiles show', async () => {
  const listed = await bridge.invoke('list_mini_apps');
  const last = listed.at(-1);
  const page = await chromium.newPage({ viewport: { width: 800, height: 600 } });
  await page.addInitScript(() => { window.requestIdleCallback = () => 0; });
  await page.goto(bridge.pageUrl());
  await page.locator('.tool-tile[data-app-id]').first().waitFor();
  assert.equal(await page.locator(`.tool-tile[data-app-id="${last.app_id}"]`).count(), 0);
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Find a tool or a page' });
  await palette.waitFor();
  await page.keyboard.type(last.title);
  const found = palette.locator('.palette-item', { has: page.locator('.palette-label', { hasText: new RegExp(`^${last.title}$`) }) });
  await found.waitFor();
  await found.click();
  await eventually(() => page.evaluate(() => new URLSearchParams(window.location.search).get('tool')), (id) => id === last.app_id);
  noPageErrors(page);
});

test('a tile counts the rows its table rules flag', async () => {
  const page = await chromium.newPage();
  const grid = part('w_bills', 'data.grid', 'Bills', 'bills', { col: 1, row: 1, col_span: 12, row_span: 3 }, {
    columns: ['what', 'amount', 'paid'],
    row_rules: [
      { column: 'paid', when: 'not_ticked', tone: 'bad', label: 'Unpaid' },
      { column: 'amount', when: 'above', value: 100, tone: 'warn', label: 'Large' },
    ],
  });
  const appId = await makeToolThrough(bridge, 'Bills', [grid], {
    bills: [
      { id: 'a', what: 'Rent', amount: 900, paid: false },
      { id: 'b', what: 'Phone', amount: 30, paid: 'no' },
      { id: 'c', what: 'Car', amount: 300, paid: true },
      { id: 'd', what: 'Tea', amount: 4, paid: true },
    ],
  });
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  const flagged = tile.locator('.tile-fact', { hasText: 'Flagged' });
  await flagged.waitFor();
  assert.equal(await flagged.locator('.tile-fact-value').textContent(), '2 unpaid +1');
  assert.equal(await flagged.getAttribute('title'), '2 unpaid, 1 large');
  assert.equal(await flagged.getAttribute('data-tone'), 'bad');
  assert.equal(await tile.locator('.tile-status-text').textContent(), 'In use');
  noPageErrors(page);
});
