// A tool's own page (/api/apps/<id>/html: what its own window and the
// shared page's window show) beside the main window, for the same tools with
// rows in them, over the program's bridge: every part shows the same figures,
// texts and fields in both. The trip example, which every newcomer opens:
// after an edit every figure it shows follows the data, its packing list
// keeps its own rows, and its stops are on a map. And a mini app a model
// made: the main window shows the model's page.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, startDevBridge } from '../lib/dev_bridge.mjs';
import { startFakeLlama } from '../lib/fake_llama.mjs';

const chromium = useBrowser();
let bridge;
const tools = {};
const TRIP = 'app-weekend-itinerary';
const RENOVATION = 'app-renovation-tracker';

const cell = (col, row, col_span, row_span) => ({ col, row, col_span, row_span });

before(async () => {
  bridge = await startDevBridge({ examples: true });
  // Worked-out costs, money, a weight in kg, ticks, a checklist of named
  // items with prices.
  tools.fuel = await makeToolThrough(bridge, 'Fuel log', [
    { ...part('w_spent', 'viz.metric', 'Spent on fuel', 'fills', cell(1, 1, 4, 1), { unit: 'AUD' }), formula: 'SUM(fills.cost)' },
    { ...part('w_weight', 'viz.metric', 'Heaviest load', 'fills', cell(5, 1, 4, 1), { unit: 'kg' }), formula: 'MAX(fills.load)' },
    part('w_grid', 'data.grid', 'Fills', 'fills', cell(1, 2, 12, 3), {
      columns: ['date', 'litres', 'price_per_litre', 'cost', 'load', 'full'],
      number_columns: ['litres', 'load'],
      money_columns: ['price_per_litre', 'cost'],
      tick_columns: ['full'],
      worked_out: [{ key: 'cost', op: 'multiply', of: ['litres', 'price_per_litre'] }],
    }),
    part('w_check', 'data.checklist', 'Shopping', 'shopping', cell(1, 5, 6, 2), { label_field: 'item', checked_field: 'got' }),
  ], {
    fills: [
      { id: 'f1', date: '2026-01-03', litres: 40, price_per_litre: 1.85, load: 3.95, full: true },
      { id: 'f2', date: '2026-01-10', litres: 38.5, price_per_litre: 1.9, load: 12, full: false },
    ],
    shopping: [{ id: 's1', item: 'Milk', got: false, price: 2.4 }, { id: 's2', item: 'Bread', got: true, price: 1234.5 }],
  });
  // A table that has no rows yet: its own columns, no others.
  tools.empty = await makeToolThrough(bridge, 'Bills', [
    part('w_bills', 'data.grid', 'Bills', 'bills', cell(1, 1, 12, 3), { columns: ['what', 'amount', 'paid'], money_columns: ['amount'], tick_columns: ['paid'] }),
    { ...part('w_owed', 'viz.metric', 'Owed', 'bills', cell(1, 4, 4, 1), { unit: 'AUD' }), formula: 'SUM(bills.amount)' },
  ], { bills: [] });
  // A note without an amount first: the table's columns are its own, not
  // the first row's; a budget with a large target.
  tools.budget = await makeToolThrough(bridge, 'Kitchen budget', [
    part('w_used', 'viz.progress', 'Budget used', 'budget_total', cell(1, 1, 6, 1), {}),
    part('w_costs', 'data.grid', 'Costs', 'expenses', cell(1, 2, 12, 3), { columns: ['vendor', 'amount', 'status'], money_columns: ['amount'] }),
  ], {
    budget_total: 45000,
    expenses: [{ id: 'e1', vendor: 'Note to self' }, { id: 'e2', vendor: 'Benchtops', amount: 1234.5, status: 'paid' }],
  });
});
after(async () => {
  await bridge?.close();
});

// Everything each part (by its id) shows a person: its text and the value
// of each field. A map shows its pins (its tiles come from outside, which a
// test does not reach).
const shownParts = (page, cards, body) => page.locator(cards).evaluateAll((all, bodySelector) => Object.fromEntries(all.map((card) => {
  const el = card.querySelector(bodySelector);
  if (!el) return [card.dataset.partId, null];
  if (el.querySelector('.qp-map')) {
    return [card.dataset.partId, { pins: el.querySelectorAll('.leaflet-marker-icon, .leaflet-overlay-pane path.leaflet-interactive').length }];
  }
  const fields = [...el.querySelectorAll('input, select, textarea')].map((f) => (f.type === 'checkbox' || f.type === 'radio'
    ? `${f.type}:${f.checked}` : `${f.tagName.toLowerCase()}:${f.value}`));
  return [card.dataset.partId, { text: el.innerText.replace(/\s+/g, ' ').trim(), fields }];
})), body);

async function mainWindow(id) {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: id, mode: 'committed' }));
  await page.locator('.part-card[data-part-id]').first().waitFor();
  return page;
}

async function ownPage(id) {
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const page = await chromium.newPage();
  await page.goto(`${bridge.origin}/api/apps/${encodeURIComponent(id)}/html?token=${encodeURIComponent(token)}`);
  await page.locator('#app-grid .card[data-part-id]').first().waitFor();
  return page;
}

const partsOfMain = (page) => shownParts(page, '.part-card[data-part-id]', '.part-body');
const partsOfPage = (page) => shownParts(page, '#app-grid .card[data-part-id]', '.card-body');

async function compare(id) {
  const main = await mainWindow(id);
  const own = await ownPage(id);
  // Both draw once their data is there (a map once its library is loaded).
  let want = null;
  const got = await eventually(async () => {
    want = await partsOfMain(main);
    return partsOfPage(own);
  }, (parts) => JSON.stringify(parts) === JSON.stringify(want), 8000).catch(() => partsOfPage(own));
  assert.deepEqual(got, want, `the own page of ${id} shows other things than the main window`);
  noPageErrors(main);
  noPageErrors(own);
  return { main, own, parts: want };
}

test('each part shows on the tool\'s own page what it shows in the main window', async () => {
  const fuel = await compare(tools.fuel);
  // The figures are worked out as the main window works them out: the
  // costs from litres and prices, a weight in kg, names in the checklist.
  assert.match(fuel.parts.w_spent.text, /\$147\.15/);
  assert.match(fuel.parts.w_weight.text, /12 kg/);
  assert.match(fuel.parts.w_check.text, /Milk.*Bread/);
  assert.doesNotMatch(fuel.parts.w_check.text, /\$/);

  const empty = await compare(tools.empty);
  assert.doesNotMatch(empty.parts.w_bills.text, /vendor|category|notes/i);
  assert.match(empty.parts.w_bills.text, /what.*amount.*paid/);

  const budget = await compare(tools.budget);
  assert.match(budget.parts.w_costs.text, /status/);
  assert.match(budget.parts.w_used.text, /\$1,234\.50 of \$45,000\.00/);

  await compare(RENOVATION);
  const trip = await compare(TRIP);
  // Its map waits to be let reach the map service.
  assert.match(trip.parts.w_map.text, /Show the map$/);
});

// The figures the trip example shows, in the main window.
async function tripFigures(page) {
  const body = (id) => page.locator(`.part-card[data-part-id="${id}"] .part-body`);
  const text = async (id) => (await body(id).innerText()).replace(/\s+/g, ' ').trim();
  return {
    cost: await text('w_metric_total'),
    itinerary: await text('w_timeline'),
    footer: (await body('w_grid').locator('tfoot').innerText()).replace(/\s+/g, ' ').trim(),
    packing: await text('w_checklist'),
    packed: await text('w_progress_done'),
  };
}

test('the trip example: every figure follows an edit, and the packing list keeps its own rows', async () => {
  const main = await mainWindow(TRIP);
  const before = await tripFigures(main);
  assert.match(before.cost, /\$457\.00/);
  assert.match(before.itinerary, /312/);
  assert.match(before.packed, /0 of 5/);

  // A stop's cost edited in the schedule: from 312 to 350.
  const costCell = main.locator('.part-card[data-part-id="w_grid"] input[data-cell][data-row="day-1"][data-col="cost"]');
  await costCell.fill('350');
  await costCell.press('Enter');
  const edited = await eventually(() => tripFigures(main), (f) => /\$495\.00/.test(f.cost));
  assert.match(edited.itinerary, /350/);
  assert.doesNotMatch(edited.itinerary, /312/);
  assert.match(edited.footer, /\$495\.00/);
  assert.doesNotMatch(edited.footer, /457/);

  // An item packed is no stop.
  const add = main.locator('.part-card[data-part-id="w_checklist"] input[data-add]');
  await add.fill('Sunscreen');
  await add.press('Enter');
  await eventually(() => tripFigures(main), (f) => /Sunscreen/.test(f.packing) && /0 of 6/.test(f.packed));
  // Ticking an item counts it as packed.
  await main.locator('.part-card[data-part-id="w_checklist"] input[data-check="pack-1"]').check();
  await eventually(() => tripFigures(main), (f) => /1 of 6/.test(f.packed));
  const afterAdd = await tripFigures(main);
  assert.doesNotMatch(afterAdd.itinerary, /Sunscreen/);
  assert.equal(await main.locator('.part-card[data-part-id="w_grid"] tbody tr:has(input[data-cell])').count(), 2);
  const data = await bridge.invoke('load_mini_app_data', { appId: TRIP });
  assert.equal(data.activities.length, 2);
  assert.equal(data.packing.length, 6);
  assert.equal(data.expenses, undefined, 'the stops are kept once');
  noPageErrors(main);

  // Its stops on the map, once it may reach the map service.
  await main.locator('.part-card[data-part-id="w_map"]').getByRole('button', { name: 'Show the map' }).click();
  await main.locator('.part-card[data-part-id="w_map"] .leaflet-overlay-pane path.leaflet-interactive').nth(1).waitFor();

  // The own page agrees with the main window after the edits, its map too.
  const again = await compare(TRIP);
  assert.deepEqual(again.parts.w_map, { pins: 2 });

  // The Tools page: the tile's figures, and "Save a copy" counts the rows
  // the tool shows (two stops and six things to pack).
  const tiles = await chromium.newPage();
  await tiles.goto(bridge.pageUrl());
  const tile = tiles.locator(`.tool-tile[data-app-id="${TRIP}"]`);
  const facts = () => tile.locator('.tile-fact').evaluateAll((all) => Object.fromEntries(all.map((f) => [
    f.querySelector('.tile-fact-label').textContent, f.querySelector('.tile-fact-value').textContent])));
  const read = await eventually(facts, (f) => f.Total !== undefined);
  assert.equal(read.Rows, '2');
  assert.equal(read.Total, '$495.00');
  await tile.locator('.tile-more').click();
  const saved = tiles.waitForEvent('download');
  await tile.getByRole('menuitem', { name: 'Save a copy as a file' }).click();
  await saved;
  await tiles.getByText(/was saved to your downloads, with its 8 rows/).waitFor();
  noPageErrors(tiles);
});

test('a mini app a model made opens on the model\'s page, under the model\'s name', async () => {
  const rule = (system, content) => ({ when: { system }, answer: { content } });
  const plan = {
    title: 'Cafe spend', description: 'What I spend on coffee.', app_concept: 'A list.', data_shape_description: 'vendor, amount',
    ui_and_feature_spec: 'Cards.', places_to_geocode: [],
  };
  const llama = await startFakeLlama({
    rules: [
      rule('Lead Application Architect', JSON.stringify(plan)),
      rule('Data Extraction & Structuring Engineer', JSON.stringify({ items: [{ vendor: 'Bean Bar', amount: 3.5 }] })),
      rule('Full-Stack Frontend Engineer',
        '<!DOCTYPE html><html><head><title>Cafe</title></head><body><h1 id="made">Coffee, by the model</h1></body></html>'),
    ],
  });
  try {
    await bridge.invoke('update_engine_settings', { llamaServerUrl: llama.url, forceFallback: false });
    const made = await bridge.invoke('create_mini_app', { title: '', prompt: 'track my coffee spending', lifespan: 'Project' });
    assert.equal(made.title, 'Cafe spend');
    assert.match(made.app_id, /^app-cafe-spend-/);
    const page = await chromium.newPage();
    await page.goto(bridge.pageUrl({ view: 'open-tool', tool: made.app_id, mode: 'committed' }));
    const frame = page.frameLocator('.own-page-frame');
    await frame.locator('#made').waitFor();
    assert.equal(await frame.locator('#made').textContent(), 'Coffee, by the model');
    // No trip's parts laid out by rule.
    assert.equal(await page.locator('.part-card').count(), 0);
    assert.equal(await page.getByText('SCHEDULE & CHECKLIST').count(), 0);
    noPageErrors(page);
  } finally {
    await bridge.invoke('update_engine_settings', { llamaServerUrl: '', forceFallback: true }).catch(() => {});
    await llama.close();
  }
});
