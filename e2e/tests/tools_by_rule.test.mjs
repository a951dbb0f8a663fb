// Tools made from plain words with no model, used as a person uses them,
// through the development bridge (the real dispatcher over a real
// application state) in Chromium: a file's columns going to the tool's
// columns, words that refuse a part, the column a person named, a column of
// dates the person added, the examples' figures and order, a part added by
// rule reading the tool's rows, typing kept over a reload, and a removed
// tool put back under its own id with its share address.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dropFile, useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, openToolInUse, part, rowsOf, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: true });

const card = (page, id) => page.locator(`[data-part-id="${id}"]`);
const global = { kind: 'global' };

// A tool as New tool and the words make it with no model: the costs tool.
async function madeFromWords(title, words) {
  const made = await bridge.invoke('create_mini_app', { title, prompt: words, lifespan: 'Project' });
  return made.app_id;
}

async function change(appId, prompt, scope = global) {
  return bridge.invoke('compile_app_blueprint_patch', {
    request: { app_id: appId, scope, prompt, attached_files: [], connected_sources: [] },
  });
}

const kinds = async (appId) => (await bridge.invoke('load_app_blueprint', { appId })).widgets.map((w) => w.widget_type);
const headings = (page, id) => card(page, id).locator('thead th button.qp-sort').evaluateAll((bs) => bs.map((b) => b.dataset.col));
const cellValues = (page, id, column) => card(page, id).locator(`input[data-col="${column}"]`).evaluateAll((all) => all.map((a) => a.value));

// A column added by hand under a table, as a person adds one.
async function addColumnByHand(grid, name) {
  await grid.getByRole('textbox', { name: 'New column' }).fill(name);
  await grid.getByRole('button', { name: 'Add column' }).click();
}

// A new row with `value` typed into its `column` (a new row comes first).
async function newRowWith(grid, column, value) {
  await grid.getByRole('button', { name: 'Add row' }).click();
  const cell = grid.locator('tbody tr[data-row]').first().locator(`input[data-col="${column}"]`);
  await cell.fill(value);
  await cell.press('Enter');
}

const STOCK = 'item,quantity,price\nLavender candle,12,8.50\nVanilla candle,20,7.00\nCedar candle,5,12.00\n'
  + 'Rose candle,10,9.50\nSoy tealights,12,4.00\n';

test('a stock file dropped on a costs tool puts each of its columns in its place, once', async () => {
  const page = await chromium.newPage();
  const appId = await madeFromWords('Candle shop stock', "a candle shop's stock");
  await openToolInUse(page, bridge, appId);
  const drop = card(page, 'w_dropzone').locator('[data-drop]');
  await drop.waitFor();
  await dropFile(page, drop, { name: 'stock.csv', type: 'text/csv', content: STOCK });
  await page.getByText('Added 5 rows from stock.csv.', { exact: false }).waitFor();

  const rows = await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.length === 5);
  const lavender = rows.find((r) => r.vendor === 'Lavender candle');
  assert.deepEqual(Object.keys(lavender).sort(), ['amount', 'date', 'id', 'quantity', 'vendor']);
  assert.equal(lavender.amount, 8.5, 'the price is the money');
  assert.equal(lavender.quantity, 12, 'the quantity is a column of its own');

  const shown = await headings(page, 'w_grid_expenses');
  assert.ok(shown.includes('quantity') && shown.includes('amount') && shown.includes('vendor'), shown.join());
  for (const gone of ['cost', 'item', 'price', 'status', 'title']) assert.ok(!shown.includes(gone), `${gone} in ${shown.join()}`);
  await eventually(() => cellValues(page, 'w_grid_expenses', 'quantity'), (v) => v.includes('12') && v.includes('20'));
  // Total spent is the prices added up, never the number of candles.
  await card(page, 'w_metric_spent').getByText('$41.00').waitFor();
  noPageErrors(page);
});

test('words that refuse a part never add it, and take it away where the tool has it', async () => {
  const page = await chromium.newPage();
  const appId = await madeFromWords('Plant watering', 'a log of watering my plants');
  const before = await kinds(appId);
  for (const words of ['remove the map', 'no timer please']) {
    const answer = await change(appId, words);
    assert.match(answer.file_notes[0], /^Nothing was changed/, words);
    assert.deepEqual(answer.blueprint.widgets.map((w) => w.widget_type), before, words);
  }

  // Through the editor's own words: nothing is added, and the banner says so.
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await page.locator('.editor-request').fill("I don't need a map");
  await page.getByRole('button', { name: 'Build tool' }).click();
  await page.locator('.editor-banner').getByText('The tool has no map to take away.', { exact: false }).waitFor();
  assert.deepEqual(await kinds(appId), before);

  // A tool with a map: the words take it away, and say so.
  await change(appId, 'add a map of the plants');
  assert.ok((await kinds(appId)).includes('data.map'));
  const taken = await change(appId, "I don't need a map");
  assert.ok(!(await kinds(appId)).includes('data.map'));
  assert.ok(taken.file_notes.some((n) => /^Took “Route map” off the tool, as asked\./.test(n)), taken.file_notes.join(' | '));
  noPageErrors(page);
});

test('the column the words name is the one a big number and a pie chart use', async () => {
  const page = await chromium.newPage();
  const appId = await madeFromWords('Baby feeds', 'feeds for the baby');
  await openToolInUse(page, bridge, appId);
  const grid = card(page, 'w_grid_expenses');
  // The person adds a column for the ml and two rows with a figure in it.
  await addColumnByHand(grid, 'ml');
  for (const ml of ['120', '90']) await newRowWith(grid, 'ml', ml);
  const rows = await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.filter((x) => typeof x.ml === 'number').length === 2);
  assert.deepEqual(rows.map((r) => r.ml).sort(), [120, 90].sort(), 'typed figures are kept as numbers');

  // Its big number, set by words, totals the ml.
  const set = await change(appId, 'the total ml she drank', { kind: 'control', widget_id: 'w_metric_spent' });
  assert.equal(set.blueprint.widgets.find((w) => w.id === 'w_metric_spent').formula, 'SUM(expenses.ml)');
  await page.reload();
  await card(page, 'w_metric_spent').getByText('210 mL').waitFor();

  // The quick answers offer the column the person added.
  await page.getByRole('button', { name: 'Edit' }).click();
  // Edit asks for the mode first and draws the page again after: a press on
  // the part before that lands on the page in use.
  await page.locator('.editor-draft').waitFor();
  await card(page, 'w_metric_gst').click({ position: { x: 8, y: 8 } });
  const chips = page.locator('.quick-answers');
  await chips.getByRole('button', { name: 'Total' }).click();
  await eventually(async () => (await bridge.invoke('load_app_blueprint', { appId })).widgets.find((w) => w.id === 'w_metric_gst').formula,
    (f) => f === 'SUM(expenses.ml)');

  // A pie chart of one column by another groups and adds them up.
  const gigs = part('w_gigs', 'data.grid', 'Gigs', 'gigs', { col: 1, row: 1, col_span: 12, row_span: 3 },
    { columns: ['date', 'venue', 'fee'], number_columns: ['fee'] });
  const band = await makeToolThrough(bridge, 'Band gigs', [gigs], { gigs: [
    { id: 'g1', date: '2026-03-01', venue: 'The Corner', fee: 400 },
    { id: 'g2', date: '2026-03-08', venue: 'Northcote Social', fee: 650 },
    { id: 'g3', date: '2026-03-15', venue: 'The Corner', fee: 350 },
  ] });
  const pie = (await change(band, 'A pie chart of the fees by venue')).blueprint.widgets.find((w) => w.widget_type === 'viz.donut');
  assert.equal(pie.title, 'Fee by venue');
  assert.deepEqual(pie.props.fields, { group: 'venue', value: 'fee' });
  await openToolInUse(page, bridge, band);
  await card(page, pie.id).getByText('The Corner').waitFor();
  noPageErrors(page);
});

test('a column the person adds to an empty table makes no row, and its dates are kept and sorted as dates', async () => {
  const page = await chromium.newPage();
  const appId = await madeFromWords('Plants', 'my house plants');
  await openToolInUse(page, bridge, appId);
  const grid = card(page, 'w_grid_expenses');
  await addColumnByHand(grid, 'Last watered');
  await eventually(() => headings(page, 'w_grid_expenses'), (h) => h.includes('last_watered'));
  await grid.getByText('No rows yet. Press Add row, or drop a file here.').waitFor();
  assert.deepEqual(await rowsOf(bridge, appId, 'expenses'), [], 'no row was made for the column');

  const addRow = grid.getByRole('button', { name: 'Add row' });
  const place = await addRow.boundingBox();
  for (const day of ['01/08/2026', '05/05/2024', '12/03/2028']) {
    await newRowWith(grid, 'last_watered', day);
    const now = await addRow.boundingBox();
    assert.deepEqual([Math.round(now.x), Math.round(now.y)], [Math.round(place.x), Math.round(place.y)], 'Add row stays where it was');
  }
  const rows = await eventually(() => rowsOf(bridge, appId, 'expenses'),
    (r) => r.length === 3 && r.every((x) => /^\d{4}-\d{2}-\d{2}$/.test(x.last_watered)));
  assert.deepEqual(rows.map((r) => r.last_watered).sort(), ['2024-05-05', '2026-08-01', '2028-03-12']);
  await grid.getByRole('button', { name: /^last watered/ }).click();
  await eventually(() => cellValues(page, 'w_grid_expenses', 'last_watered'), (v) => v.join() === '05/05/2024,01/08/2026,12/03/2028');

  // A figure typed as a new column's name is what goes in a cell: no column.
  await grid.getByRole('textbox', { name: 'New column' }).fill('4.50');
  await grid.getByRole('textbox', { name: 'New column' }).press('Enter');
  await grid.getByText('reads as something to go in a cell', { exact: false }).waitFor();
  assert.ok(!(await headings(page, 'w_grid_expenses')).includes('4_50'));
  noPageErrors(page);
});

test('the examples: a quote is no money spent, and the trip lists its days in order with their costs as money', async () => {
  const page = await chromium.newPage();
  await openToolInUse(page, bridge, 'app-renovation-tracker');
  const spent = card(page, 'w_metric_spent');
  await spent.getByText('$5,395.50').waitFor();
  const grid = card(page, 'w_grid_expenses');
  await grid.getByRole('button', { name: 'Add row' }).click();
  const row = grid.locator('tbody tr[data-row]').first();
  const quote = async (column, value) => {
    await row.locator(`input[data-col="${column}"]`).fill(value);
    await row.locator(`input[data-col="${column}"]`).press('Tab');
    await eventually(() => rowsOf(bridge, 'app-renovation-tracker', 'expenses'), (r) => r.some((x) => String(x[column]) === value));
  };
  await quote('vendor', 'Kitchen Co');
  await quote('amount', '3200');
  await quote('status', 'Quote');
  await eventually(() => rowsOf(bridge, 'app-renovation-tracker', 'expenses'), (r) => r.some((x) => x.status === 'Quote' && x.amount === 3200));
  await spent.getByText('$5,395.50').waitFor();
  assert.equal(await spent.getByText('$8,595.50').count(), 0);

  await openToolInUse(page, bridge, 'app-weekend-itinerary');
  const schedule = card(page, 'w_grid');
  await schedule.getByRole('button', { name: 'Add row' }).click();
  const day3 = schedule.locator('tbody tr[data-row]').first();
  for (const [column, value] of [['day', 'Day 3'], ['title', 'Yarra Valley'], ['cost', '90']]) {
    await day3.locator(`input[data-col="${column}"]`).fill(value);
    await day3.locator(`input[data-col="${column}"]`).press('Tab');
    await eventually(() => rowsOf(bridge, 'app-weekend-itinerary', 'activities'), (r) => r.some((x) => String(x[column]) === value));
  }
  const timeline = card(page, 'w_timeline');
  await timeline.getByText('Yarra Valley').waitFor();
  const days = await timeline.locator('li').evaluateAll((items) => items.map((li) => li.textContent.replace(/\s+/g, ' ').trim()));
  assert.match(days[0], /^Day 1 /);
  assert.match(days[2], /^Day 3 Yarra Valley/);
  assert.match(days[0], /\$312\.00/, 'a cost shows as money');
  noPageErrors(page);
});

test('a map a build adds reads the rows of the tool\'s table', async () => {
  const page = await chromium.newPage();
  const appId = await madeFromWords('Climbing log', 'a climbing log of routes I climbed, with the crag, grade and date');
  const built = await change(appId, 'a map of the crags');
  const map = built.blueprint.widgets.find((w) => w.widget_type === 'data.map');
  assert.equal(map.binding_key, 'expenses', 'the list the table shows');
  const data = await bridge.invoke('load_mini_app_data', { appId });
  await bridge.invoke('save_mini_app_data', { appId, data: { ...data, expenses: ['Arapiles', 'Grampians', 'Blue Mountains', 'Frog Buttress', 'Mount Buffalo']
    .map((crag, i) => ({ id: `c${i}`, vendor: crag, location: crag, date: '2026-02-0' + (i + 1) })) } });
  await openToolInUse(page, bridge, appId);
  await card(page, map.id).waitFor();
  await eventually(() => card(page, map.id).textContent(), (t) => t && !t.includes('No rows yet'));
  noPageErrors(page);
});

test('a cell being typed in survives a reload, which opens the tool that was open', async () => {
  const page = await chromium.newPage();
  const appId = await madeFromWords('Stock count', 'counting the stock');
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await page.getByRole('button', { name: 'Use tool' }).click();
  const grid = card(page, 'w_grid_expenses');
  await grid.getByRole('button', { name: 'Add row' }).click();
  await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.length === 1);
  const cell = grid.locator('tbody tr[data-row]').first().locator('input[data-col="vendor"]');
  await cell.click();
  await page.keyboard.type('Beeswax wraps');
  await page.reload();
  // Back in the tool, with the words in the cell and kept.
  await page.locator('.editor').waitFor();
  await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.length === 1 && r[0].vendor === 'Beeswax wraps');
  await eventually(() => cellValues(page, 'w_grid_expenses', 'vendor'), (v) => v.includes('Beeswax wraps'));
  noPageErrors(page);
});

test('a shared tool removed and put back keeps its id and its share address, and its name is not edited there', async () => {
  const page = await chromium.newPage();
  const appId = await madeFromWords('Subscriptions', 'my subscriptions');
  await bridge.invoke('set_tool_shared', { appId, on: true });
  const share = await bridge.invoke('tool_share_info', { appId });
  const address = share.url.replace(/^http:\/\/[^/]+/, bridge.origin);

  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  await tile.getByRole('button', { name: 'More for Subscriptions' }).click();
  await tile.getByRole('menuitem', { name: 'Remove' }).click();
  await tile.waitFor({ state: 'detached' });
  await page.locator('.tools-undo-slot').getByRole('button', { name: 'Undo' }).click();
  await page.locator(`.tool-tile[data-app-id="${appId}"]`).waitFor();
  const blueprint = await bridge.invoke('load_app_blueprint', { appId });
  assert.equal(blueprint.shared_on_network, true);

  const shared = await chromium.newPage();
  await shared.goto(address);
  await shared.locator('.editor').waitFor();
  assert.equal(await shared.getByText('This tool cannot be shown.', { exact: false }).count(), 0);
  const name = shared.getByRole('textbox', { name: 'Tool name' });
  assert.equal(await name.evaluate((el) => el.readOnly), true, 'a rename there would be dropped');
  noPageErrors(page);
});

test('the focus goes on to the tool after Use tool, and Tab out of a row reaches its buttons', async () => {
  const page = await chromium.newPage();
  const grid = part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 },
    { columns: ['vendor', 'amount'] });
  const appId = await makeToolThrough(bridge, 'Keys', [grid], { expenses: [{ id: 'r1', vendor: 'A', amount: 1 }, { id: 'r2', vendor: 'B', amount: 2 }] });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await page.getByRole('button', { name: 'Use tool' }).click();
  await eventually(() => page.evaluate(() => document.activeElement?.dataset?.act), (act) => act === 'add-row');

  const last = card(page, 'w_grid').locator('tr[data-row="r1"] input[data-col="amount"]');
  await last.click();
  await page.keyboard.type('5');
  await page.keyboard.press('Tab');
  await eventually(() => page.evaluate(() => [document.activeElement?.dataset?.act, document.activeElement?.dataset?.row]),
    ([act, row]) => act === 'detail' && row === 'r1');
  noPageErrors(page);
});

test('with no model the Tasks page says before planning that it needs one, and a copy opened beside its tool is named a copy', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'tasks' }));
  await page.locator('.task-model-note').getByText('Planning a task needs the on-device model', { exact: false }).waitFor();
  await page.getByRole('button', { name: 'Show the steps' }).waitFor();

  const appId = await madeFromWords('Home inventory', 'a home inventory');
  const blueprint = await bridge.invoke('load_app_blueprint', { appId });
  const copy = { kind: 'quorvel-tool-copy', version: 1, title: 'Home inventory', saved_at: '2026-01-01T00:00:00.000Z', blueprint, data: { expenses: [] } };
  await page.goto(bridge.pageUrl());
  await page.locator(`.tool-tile[data-app-id="${appId}"]`).waitFor();
  await page.locator('input[type="file"][accept=".json,application/json"]').setInputFiles({
    name: 'home-inventory.quorvel.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(copy)),
  });
  await page.locator('.editor').waitFor();
  const tools = await bridge.invoke('list_mini_apps');
  assert.ok(tools.some((t) => t.title === 'Home inventory (copy)'), tools.map((t) => t.title).join());
  noPageErrors(page);
});

// What a person saw cut or clipped, window by window: each case measures
// the thing in the page.
test('figures, dates, tiles, columns and the editor fit the window at 800, 1280 and 390 wide', async () => {
  const appId = await madeFromWords('Fitting costs', 'a list of costs');
  const data = await bridge.invoke('load_mini_app_data', { appId });
  await bridge.invoke('save_mini_app_data', { appId, data: { ...data, expenses: [
    { id: 'a', date: '2026-03-01', vendor: 'Tiles R Us', category: 'Tiling', amount: 1200, notes: 'Floor tiles' },
    { id: 'b', date: '2026-03-04', vendor: 'Sparky', category: 'Electrical', amount: 950, notes: '' },
  ] } });
  const whole = (locator) => locator.evaluateAll((all) => all.filter((el) => el.scrollWidth > el.clientWidth + 1)
    .map((el) => el.value ?? el.textContent));
  const cases = [
    [800, 900, async (page) => {
      await openToolInUse(page, bridge, appId);
      const figure = card(page, 'w_budget_progress').locator('.qp-figure');
      await figure.getByText('$2,150.00').waitFor();
      assert.deepEqual(await whole(figure), [], 'the figure is whole');
    }],
    [1280, 900, async (page) => {
      await openToolInUse(page, bridge, appId);
      const dates = card(page, 'w_grid_expenses').locator('input[data-col="date"]');
      await dates.first().waitFor();
      assert.deepEqual(await whole(dates), [], 'every date is whole');
    }],
    [1280, 800, async (page) => {
      // Columns added past the table's right edge: the last one is reached,
      // by the button at the edge, and the button goes once it is in view.
      const added = await madeFromWords('Fuel', 'a list of costs');
      const blueprint = await bridge.invoke('load_app_blueprint', { appId: added });
      await bridge.invoke('save_mini_app_data', { appId: added, data: { ...(await bridge.invoke('load_mini_app_data', { appId: added })),
        __columns_w_grid_expenses: ['litres', 'year', 'odometer'],
        expenses: [{ id: 'a', date: '2026-03-01', vendor: 'BP', category: 'Fuel', amount: 80, notes: '', litres: 40, year: 2026, odometer: 41200 }] } });
      assert.ok(blueprint.widgets.some((w) => w.id === 'w_grid_expenses'));
      await openToolInUse(page, bridge, added);
      const grid = card(page, 'w_grid_expenses');
      const last = grid.locator('thead th button.qp-sort[data-col="odometer"]');
      await last.waitFor();
      const inView = async () => {
        const [cell, box] = await Promise.all([last.boundingBox(), grid.locator('.qp-scroll').boundingBox()]);
        return cell.x + cell.width <= box.x + box.width + 1;
      };
      const more = grid.getByRole('button', { name: 'Show the columns further right' });
      if (!(await inView())) {
        await more.click();
        while (!(await inView()) && await more.isVisible()) await more.click();
        assert.ok(await inView(), 'the last column comes into view');
        assert.equal(await more.isVisible(), false, 'and nothing more is said to lie beyond it');
        await grid.getByRole('button', { name: 'Show the columns further left' }).waitFor();
      }
    }],
    [390, 844, async (page) => {
      // The bar over a tool in use keeps to a fifth of a phone's height,
      // with Edit in view.
      await openToolInUse(page, bridge, appId);
      const bar = await page.locator('.editor-topbar').boundingBox();
      assert.ok(bar.y + bar.height <= 844 * 0.25, `the top bar ends at ${bar.y + bar.height} of 844`);
      const edit = await page.locator('.editor-topbar').getByRole('button', { name: 'Edit' }).boundingBox();
      assert.ok(edit.x >= 0 && edit.x + edit.width <= 390, `Edit at ${edit.x}`);
    }],
    [390, 844, async (page) => {
      await page.goto(bridge.pageUrl());
      await page.locator(`.tool-tile[data-app-id="${appId}"]`).waitFor();
      const beside = await page.locator('.content').evaluate((el) => el.getBoundingClientRect().width);
      assert.ok(beside >= 380, `the page has the window's width, not ${beside}px`);
      const tiles = await page.locator('.tool-tile').evaluateAll((all) => all.map((t) => t.getBoundingClientRect().right));
      assert.ok(tiles.every((right) => right <= 390), `tiles end at ${tiles.join(', ')}`);
      await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
      await page.locator('.editor-dock').waitFor();
      const out = await page.locator('.editor-dock, .editor-name, .editor-canvas-slot').evaluateAll((all) => all
        .filter((el) => el.getBoundingClientRect().right > 391).map((el) => el.className));
      assert.deepEqual(out, [], 'the editor stays in the window');
    }],
  ];
  for (const [width, height, check] of cases) {
    const page = await chromium.newPage({ viewport: { width, height } });
    await check(page);
    noPageErrors(page);
  }
});
