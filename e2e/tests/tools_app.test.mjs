// The front end end to end: the built page in headless Chromium against the
// development bridge (the real dispatcher over a real application state on
// temporary folders). Each scenario keeps a screenshot.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { dropFile, tinyPdf, useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  bridge = await startDevBridge();
});
after(async () => {
  await bridge?.close();
});

const makeTool = (title, widgets, data) => makeToolThrough(bridge, title, widgets, data);

const card = (page, id) => page.locator(`[data-part-id="${id}"]`);

test('the Tools page lists the two example tools', async () => {
  const page = await chromium.newPage();
  const listed = await bridge.invoke('list_mini_apps');
  const examples = listed.filter((t) => ['app-renovation-tracker', 'app-weekend-itinerary'].includes(t.app_id));
  assert.equal(examples.length, 2);
  await page.goto(bridge.pageUrl());
  await page.getByRole('heading', { name: 'Your tools' }).waitFor();
  for (const tool of examples) {
    const tile = page.locator(`.tool-tile[data-app-id="${tool.app_id}"]`);
    await tile.getByRole('button', { name: tool.title, exact: true }).waitFor();
    await tile.getByText('Example', { exact: true }).waitFor();
  }
  assert.equal(await page.title(), 'Quorvel');
  await saveScreenshot(page, 'tools-page-examples');
  noPageErrors(page);
});

test('a new tool is made from a typed request and its parts appear', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const before = new Set((await bridge.invoke('list_mini_apps')).map((t) => t.app_id));
  await page.getByRole('button', { name: 'New tool' }).first().click();
  const request = page.getByLabel('Describe the tool');
  await request.waitFor();
  await request.fill('Track what the kitchen renovation costs: each supplier, the amount and whether it is paid, with the total spent.');
  await page.getByRole('button', { name: 'Build tool' }).click();
  await page.getByText(/^Your tool is built: \d+ parts?\./).waitFor({ timeout: 30000 });

  const made = (await bridge.invoke('list_mini_apps')).find((t) => !before.has(t.app_id));
  assert.ok(made, 'a new tool is listed');
  const blueprint = await bridge.invoke('load_app_blueprint', { appId: made.app_id });
  assert.ok(blueprint.widgets.length > 0, 'the build gave the tool parts');
  const firstPage = blueprint.pages.length ? blueprint.pages[0].id : null;
  const shown = blueprint.widgets.filter((w) => !firstPage || !w.props?.page || w.props.page === firstPage);
  await eventually(() => page.locator('[data-part-id]').count(), (n) => n === shown.length);
  for (const widget of shown) await card(page, widget.id).waitFor();
  await saveScreenshot(page, 'new-tool-built');
  noPageErrors(page);
});

test('a row added in the table survives a reload', async () => {
  const page = await chromium.newPage();
  const grid = part('w_data_grid_1', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 },
    { columns: ['vendor', 'amount'], number_columns: ['amount'] });
  const appId = await makeTool('Kitchen costs', [grid], { expenses: [{ id: 'row-1', vendor: 'Tile Depot', amount: 120 }] });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const table = card(page, grid.id);
  await table.getByText('1 row').first().waitFor();
  await table.getByRole('button', { name: 'Add row' }).click();

  const saved = await eventually(() => bridge.invoke('load_mini_app_data', { appId }), (d) => d.expenses?.length === 2);
  const ids = saved.expenses.map((r) => String(r.id));
  assert.equal(new Set(ids).size, 2, 'the new row has an id of its own');
  assert.equal(saved.expenses.find((r) => r.id === 'row-1')?.vendor, 'Tile Depot', 'the row that was there is kept');

  await page.reload();
  await card(page, grid.id).getByText('2 rows').first().waitFor();
  await saveScreenshot(page, 'table-row-after-reload');
  noPageErrors(page);
});

test('the build shows progress from BuildProgress and can be stopped', async () => {
  const page = await chromium.newPage();
  const appId = await makeTool('Trip costs', [], null);
  await bridge.holdBuilds(true);
  try {
    await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
    const request = page.getByLabel('Describe the tool');
    await request.waitFor();
    await request.fill('A list of the trip stops with what each one costs.');
    const socket = page.waitForEvent('websocket');
    await page.getByRole('button', { name: 'Build tool' }).click();
    await page.getByText('Working out what the tool needs.', { exact: false }).waitFor();
    assert.match((await socket).url(), /\/ws\?token=/);

    // The event may be published before the page's socket is open: publish
    // until the page shows it.
    const line = 'Step 2 of 5. Choosing the parts';
    await eventually(async () => {
      await bridge.publishProgress({ app_id: appId, done: 2, total: 5, label: 'Choosing the parts' });
      return page.locator('.editor-progress').textContent();
    }, (text) => text === line);
    // An event of another tool does not move the line.
    await bridge.publishProgress({ app_id: 'app-someone-else', done: 4, total: 5, label: 'Not this one' });
    await page.locator('.titlebar-working').getByText(line).waitFor();
    await saveScreenshot(page, 'build-progress');

    // The held build ends as soon as it sees the stop flag.
    await page.getByRole('button', { name: 'Stop' }).click();
    await page.getByText('Build stopped. Nothing was changed.').waitFor({ timeout: 15000 });
    assert.equal(await page.locator('.editor-progress').count(), 0);
    assert.equal(await page.locator('.titlebar-working').isVisible(), false);
    const blueprint = await bridge.invoke('load_app_blueprint', { appId });
    assert.deepEqual(blueprint.widgets, [], 'a stopped build leaves the tool as it was');
    await saveScreenshot(page, 'build-stopped');
  } finally {
    await bridge.holdBuilds(false);
  }
  noPageErrors(page);
});

test('words no rule knows leave the tool as it was, and the page says why instead of "built"', async () => {
  const page = await chromium.newPage();
  const grid = part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 },
    { columns: ['vendor', 'date', 'amount'] });
  const appId = await makeTool('Bathroom costs', [grid], { expenses: [{ id: 'r1', vendor: 'Tile Depot', date: '2026-01-02', amount: 120 }] });
  const blueprint = await bridge.invoke('load_app_blueprint', { appId });
  const data = await bridge.invoke('load_mini_app_data', { appId });
  const described = (await bridge.invoke('list_mini_apps')).find((t) => t.app_id === appId).description;
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const table = card(page, grid.id);
  await table.getByText('1 row').first().waitFor();
  const heads = () => table.locator('th button.qp-sort').allTextContents();
  const headsBefore = await heads();

  const request = page.getByLabel('Describe the tool');
  await request.fill('add a column for notes');
  await page.getByRole('button', { name: 'Build tool' }).click();
  const banner = page.locator('.editor-banner');
  await banner.getByText(/^Nothing was changed: the model that reads your words is not on this computer or not running, and Quorvel has no rule for these words\./).waitFor({ timeout: 30000 });
  assert.doesNotMatch(await banner.textContent(), /Your tool is built|Built by rule/);
  assert.deepEqual(await heads(), headsBefore, 'the columns keep their order');
  assert.equal(await request.inputValue(), 'add a column for notes', 'the words stay, to be put another way');
  assert.deepEqual(await bridge.invoke('load_app_blueprint', { appId }), blueprint);
  assert.deepEqual(await bridge.invoke('load_mini_app_data', { appId }), data);
  assert.equal((await bridge.invoke('list_mini_apps')).find((t) => t.app_id === appId).description, described);
  await saveScreenshot(page, 'change-changed-nothing');
  noPageErrors(page);
});

test('a file dropped on a tool is read, once, and Undo takes the drop back', async () => {
  const page = await chromium.newPage();
  const drop = part('w_media_dropzone_1', 'media.dropzone', 'Receipts', 'expenses', { col: 1, row: 1, col_span: 6, row_span: 1 });
  const grid = part('w_data_grid_1', 'data.grid', 'Costs', 'expenses', { col: 1, row: 2, col_span: 12, row_span: 3 },
    { columns: ['vendor', 'amount'] });
  const appId = await makeTool('Receipts', [drop, grid], { expenses: [{ id: 'mine', vendor: 'Glass Co', amount: 80 }] });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const target = card(page, drop.id).locator('.part-body-inner > *').first();
  await target.waitFor();
  const dropCsv = () =>
    dropFile(page, target, { name: 'receipt.csv', type: 'text/csv', content: 'vendor,amount\nTile Depot,120\nPaint World,45.50\n' });
  const banner = page.locator('.editor-banner');
  const total = (data) => data.expenses.reduce((sum, row) => sum + Number(row.amount || 0), 0);

  // The drop says how many rows it added.
  await dropCsv();
  await banner.getByText('Added 2 rows from receipt.csv. Press Ctrl+Z to take them back.').waitFor();
  const read = await eventually(() => bridge.invoke('load_mini_app_data', { appId }), (d) => d.expenses?.length >= 3);
  assert.match(JSON.stringify(read.expenses), /Tile Depot/);
  assert.equal(total(read), 245.5);
  await card(page, grid.id).getByText('3 rows').first().waitFor();
  await saveScreenshot(page, 'file-dropped');

  // The same file again adds nothing, and says so.
  await dropCsv();
  await banner.getByText('Nothing was added: receipt.csv was added before, and its 2 rows are in the tool still.').waitFor();
  assert.equal(total(await bridge.invoke('load_mini_app_data', { appId })), 245.5);
  await card(page, grid.id).getByText('3 rows').first().waitFor();

  // A row that comes in from elsewhere meanwhile stays; Undo takes the
  // drop's rows back.
  const elsewhere = await bridge.invoke('load_mini_app_data', { appId });
  await bridge.invoke('save_mini_app_data', {
    appId, data: { ...elsewhere, expenses: [...elsewhere.expenses, { id: 'phone', vendor: 'Tiler', amount: 410 }] },
  });
  await card(page, grid.id).getByText('4 rows').first().waitFor();
  await page.locator('.editor-topbar').getByRole('button', { name: 'Undo' }).click();
  await page.getByText('Undid the last change.').waitFor();
  const undone = await eventually(() => bridge.invoke('load_mini_app_data', { appId }), (d) => d.expenses?.length === 2);
  assert.deepEqual(undone.expenses.map((row) => row.id).sort(), ['mine', 'phone']);
  await card(page, grid.id).getByText('2 rows').first().waitFor();

  // Its rows taken back, the file adds them again.
  await dropCsv();
  await banner.getByText('Added 2 rows from receipt.csv. Press Ctrl+Z to take them back.').waitFor();
  await eventually(() => bridge.invoke('load_mini_app_data', { appId }), (d) => d.expenses?.length === 4);
  noPageErrors(page);
});

test('a PDF dropped on a tool is read by the document reader and ends as rows', async () => {
  const page = await chromium.newPage();
  const drop = part('w_media_dropzone_1', 'media.dropzone', 'Receipts', 'expenses', { col: 1, row: 1, col_span: 6, row_span: 1 });
  const appId = await makeTool('Quotes', [drop], { expenses: [] });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const target = card(page, drop.id).locator('.part-body-inner > *').first();
  await target.waitFor();
  await dropFile(page, target, { name: 'quote.pdf', type: 'application/pdf', content: tinyPdf(['Paint $45.00', 'Tiles $120.50']) });

  const read = await eventually(() => bridge.invoke('load_mini_app_data', { appId }), (d) => d.expenses?.length >= 2);
  assert.deepEqual(read.expenses.map((row) => row.amount).sort((a, b) => a - b), [45, 120.5]);
  assert.doesNotMatch(JSON.stringify(read), /data:application\/pdf/);
  noPageErrors(page);
});

test('a save that fails is shown, not swallowed', async () => {
  const page = await chromium.newPage();
  const grid = part('w_data_grid_1', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 }, { columns: ['vendor'] });
  const appId = await makeTool('Soon gone', [grid], { expenses: [] });
  // The page's timers run on a clock the test can move on.
  await page.clock.install();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await card(page, grid.id).getByRole('button', { name: 'Add row' }).waitFor();
  // The tool goes away behind the page's back; the next save cannot land.
  await bridge.invoke('archive_and_destroy_mini_app', { appId });
  await card(page, grid.id).getByRole('button', { name: 'Add row' }).click();
  const banner = page.locator('.editor-banner');
  const failed = banner.getByText(/^The change to the rows could not be saved: .+\. Your change is still on this page; try again\.$/);
  await failed.waitFor();
  // It stays up (it names a failure) past the time a passing note goes,
  // and the row is still on the page.
  await page.clock.fastForward(60_000);
  assert.equal(await failed.isVisible(), true);
  await card(page, grid.id).getByText('1 row').first().waitFor();
  await saveScreenshot(page, 'failed-save-shown');
  noPageErrors(page);
});

// A failed save's words go once a later save lands: that save carries the
// change that failed with it, for the rows and for the tool alike.
test('a failed save is said until a later save lands, and the change it failed to keep is kept', async () => {
  const page = await chromium.newPage();
  const grid = part('w_data_grid_1', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 }, { columns: ['vendor'] });
  const appId = await makeTool('Saved at last', [grid], { expenses: [] });
  // The first save of each kind is refused as a full disk would refuse it.
  const refused = new Set();
  await page.route(/\/invoke\/(save_mini_app_data|save_app_blueprint)$/, (route) => {
    const command = route.request().url().split('/').pop();
    if (refused.has(command)) return route.fallback();
    refused.add(command);
    return route.fulfill({ status: 500, json: { error: 'Storage error: No space left on device (os error 28)' } });
  });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const banner = page.locator('.editor-banner');
  const addRow = card(page, grid.id).getByRole('button', { name: 'Add row' });

  await addRow.click();
  await banner.getByText('The change to the rows could not be saved: Storage error: No space left on device', { exact: false }).waitFor();
  await addRow.click();
  await banner.waitFor({ state: 'detached' });
  assert.equal((await bridge.invoke('load_mini_app_data', { appId })).expenses.length, 2, 'both rows are kept');

  const name = page.getByLabel('Tool name');
  await name.fill('Saved at last, renamed');
  await name.press('Enter');
  await banner.getByText('The tool could not be saved: Storage error: No space left on device', { exact: false }).waitFor();
  await page.getByRole('button', { name: 'Table', exact: true }).click();
  await banner.getByText('The tool could not be saved', { exact: false }).waitFor({ state: 'detached' });
  const blueprint = await bridge.invoke('load_app_blueprint', { appId });
  assert.equal(blueprint.title, 'Saved at last, renamed');
  assert.equal(blueprint.widgets.length, 2);
  noPageErrors(page);
});

// Whether a banner stays is said by what set it, not read from its words:
// a passing note that names a part "Settings" goes, a removal that Undo
// takes back stays.
test('a banner stays for what it tells, whatever its words', async () => {
  const page = await chromium.newPage();
  const grid = part('w_data_grid_1', 'data.grid', 'Settings', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 }, { columns: ['vendor'] });
  const appId = await makeTool('Banners', [grid], { expenses: [] });
  await page.clock.install();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const lock = page.getByLabel('Lock this part', { exact: false });
  await lock.waitFor();
  const banner = page.locator('.editor-banner .banner-text');
  const steps = [
    ['a note on a part named Settings', () => lock.check(), '"Settings" is locked. Changes you ask for will leave it as it is.', false],
    ['a removal Undo takes back', () => page.keyboard.press('Delete'), 'Removed 1 part. Press Ctrl+Z to put it back.', true],
    ['an undo', () => page.keyboard.press('Control+z'), 'Undid the last change.', false],
  ];
  for (const [what, act, text, stays] of steps) {
    await act();
    await banner.getByText(text, { exact: true }).waitFor();
    await page.clock.fastForward(60_000);
    assert.equal(await banner.getByText(text, { exact: true }).count(), stays ? 1 : 0, what);
  }
  noPageErrors(page);
});

test('texts from tools and answers stay text', async () => {
  const page = await chromium.newPage();
  const hostile = '<img src=x onerror="window.__quorvelHit=1">"\'&';
  const grid = part('w_data_grid_1', 'data.grid', hostile, 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 }, { columns: ['vendor'] });
  const made = await bridge.invoke('create_mini_app', { title: hostile, prompt: '', lifespan: 'Project' });
  const blueprint = await bridge.invoke('load_app_blueprint', { appId: made.app_id });
  await bridge.invoke('save_app_blueprint', {
    appId: made.app_id, blueprint: { ...blueprint, description: `<script>window.__quorvelHit=2</script>${hostile}`, widgets: [grid] },
  });
  await bridge.invoke('save_mini_app_data', { appId: made.app_id, data: { expenses: [{ id: 'r1', vendor: hostile }] } });

  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${made.app_id}"]`);
  await tile.getByRole('button', { name: made.title, exact: true }).waitFor();
  await tile.getByRole('button', { name: made.title, exact: true }).click();
  await page.getByLabel('Tool name').waitFor();
  assert.equal(await page.getByLabel('Tool name').inputValue(), made.title);
  await card(page, grid.id).getByText(hostile, { exact: true }).first().waitFor();
  assert.equal(await page.title(), `${made.title} · Quorvel`);
  assert.equal(await page.locator('img[src="x"], script:not([src])').count(), 0);
  assert.equal(await page.evaluate(() => window.__quorvelHit), undefined);
  await saveScreenshot(page, 'hostile-texts');
  noPageErrors(page);
});

test('a press on the sketch surface makes a box whose words are kept', async () => {
  const page = await chromium.newPage();
  const appId = await makeTool('Sketched', [], null);
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const surface = page.locator('.sketch-surface').first();
  await surface.getByRole('heading', { name: 'Sketch your tool' }).waitFor();
  // The surface may be drawn again once the tool has loaded, and its width
  // settles once the editor's style sheet is in, so the press goes through the
  // locator (which waits until the surface stands still) at a width read
  // after the tool's name is shown and two frames have kept it.
  await page.waitForFunction(() => document.querySelector('input[aria-label="Tool name"]')?.value === 'Sketched');
  const width = await surface.evaluate(async (el) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    let last = -1;
    for (;;) {
      const now = el.getBoundingClientRect().width;
      if (now === last && now > 0) return now;
      last = now;
      await frame();
      await frame();
    }
  });
  // A press (no drag) on the right half, in the second row of 110 pixels.
  await surface.click({ position: { x: width * 0.75, y: 150 } });
  const text = page.getByLabel('What goes in this box');
  await text.waitFor();
  assert.equal(await text.evaluate((el) => el === document.activeElement), true, 'the new box takes the focus');
  await text.fill('The total owed to each supplier');
  await page.getByLabel('Describe the tool').click();
  const saved = await eventually(() => bridge.invoke('load_app_blueprint', { appId }),
    (bp) => bp.widgets.length === 1 && bp.widgets[0].note === 'The total owed to each supplier');
  const [sketch] = saved.widgets;
  assert.equal(sketch.widget_type, 'sketch.box');
  assert.match(sketch.id, /^w_sketch_[0-9a-z]{5}$/);
  assert.deepEqual(sketch.grid, { col: 7, row: 2, col_span: 6, row_span: 1 });
  await page.getByText('This box is not built yet.', { exact: false }).waitFor();
  await saveScreenshot(page, 'sketched-box');
  noPageErrors(page);
});

// Presses Tab until `isThere` holds for the focused element (at most `max`
// presses); answers how many it took.
async function tabTo(page, isThere, max = 80) {
  for (let i = 1; i <= max; i += 1) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(isThere)) return i;
  }
  throw new Error(`Tab did not reach it in ${max} presses`);
}

test('a part is selected, renamed, locked and updated without a mouse, and the banner says what the update did', async () => {
  const page = await chromium.newPage();
  const metric = part('w_metric', 'viz.metric', 'Figure', 'expenses', { col: 1, row: 1, col_span: 4, row_span: 1 });
  const grid = part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 2, col_span: 12, row_span: 3 }, { columns: ['vendor', 'amount'] });
  const appId = await makeTool('Keys only', [metric, grid], { expenses: [{ id: 'r1', vendor: 'Tile Depot', amount: 30 }] });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await card(page, grid.id).waitFor();

  // Tab reaches each part; Enter selects the one with the focus, which keeps it.
  await tabTo(page, () => document.activeElement?.dataset?.partId === 'w_grid');
  await page.keyboard.press('Enter');
  await page.locator('[data-part-id="w_grid"].selected').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.dataset?.partId), 'w_grid');
  assert.equal(await card(page, grid.id).getAttribute('aria-label'), 'Costs, selected');

  // Its settings come next: the name, the lock and the note, then Update this part.
  await tabTo(page, () => document.activeElement?.classList.contains('inspector-name'));
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Supplier costs');
  await tabTo(page, () => document.activeElement?.closest('label')?.textContent.startsWith('Lock this part'));
  await page.keyboard.press('Space');
  await page.getByText('"Supplier costs" is locked. Changes you ask for will leave it as it is.').waitFor();
  let saved = await eventually(() => bridge.invoke('load_app_blueprint', { appId }),
    (bp) => bp.widgets.find((w) => w.id === 'w_grid')?.props?.locked === true);
  assert.equal(saved.widgets.find((w) => w.id === 'w_grid').title, 'Supplier costs');
  await tabTo(page, () => document.activeElement?.classList.contains('inspector-note'));
  await page.keyboard.type('zz qq');
  await tabTo(page, () => document.activeElement?.textContent === 'Update this part');
  await page.keyboard.press('Enter');
  // Nothing about the locked part changed, and the banner says so.
  await page.locator('.editor-banner').getByText('“Supplier costs” is locked, so nothing in it was changed. Unlock it to have it changed.').waitFor();
  assert.equal(await page.getByText('Part updated.').count(), 0);

  // A change the rules can make is named, and the figure named for what
  // it now works out.
  await card(page, metric.id).focus();
  await page.keyboard.press('Enter');
  await tabTo(page, () => document.activeElement?.classList.contains('inspector-note'));
  await page.keyboard.type('the average of the amounts');
  await tabTo(page, () => document.activeElement?.textContent === 'Update this part');
  await page.keyboard.press('Enter');
  await page.locator('.editor-banner').getByText(/^Updated “Average amount”: its name, what it works out/).waitFor();
  // The banner comes with the page drawn again; the save follows it.
  saved = await eventually(() => bridge.invoke('load_app_blueprint', { appId }),
    (bp) => bp.widgets.find((w) => w.id === 'w_metric')?.formula === 'AVG(expenses.amount)');
  assert.equal(saved.widgets.find((w) => w.id === 'w_metric').formula, 'AVG(expenses.amount)');
  await saveScreenshot(page, 'keyboard-part');
  noPageErrors(page);
});

test('a tile\'s menu opens above the tiles after it, each Open names its tool, and Add a part shows its tabs', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const listed = await bridge.invoke('list_mini_apps');
  for (const tool of listed) {
    await page.getByRole('button', { name: `Open ${tool.title}`, exact: true }).waitFor();
  }
  assert.equal(await page.getByRole('button', { name: 'Open', exact: true }).count(), 0);

  const tile = page.locator('.tool-tile[data-app-id]').first();
  await tile.getByRole('button', { name: `More for ${listed[0].title}` }).click();
  const items = tile.getByRole('menuitem');
  await items.first().waitFor();
  // Every item is drawn where it is, on top: what a press there hits is the item.
  for (const item of await items.all()) {
    const hit = await item.evaluate((el) => {
      const box = el.getBoundingClientRect();
      el.scrollIntoView({ block: 'nearest' });
      const now = el.getBoundingClientRect();
      return box.height > 0 && el.contains(document.elementFromPoint(now.x + now.width / 2, now.y + now.height / 2));
    });
    assert.equal(hit, true, await item.textContent());
  }
  await saveScreenshot(page, 'tile-menu');
  // Its keys: the first item has the focus, Down and Up move (wrapping),
  // Escape closes the menu and gives the focus back to "···".
  const focused = () => page.evaluate(() => document.activeElement?.textContent);
  const texts = await items.allTextContents();
  assert.equal(await focused(), texts[0]);
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), texts[1]);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), texts.at(-1));
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), texts[0]);
  await page.keyboard.press('Escape');
  assert.equal(await tile.locator('.menu').isHidden(), true);
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('tile-more')), true);

  await page.getByRole('button', { name: `Open ${listed[0].title}`, exact: true }).click();
  await page.getByRole('button', { name: 'More parts…' }).click();
  const tabs = page.getByRole('dialog', { name: 'Add a part' }).getByRole('tab');
  const names = await tabs.allTextContents();
  assert.ok(names.length > 2 && names[0].startsWith('All ('), names.join(' | '));
  assert.ok(names.every((n) => !n.includes('[object')), names.join(' | '));
  await tabs.nth(1).click();
  assert.equal(await tabs.nth(1).getAttribute('aria-selected'), 'true');
  noPageErrors(page);
});

test('a tool built from an attached table file shows the rows it reports putting in', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'new-tool' }));
  await page.getByLabel('Describe the tool').waitFor();
  await page.locator('.editor-request-box input[type=file]').setInputFiles({
    name: 'members.csv', mimeType: 'text/csv', buffer: Buffer.from('name,email\nAda,ada@x.org\nBob,bob@x.org\nCy,cy@x.org\n'),
  });
  await page.locator('.attach-pill', { hasText: 'members.csv' }).waitFor();
  await page.getByRole('button', { name: 'Build tool' }).click();
  await page.locator('.editor-banner').getByText('members.csv: its 3 rows were put in the tool.', { exact: false }).waitFor({ timeout: 30000 });
  for (const [row, name] of [[1, 'Ada'], [2, 'Bob'], [3, 'Cy']]) {
    assert.equal(await page.getByRole('textbox', { name: `name, row ${row}` }).inputValue(), name);
  }
  await saveScreenshot(page, 'built-from-table-file');
  noPageErrors(page);
});

test('a file longer than Quorvel reads from one, or a scan, is not attached to a build, and the page says why', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'new-tool' }));
  await page.getByLabel('Describe the tool').waitFor();
  let statement = 'date,vendor,amount\n';
  for (let i = 0; statement.length <= 250000; i += 1) statement += `2026-11-03,Vendor number ${100000 + i} Pty Ltd,346.50\n`;
  const files = page.locator('.editor-request-box input[type=file]');
  await files.setInputFiles({ name: 'statement.csv', mimeType: 'text/csv', buffer: Buffer.from(statement) });
  await page.locator('.editor-banner').getByText(
    `statement.csv was not attached: it is longer than Quorvel reads from one file, so only a part of it could be read. Only the first 250000 of ${statement.length} characters are kept. Split it into smaller files and attach each one.`,
  ).waitFor();
  assert.equal(await page.locator('.attach-pill').count(), 0);
  // Nor is a PDF whose pages are pictures, with the reader's reason.
  await files.setInputFiles({ name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.from(tinyPdf([]), 'latin1') });
  await page.locator('.editor-banner').getByText(
    'scan.pdf was not attached: it could not be read. This PDF has no text layer: its pages are pictures.').waitFor();
  assert.equal(await page.locator('.attach-pill').count(), 0);
  // A file read whole is still attached.
  await files.setInputFiles({ name: 'members.csv', mimeType: 'text/csv', buffer: Buffer.from('name,email\nAda,ada@x.org\n') });
  await page.locator('.attach-pill', { hasText: 'members.csv' }).waitFor();
  assert.equal(await page.locator('.attach-pill').count(), 1);
  noPageErrors(page);
});
