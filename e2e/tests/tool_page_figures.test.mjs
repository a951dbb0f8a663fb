// A tool's own page (/api/apps/<id>/html: what its own window and the
// shared page's window show) beside the main window, for the same tools with
// rows in them, over the program's bridge: every part shows the same figures,
// texts and fields in both. The trip example, which every newcomer opens:
// after an edit every figure it shows follows the data, its packing list
// keeps its own rows, and its stops are on a map. And a mini app a model
// made: the main window shows the model's page.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openToolPage, useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, startDevBridge } from '../lib/dev_bridge.mjs';
import { startFakeLlama } from '../lib/fake_llama.mjs';

const chromium = useBrowser();
let bridge;
const tools = {};
let calendarCount = '';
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
  // What the builder wires with rows in it: a list of birthdays read as
  // yearly days (a rule, a calendar, a countdown), a chart that keeps to the
  // last 30 days, a footer that leaves out a pace, a counter that keeps its
  // counts in the list.
  // Days from today as the pages see it (they run in UTC).
  const day = (n, yearsBack = 0) => {
    const d = new Date();
    d.setUTCDate(d.getUTCDate() + n);
    d.setUTCFullYear(d.getUTCFullYear() - yearsBack);
    return d.toISOString().slice(0, 10);
  };
  // The calendar opens on this month, or on the month of the next birthday
  // when none falls in this one, and then names that month (and its year
  // when it is not this year's): "1 in January 2027".
  const inMonthOf = (m) => [5, 40].filter((n) => day(n).slice(5, 7) === day(m).slice(5, 7)).length;
  if (inMonthOf(0)) {
    calendarCount = `${inMonthOf(0)} this month`;
  } else {
    const next = new Date(`${day(5)}T00:00:00Z`);
    const month = next.toLocaleString('en-GB', { month: 'long', timeZone: 'UTC' });
    const year = next.getUTCFullYear() === new Date().getUTCFullYear() ? '' : ` ${next.getUTCFullYear()}`;
    calendarCount = `${inMonthOf(5)} in ${month}${year}`;
  }
  tools.figures = await makeToolThrough(bridge, 'Birthdays and runs', [
    part('w_people', 'data.grid', 'People', 'people', cell(1, 1, 12, 3), {
      columns: ['name', 'birthday'], date_columns: ['birthday'], yearly_dates: ['birthday'],
      row_rules: [{ column: 'birthday', when: 'soon', value: 14, tone: 'warn', label: 'Coming up' }],
    }),
    part('w_calendar', 'data.calendar', 'Birthday calendar', 'people', cell(1, 4, 6, 3), { fields: { date: 'birthday', label: 'name' } }),
    part('w_next', 'input.countdown', 'Next birthday', 'people', cell(7, 4, 6, 2), { fields: { date: 'birthday', label: 'name' } }),
    part('w_runs', 'data.grid', 'Runs', 'runs', cell(1, 7, 12, 3), {
      columns: ['date', 'kilometres', 'pace_per_km', 'coffees'], date_columns: ['date'], number_columns: ['kilometres', 'pace_per_km', 'coffees'],
    }),
    part('w_line', 'viz.line', 'Kilometres over the last 30 days', 'runs', cell(1, 10, 6, 2), {
      fields: { date: 'date', label: 'date', value: 'kilometres' }, where: { column: 'date', when: 'within_last', value: 30 },
    }),
    part('w_taps', 'input.tap_counter', 'Tap for a coffee', 'tap_counts_w_taps', cell(7, 10, 6, 2), { tally: { list: 'runs', count: 'coffees', date: 'date' } }),
  ], {
    // Years back in fours, so a birthday on 29 February stays that day.
    people: [{ id: 'p1', name: 'Ben', birthday: day(5, 28) }, { id: 'p2', name: 'Cleo', birthday: day(40, 24) }],
    runs: [
      { id: 'r1', date: day(-45), kilometres: 12, pace_per_km: 6, coffees: 1 },
      { id: 'r2', date: day(-3), kilometres: 5, pace_per_km: 5.5, coffees: 2 },
      { id: 'r3', date: day(0), kilometres: 3, pace_per_km: 5, coffees: 4 },
    ],
  });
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

// The tool's own page, in the frame of the bridge's page around it, and
// the browser's page holding it.
async function ownPage(id) {
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const page = await chromium.newPage();
  const frame = await openToolPage(page, `${bridge.origin}/api/apps/${encodeURIComponent(id)}/html?token=${encodeURIComponent(token)}`);
  await frame.locator('#app-grid .card[data-part-id]').first().waitFor();
  return { page, frame };
}

const partsOfMain = (page) => shownParts(page, '.part-card[data-part-id]', '.part-body');
const partsOfPage = (page) => shownParts(page, '#app-grid .card[data-part-id]', '.card-body');

async function compare(id) {
  const main = await mainWindow(id);
  const { page: ownWindow, frame: own } = await ownPage(id);
  // Both draw once their data is there (a map once its library is loaded).
  let want = null;
  const got = await eventually(async () => {
    want = await partsOfMain(main);
    return partsOfPage(own);
  }, (parts) => JSON.stringify(parts) === JSON.stringify(want), 8000).catch(() => partsOfPage(own));
  assert.deepEqual(got, want, `the own page of ${id} shows other things than the main window`);
  noPageErrors(main);
  noPageErrors(ownWindow);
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

  // The figures of what the builder wires: the same in both, and what they
  // should be.
  const wired = await compare(tools.figures);
  assert.match(wired.parts.w_people.text, /2 rows 1 flagged/);
  assert.match(wired.parts.w_calendar.text, new RegExp(`\\b${calendarCount}\\b`));
  assert.match(wired.parts.w_next.text, /^5 days to go Ben$/);
  assert.match(wired.parts.w_runs.text, /3 rows 20 7 Work/, 'the footer adds up kilometres and coffees, not the pace');
  assert.match(wired.parts.w_taps.text, /^4 Coffees/, "today's row of the list holds the count");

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
  // The page shows an item as it is typed; the store has it once its save lands.
  const data = await eventually(() => bridge.invoke('load_mini_app_data', { appId: TRIP }),
    (d) => Array.isArray(d.packing) && d.packing.length === 6);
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
  // the tile counts: the table's two stops, to which the six things to
  // pack on a checklist of their own are not added.
  const tiles = await chromium.newPage();
  await tiles.goto(bridge.pageUrl());
  const tile = tiles.locator(`.tool-tile[data-app-id="${TRIP}"]`);
  const facts = (of) => () => of.locator('.tile-fact').evaluateAll((all) => Object.fromEntries(all.map((f) => [
    f.querySelector('.tile-fact-label').textContent, f.querySelector('.tile-fact-value').textContent])));
  // The figure its big number shows, under the big number's title.
  const read = await eventually(facts(tile), (f) => f['Estimated cost'] !== undefined);
  assert.equal(read.Rows, '2');
  assert.equal(read['Estimated cost'], '$495.00');
  // "Save a copy" from a tile's menu: the line the page then says of it.
  const saveCopy = async (of, title) => {
    await of.locator('.tile-more').click();
    const saved = tiles.waitForEvent('download');
    await of.getByRole('menuitem', { name: 'Save a copy as a file' }).click();
    await saved;
    return eventually(() => tiles.locator('.tools-status').innerText(), (t) => t.includes(`“${title}” was saved`));
  };
  assert.match(await saveCopy(tile, 'Weekend Melbourne trip'), /with its 2 rows/);
  // The renovation's four records, not its two connected sources as well.
  const renovation = tiles.locator(`.tool-tile[data-app-id="${RENOVATION}"]`);
  assert.equal((await eventually(facts(renovation), (f) => f.Rows !== undefined)).Rows, '4');
  assert.match(await saveCopy(renovation, 'Home renovation & receipts'), /with its 4 rows/);
  noPageErrors(tiles);
});

test('the renovation example: every figure follows an edit, in the main window, its own page and its tile', async () => {
  const main = await mainWindow(RENOVATION);
  const figures = async () => {
    const text = async (id) => (await main.locator(`.part-card[data-part-id="${id}"] .part-body`).innerText()).replace(/\s+/g, ' ').trim();
    return {
      spent: await text('w_metric_spent'),
      gst: await text('w_metric_gst'),
      used: await text('w_budget_progress'),
      bars: await text('w_chart_breakdown'),
      footer: (await main.locator('.part-card[data-part-id="w_grid_expenses"] tfoot').innerText()).replace(/\s+/g, ' ').trim(),
    };
  };
  assert.match((await figures()).spent, /\$5,395\.50/);
  // The plumbing from 1,450 to 2,000.
  const amount = main.locator('.part-card[data-part-id="w_grid_expenses"] input[data-cell][data-row="exp-101"][data-col="amount"]');
  await amount.fill('2000');
  await amount.press('Enter');
  const edited = await eventually(figures, (f) => /\$5,945\.50/.test(f.spent));
  assert.match(edited.gst, /\$540\.50/);
  assert.match(edited.used, /\$5,945\.50 of \$45,000\.00/);
  assert.match(edited.bars, /Plumbing \$2,000\.00/);
  assert.match(edited.footer, /4 rows \$5,945\.50/);
  noPageErrors(main);
  await compare(RENOVATION);
  const [tile] = await bridge.invoke('load_tool_tiles', { appIds: [RENOVATION] });
  assert.deepEqual([tile.row_count, tile.total], [4, 5945.5]);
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
