// The small things of a tool in use, through the development bridge in
// Chromium: the editor in a window of middle width, a big number's quick
// answers, a bar for nothing, the name of an exported file and the rows a
// tile counts.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, openToolInUse, part, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: true });
const card = (page, id) => page.locator(`[data-part-id="${id}"]`);
const box = (locator) => locator.evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
});

test('at 800×700 the editor leaves the tool its room, and a big number\'s quick answers read line by line', async () => {
  const page = await chromium.newPage({ viewport: { width: 800, height: 700 } });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: 'app-renovation-tracker' }));
  // The canvas's slot takes no room until the tool's parts are drawn in it.
  await card(page, 'w_metric_spent').waitFor();
  const canvas = await eventually(() => box(page.locator('.editor-canvas-slot')), (b) => b.width >= 600)
    .catch(() => box(page.locator('.editor-canvas-slot')));
  assert.ok(canvas.width >= 600, `the tool has ${canvas.width}px`);
  // A big number's name and a drop area's words run a few words to a line,
  // not one.
  const lines = (locator) => locator.evaluate((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
  const named = await lines(card(page, 'w_metric_spent').locator('.part-title'));
  assert.ok(named <= 2, `"Total spent (AUD)" runs over ${named} lines`);
  const drop = card(page, 'w_dropzone');
  for (const words of ['Drop files here or click to browse', 'PDF, CSV, XLSX, DOCX, Images']) {
    const n = await lines(drop.getByText(words));
    assert.ok(n <= 3, `"${words}" runs over ${n} lines`);
  }

  await card(page, 'w_metric_spent').click({ position: { x: 8, y: 8 } });
  const where = page.locator('.quick-where');
  const label = await box(where.locator('.inspector-label'));
  const words = await box(where.getByText('Only rows where status is not Quote'));
  const all = await box(where.getByRole('button', { name: 'Use all rows' }));
  assert.ok(words.top >= label.bottom, 'the rows it takes are said under "Which rows", not run into it');
  assert.ok(all.top >= words.bottom, '"Use all rows" comes under them, not in their line');
  noPageErrors(page);
});

test('a bar chart draws no bar for a group of nothing, and Export CSV names the file for the tool', async () => {
  const page = await chromium.newPage();
  const table = part('w_costs', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 8, row_span: 3 },
    { columns: ['vendor', 'category', 'amount'], money_columns: ['amount'] });
  const bars = part('w_bars', 'viz.bar', 'By category', 'expenses', { col: 9, row: 1, col_span: 4, row_span: 2 },
    { group_by: 'category', value_field: 'amount', unit: 'AUD' });
  const appId = await makeToolThrough(bridge, 'Garden log & costs', [table, bars], { expenses: [
    { id: 'a', vendor: 'Bunnings', category: 'Soil', amount: 40 },
    { id: 'b', vendor: 'Seed swap', category: 'Seeds', amount: 0 },
  ] });
  await openToolInUse(page, bridge, appId);
  const drawn = card(page, 'w_bars').locator('.qp-bars li');
  await drawn.first().waitFor();
  const widths = await drawn.evaluateAll((items) => items.map((li) => [li.querySelector('.qp-bar-name').textContent,
    li.querySelector('.qp-bar > span').getBoundingClientRect().width]));
  assert.deepEqual(widths.map(([name]) => name), ['Soil', 'Seeds']);
  assert.ok(widths[0][1] > 0);
  assert.equal(widths[1][1], 0, 'nothing draws no sliver');

  const [file] = await Promise.all([page.waitForEvent('download'),
    card(page, 'w_costs').getByRole('button', { name: 'Export CSV' }).click()]);
  assert.equal(file.suggestedFilename(), 'garden-log-costs-costs.csv');
  noPageErrors(page);
});

test('a trip\'s tile counts its packing list with its stops', async () => {
  const page = await chromium.newPage();
  const stops = part('w_grid', 'data.grid', 'Full schedule', 'activities', { col: 1, row: 1, col_span: 12, row_span: 3 },
    { columns: ['day', 'title'] });
  const packing = part('w_checklist', 'data.checklist', 'Packing list', 'packing', { col: 1, row: 4, col_span: 6, row_span: 3 },
    { label_field: 'item', checked_field: 'done' });
  const appId = await makeToolThrough(bridge, 'Lisbon packing', [stops, packing], {
    activities: [],
    packing: ['Passport', 'Hat', 'Adapter', 'Sunscreen', 'Sandals'].map((item, i) => ({ id: `p${i}`, item, done: i < 3 })),
  });
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  await tile.scrollIntoViewIfNeeded();
  const facts = () => tile.locator('.tile-fact').evaluateAll((all) => all.map((f) => [
    f.querySelector('.tile-fact-label').textContent, f.querySelector('.tile-fact-value').textContent]));
  await eventually(facts, (f) => f.some(([label, value]) => label === 'Rows' && value === '5'));
  noPageErrors(page);
});
