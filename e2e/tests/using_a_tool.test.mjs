// A tool in use as a person meets it in the first minutes, through the
// development bridge (the real dispatcher over a real application state):
// typing items into a checklist, a table that keeps its columns and shows
// each column in its own form, undoing a change in Use tool, moving
// through a table's cells from the keyboard, and a new tool left as it was
// made not being kept.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  bridge = await startDevBridge({ examples: false });
});
after(async () => {
  await bridge?.close();
});

const card = (page, id) => page.locator(`[data-part-id="${id}"]`);
const rowsOf = async (appId, key) => (await bridge.invoke('load_mini_app_data', { appId }))[key] ?? [];

// A packing tool as the rule builder makes one: a checklist and a table on
// the same list, neither declaring its columns.
async function packingTool(rows = []) {
  const checklist = part('w_list', 'data.checklist', 'Packing', 'activities', { col: 1, row: 1, col_span: 6, row_span: 2 },
    { label_field: 'title', checked_field: 'done' });
  const table = part('w_table', 'data.grid', 'Full schedule', 'activities', { col: 1, row: 3, col_span: 12, row_span: 3 },
    { editable: true, filterable: true, sortable: true });
  const appId = await makeToolThrough(bridge, 'Camping trip', [checklist, table], { activities: rows });
  return { appId, checklist, table };
}

async function openInUse(page, appId) {
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId, mode: 'committed' }));
  await page.locator('.editor-use').waitFor();
}

test('typing items into a checklist adds each one and ticks none', async () => {
  const page = await chromium.newPage();
  const { appId, checklist } = await packingTool();
  await openInUse(page, appId);
  const add = card(page, checklist.id).getByLabel('Add an item');
  await add.click();
  await page.keyboard.type('Rain jacket\nStove gas\nHead torch\n');

  const saved = await eventually(() => rowsOf(appId, 'activities'), (rows) => rows.length === 3);
  assert.deepEqual(saved.map((r) => [r.title, r.done]), [['Rain jacket', false], ['Stove gas', false], ['Head torch', false]]);
  assert.equal(await card(page, checklist.id).locator('input[type="checkbox"]:checked').count(), 0);
  assert.equal(await add.evaluate((el) => el === document.activeElement), true, 'the add field keeps the focus');
  assert.equal(await add.inputValue(), '');
  noPageErrors(page);
});

test('Use tool undoes a deleted row with Ctrl+Z and an edited cell with Undo', async () => {
  const page = await chromium.newPage();
  const { appId, table } = await packingTool([
    { id: 'r1', title: 'Tent', done: false },
    { id: 'r2', title: 'Stove', done: true },
  ]);
  await openInUse(page, appId);
  const undo = page.locator('.editor-topbar').getByRole('button', { name: 'Undo' });
  assert.equal(await undo.isDisabled(), true, 'nothing to undo yet');

  // A filter typed is no change to undo.
  await card(page, table.id).getByLabel('Filter the rows').fill('t');
  await card(page, table.id).getByLabel('Filter the rows').fill('');
  await card(page, table.id).getByRole('button', { name: 'Delete row 1' }).click();
  await eventually(() => rowsOf(appId, 'activities'), (rows) => rows.length === 1);
  await page.locator('.editor-topbar').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+z');
  await page.getByText('Undid the last change.').waitFor();
  const back = await eventually(() => rowsOf(appId, 'activities'), (rows) => rows.length === 2);
  assert.deepEqual(back.map((r) => r.title).sort(), ['Stove', 'Tent']);

  const cell = card(page, table.id).locator('tr[data-row="r2"] input[data-col="title"]');
  await cell.fill('Gas stove');
  await cell.press('Tab');
  await eventually(() => rowsOf(appId, 'activities'), (rows) => rows.some((r) => r.title === 'Gas stove'));
  await undo.click();
  await eventually(() => rowsOf(appId, 'activities'), (rows) => rows.find((r) => r.id === 'r2')?.title === 'Stove');
  assert.equal(await cell.inputValue(), 'Stove');
  assert.equal(await page.locator('.editor-use').count(), 1, 'the tool stays in use');
  await saveScreenshot(page, 'use-tool-undo');
  noPageErrors(page);
});

test('Enter and the arrow keys move between a table\'s cells as in a spreadsheet', async () => {
  const page = await chromium.newPage();
  const table = part('w_gear', 'data.grid', 'Gear', 'gear', { col: 1, row: 1, col_span: 12, row_span: 3 },
    { columns: ['title', 'notes', 'done'], tick_columns: ['done'] });
  const appId = await makeToolThrough(bridge, 'Gear list', [table], { gear: [
    { id: 'r1', title: 'Tent', done: false, notes: 'two person' },
    { id: 'r2', title: 'Stove', done: true, notes: '' },
    { id: 'r3', title: 'Mat', done: false, notes: 'blue' },
  ] });
  await openInUse(page, appId);
  const grid = card(page, table.id);
  const cell = (row, col) => grid.locator(`tr[data-row="${row}"] [data-col="${col}"]`);
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return el?.dataset?.row ? `${el.dataset.row}.${el.dataset.col}` : null;
  });

  await cell('r1', 'title').click();
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'r2.title', 'Enter goes down');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'r3.title');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(), 'r2.notes', 'ArrowRight leaves a cell that is only shown');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(), 'r2.done', 'a tick box is a cell too');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'r1.done');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'r2.title');

  // Typed into, the cell is being edited: the arrows move the caret, and
  // Enter stores the text and goes down.
  await page.keyboard.type('Gas stove');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focused(), 'r2.title');
  await page.keyboard.press('Enter');
  await eventually(focused, (at) => at === 'r3.title');
  const saved = await eventually(() => rowsOf(appId, 'gear'), (rows) => rows.find((r) => r.id === 'r2')?.title === 'Gas stove');
  assert.equal(saved.length, 3);
  // Escape puts back what the cell held before it was typed into.
  await page.keyboard.type('Hammock');
  await page.keyboard.press('Escape');
  assert.equal(await cell('r3', 'title').inputValue(), 'Mat');
  noPageErrors(page);
});

test('a table keeps its columns, ticks its tick column, counts its list and shows whole texts', async () => {
  const page = await chromium.newPage();
  const { appId, checklist, table } = await packingTool();
  const blueprint = await bridge.invoke('load_app_blueprint', { appId });
  const banner = part('w_banner', 'text.banner', 'Camping trip', 'subtitle', { col: 1, row: 7, col_span: 12, row_span: 1 });
  await bridge.invoke('save_app_blueprint', { appId, blueprint: { ...blueprint, widgets: [...blueprint.widgets, banner] } });
  await openInUse(page, appId);
  const heads = () => card(page, table.id).locator('thead th .qp-sort').evaluateAll((els) => els.map((e) => e.textContent.replace(/[↕▲▼]/g, '').trim()));
  const empty = await heads();
  assert.deepEqual(empty, ['day', 'date', 'title', 'location', 'cost', 'notes']);

  await card(page, checklist.id).getByLabel('Add an item').fill('Rain jacket');
  await card(page, checklist.id).getByLabel('Add an item').press('Enter');
  await card(page, table.id).locator('tbody tr[data-row]').first().waitFor();
  assert.deepEqual(await heads(), [...empty, 'done'], 'the columns shown while empty stay');
  const done = card(page, table.id).locator('tbody [data-col="done"]');
  assert.equal(await done.getAttribute('type'), 'checkbox');
  assert.equal(await done.isChecked(), false);
  assert.equal(await card(page, banner.id).locator('.qp-pill').textContent(), '1 row', 'the banner counts the tool\'s list');

  // Money in its column's form; a cut cell's whole text on hover and in
  // the row's detail.
  const costs = part('w_costs', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 4, row_span: 3 });
  const supplier = 'Tiling & Flooring Supplies of Greater Melbourne';
  const costsId = await makeToolThrough(bridge, 'Costs', [costs], { expenses: [
    { id: 'c1', date: '2026-10-28', vendor: supplier, category: 'Tiling', amount: 1450, notes: '' },
  ] });
  await openInUse(page, costsId);
  const row = card(page, costs.id).locator('tr[data-row="c1"]');
  const amount = row.locator('[data-col="amount"]');
  assert.equal(await amount.inputValue(), '$1,450.00');
  await amount.focus();
  assert.equal(await amount.inputValue(), '1450.00', 'the plain figure while editing');
  await amount.blur();
  assert.equal(await amount.inputValue(), '$1,450.00');
  const vendor = row.locator('[data-col="vendor"]');
  assert.ok(await vendor.evaluate((el) => el.scrollWidth > el.clientWidth), 'the narrow card cuts the supplier');
  assert.equal(await vendor.getAttribute('title'), supplier);
  await row.getByRole('button', { name: 'Show row 1 in full' }).click();
  const detail = card(page, costs.id).locator('.qp-row-detail');
  await detail.getByText(supplier, { exact: true }).waitFor();
  assert.equal(await detail.getByText('$1,450.00', { exact: true }).count(), 1);
  await saveScreenshot(page, 'table-row-in-full');
  noPageErrors(page);
});

test('a new tool left as it was made is not kept, and one with a change is', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const before = new Set((await bridge.invoke('list_mini_apps')).map((t) => t.app_id));
  const madeSince = async () => (await bridge.invoke('list_mini_apps')).filter((t) => !before.has(t.app_id));
  const tiles = page.locator('.tool-tile[data-app-id]');
  const newTool = async () => {
    await page.locator('.tool-tile-new').click();
    await page.getByLabel('Tool name').waitFor();
  };
  // The titles of the tiles of tools made here.
  const shownTitles = async () => {
    await page.locator('.tool-tile-new').waitFor();
    const shown = await tiles.evaluateAll((all) => all.map((t) => [t.dataset.appId, t.querySelector('.tile-title').textContent]));
    return shown.filter(([appId]) => !before.has(appId)).map(([, title]) => title);
  };

  // Left through the editor's own Tools button.
  await newTool();
  await page.getByTitle('Back to your tools').click();
  assert.deepEqual(await shownTitles(), []);
  // Left for Settings, then back to the tools; and one New tool after another.
  await newTool();
  await page.getByRole('navigation', { name: 'Pages' }).getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
  await page.getByRole('navigation', { name: 'Pages' }).getByRole('button', { name: 'Tools' }).click();
  assert.deepEqual(await shownTitles(), []);
  await newTool();
  const [first] = await madeSince();
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Find a tool or a page' }).getByRole('option', { name: /^New tool/ }).first().click();
  // The first is dropped as the second opens.
  await eventually(madeSince, (made) => made.length === 1 && made[0].app_id !== first.app_id);
  await page.getByTitle('Back to your tools').click();
  assert.deepEqual(await shownTitles(), []);
  assert.deepEqual(await madeSince(), []);

  // A name given and the tool left at once: the save on its way is waited
  // for, and the tool is kept under its name.
  await newTool();
  await page.getByLabel('Tool name').fill('Garden');
  await page.getByTitle('Back to your tools').click();
  assert.deepEqual(await shownTitles(), ['Garden']);
  assert.deepEqual((await madeSince()).map((t) => t.title), ['Garden']);
  noPageErrors(page);
});

// A new tool left unbuilt by a reload or by another address is still a
// new tool the page knows: it is dropped once it is left, as one left by
// the Tools button is.
test('a new tool left unbuilt by a reload or another address is not kept', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const before = new Set((await bridge.invoke('list_mini_apps')).map((t) => t.app_id));
  const madeSince = async () => (await bridge.invoke('list_mini_apps')).filter((t) => !before.has(t.app_id));
  const newTool = async () => {
    await page.locator('.tool-tile-new').click();
    await page.getByLabel('Tool name').waitFor();
    await eventually(madeSince, (made) => made.length === 1);
  };

  // A reload opens the same new tool; leaving it then drops it.
  await newTool();
  await page.reload();
  await page.getByLabel('Tool name').waitFor();
  await page.getByTitle('Back to your tools').click();
  await page.locator('.tool-tile-new').waitFor();
  await eventually(madeSince, (made) => made.length === 0);

  // Another address, then the tools again.
  await newTool();
  await page.goto('about:blank');
  await page.goto(bridge.pageUrl());
  await page.locator('.tool-tile-new').waitFor();
  await eventually(madeSince, (made) => made.length === 0);
  assert.equal(await page.locator('.tool-tile[data-app-id]').filter({ hasText: 'Untitled tool' }).count(), 0);
  noPageErrors(page);
});

// A checklist added from the row of parts beside a table reads the table's
// rows: the list the table shows, its column of words as the labels; the
// tool's rows are the table's rows, counted once; and "Work a column out"
// offers the empty column just added for it, and starts with it.
test('a checklist added beside a table reads its rows, and Work a column out offers the column just added', async () => {
  const page = await chromium.newPage();
  const table = part('w_costs', 'data.grid', 'Costs', 'expenses', { col: 1, row: 2, col_span: 12, row_span: 3 },
    { editable: true, sortable: true });
  const banner = { ...part('w_banner', 'text.banner', 'Fuel', 'subtitle', { col: 1, row: 1, col_span: 12, row_span: 1 }) };
  const rows = Array.from({ length: 10 }, (_, i) => ({ id: `r${i}`, date: `2026-01-${String(i + 1).padStart(2, '0')}`, vendor: `Stop ${i + 1}`, amount: 50 + i, litres: 25 + i }));
  const appId = await makeToolThrough(bridge, 'Fuel', [banner, table], { expenses: rows, subtitle: 'Fuel' });
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await page.locator('.editor-draft').waitFor();
  await page.locator('.editor-quickrow').getByRole('button', { name: 'Checklist', exact: true }).click();
  const added = await eventually(async () => (await bridge.invoke('load_app_blueprint', { appId })).widgets
    .find((w) => w.widget_type === 'data.checklist'), Boolean);
  assert.equal(added.binding_key, 'expenses', 'the list the table shows');
  assert.equal(added.props.label_field, 'vendor');
  const checklist = card(page, added.id);
  await checklist.getByText('Stop 1', { exact: true }).waitFor();
  assert.equal(await checklist.locator('input[type="checkbox"]').count(), 10);
  await card(page, 'w_banner').getByText('10 rows', { exact: true }).waitFor();

  // Ticked in the checklist, the table's row is ticked; no row is added.
  await page.getByRole('button', { name: 'Use tool' }).click();
  await page.locator('.editor-use').waitFor();
  await card(page, added.id).locator('label').filter({ hasText: 'Stop 2' }).locator('input').check();
  const ticked = await eventually(() => rowsOf(appId, 'expenses'), (r) => r.some((x) => x.done === true));
  assert.equal(ticked.length, 10);
  assert.deepEqual(ticked.filter((x) => x.done === true).map((x) => x.vendor), ['Stop 2']);
  await card(page, 'w_banner').getByText('10 rows', { exact: true }).waitFor();

  // A column added for working out is offered, and chosen, by Work a column out.
  const grid = card(page, 'w_costs');
  await grid.getByRole('textbox', { name: 'New column' }).fill('cost per litre');
  await grid.getByRole('button', { name: 'Add column' }).click();
  await grid.locator('thead th button.qp-sort[data-col="cost_per_litre"]').waitFor();
  await grid.getByRole('button', { name: 'Work a column out' }).click();
  const choice = grid.locator('select[data-sum-column]');
  assert.ok((await choice.locator('option').allTextContents()).includes('cost per litre'));
  assert.equal(await choice.inputValue(), 'cost_per_litre');
  await grid.locator('input[data-sum-text]').fill('amount / litres');
  await grid.getByRole('button', { name: 'Save' }).click();
  await eventually(() => rowsOf(appId, 'expenses'), (r) => r.find((x) => x.id === 'r0')?.cost_per_litre === 2);
  noPageErrors(page);
});

// What a person typed to describe a new tool is theirs before Build tool:
// leaving for the Tools page keeps the tool with it, and a reload while
// still typing puts it back into the box, kept.
test('a new tool\'s description is kept when the tool is left or the page reloaded before Build tool', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const before = new Set((await bridge.invoke('list_mini_apps')).map((t) => t.app_id));
  const box = page.getByLabel('Describe the tool');
  const described = 'the seed trays I sow each spring';
  await page.locator('.tool-tile-new').click();
  await eventually(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')), (name) => name === 'Describe the tool');
  await page.keyboard.type(described);
  await page.getByTitle('Back to your tools').click();
  await page.locator('.tool-tile-new').waitFor();
  const made = (await bridge.invoke('list_mini_apps')).filter((t) => !before.has(t.app_id));
  assert.equal(made.length, 1, 'the tool is kept');
  const { app_id: appId } = made[0];
  assert.equal((await bridge.invoke('load_app_blueprint', { appId })).global_prompt, described);

  await page.locator(`.tool-tile[data-app-id="${appId}"] .tile-open`).click();
  assert.equal(await box.inputValue(), described);
  const more = `${described}, and the day each one sprouts`;
  await box.click();
  await page.keyboard.press('End');
  await page.keyboard.type(', and the day each one sprouts');
  await page.reload();
  await page.locator('.editor').waitFor();
  assert.equal(await box.inputValue(), more);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Describe the tool');
  await eventually(() => bridge.invoke('load_app_blueprint', { appId }), (bp) => bp.global_prompt === more);
  noPageErrors(page);
});
