// A tool worked from the keyboard, through the development bridge: Escape
// and Ctrl+Z in the tool's fields, the "Add several" panel, where the focus
// goes after a row is deleted, the first focus of a new tool, a part added
// from the row of parts brought into view, the focus given back to the
// control that opened a dialog once it closes, and Ctrl+Z on the Tools page
// after a removal.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, openToolInUse, part, rowsOf, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });
const card = (page, id) => page.locator(`[data-part-id="${id}"]`);
const gearOf = (appId) => rowsOf(bridge, appId, 'gear');
// What has the focus: its data-act, data-col or label, or "body".
const focusOf = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  return el.dataset.act ? `${el.dataset.act}${el.dataset.row ? `:${el.dataset.row}` : ''}`
    : el.dataset.several ? `several:${el.dataset.several}`
      : el.getAttribute('aria-label') || el.className;
});

async function listTool(rows) {
  const checklist = part('w_list', 'data.checklist', 'Packing', 'gear', { col: 1, row: 1, col_span: 6, row_span: 2 },
    { label_field: 'title', checked_field: 'done' });
  const table = part('w_table', 'data.grid', 'Gear', 'gear', { col: 1, row: 3, col_span: 12, row_span: 3 },
    { columns: ['title', 'notes'], editable: true, filterable: true });
  const appId = await makeToolThrough(bridge, 'Gear list', [checklist, table], { gear: rows });
  return { appId, checklist, table };
}

test('in a field Ctrl+Z undoes the tool\'s last change, and Escape leaves the field', async () => {
  const page = await chromium.newPage();
  const { appId, checklist, table } = await listTool([{ id: 'r1', title: 'Tent', done: false }]);
  await openToolInUse(page, bridge, appId);
  const add = card(page, checklist.id).getByLabel('Add an item');
  await add.click();
  await page.keyboard.type('Rain jacket\n');
  await eventually(() => gearOf(appId), (rows) => rows.length === 2);
  assert.equal(await focusOf(page), 'Add an item', 'the add field keeps the focus');
  // The field holds nothing typed of its own: Ctrl+Z undoes the item.
  await page.keyboard.press('Control+z');
  await page.getByText('Undid the last change.').waitFor();
  await eventually(() => gearOf(appId), (rows) => rows.length === 1);

  // Tab leads on to other fields; in the table's filter Ctrl+Z undoes too.
  await add.fill('Stove');
  await add.press('Enter');
  await eventually(() => gearOf(appId), (rows) => rows.length === 2);
  const filter = card(page, table.id).getByLabel('Filter the rows');
  await filter.focus();
  await page.keyboard.press('Control+z');
  await eventually(() => gearOf(appId), (rows) => rows.length === 1);
  // Text typed there is the field's own to undo first, though the filter
  // draws the table anew at each key: the typing goes, the tool's last
  // change stays.
  await add.fill('Mat');
  await add.press('Enter');
  await eventually(() => gearOf(appId), (rows) => rows.length === 2);
  await filter.focus();
  await page.keyboard.type('te');
  await page.keyboard.press('Control+z');
  await eventually(() => filter.inputValue(), (text) => text === '');
  assert.equal(await focusOf(page), 'Filter the rows');
  assert.equal((await gearOf(appId)).length, 2);
  assert.equal(await card(page, table.id).locator('tbody tr[data-row]').count(), 2, 'the rows show unfiltered');
  // Then it undoes the tool's last change.
  await page.keyboard.press('Control+z');
  await eventually(() => gearOf(appId), (rows) => rows.length === 1);

  await filter.fill('');
  await page.keyboard.press('Escape');
  assert.equal(await focusOf(page), 'body', 'Escape leaves the filter');
  await add.click();
  await page.keyboard.type('Mat');
  await page.keyboard.press('Escape');
  assert.equal(await focusOf(page), 'body', 'Escape leaves the add field');
  noPageErrors(page);
});

test('Escape puts back the text an edited table cell held, and the cell keeps the focus', async () => {
  const page = await chromium.newPage();
  const { appId, table } = await listTool([{ id: 'r1', title: 'Tent', done: false, notes: '' }]);
  await openToolInUse(page, bridge, appId);
  const cell = card(page, table.id).locator('tr[data-row="r1"] input[data-col="title"]');
  await cell.click();
  await page.keyboard.press('F2');
  await page.keyboard.type(' and pegs');
  await page.keyboard.press('Escape');
  assert.equal(await cell.evaluate((el) => el === document.activeElement), true, 'the focus stays on the cell, not the page');
  assert.equal(await cell.inputValue(), 'Tent');
  // The typing stopped: the arrow keys go on from the cell.
  await page.keyboard.press('ArrowRight');
  await eventually(() => page.evaluate(() => document.activeElement?.dataset?.col), (col) => col === 'notes');
  assert.equal((await gearOf(appId))[0].title, 'Tent');
  noPageErrors(page);
});

test('"Add several" takes the focus, adds on Enter and closes on Escape', async () => {
  const page = await chromium.newPage();
  const { appId, table } = await listTool([]);
  await openToolInUse(page, bridge, appId);
  const grid = card(page, table.id);
  await grid.getByRole('button', { name: 'Add several…' }).click();
  assert.equal(await focusOf(page), 'several:first', 'the panel\'s first field has the focus');
  await page.keyboard.press('Escape');
  await grid.locator('.qp-several').waitFor({ state: 'detached' });
  assert.equal(await focusOf(page), 'several', 'the focus is back on Add several…');
  assert.equal(await page.locator('.editor-use').count(), 1, 'Escape closed only the panel');

  await page.keyboard.press('Enter');
  assert.equal(await focusOf(page), 'several:first');
  await page.keyboard.type('1 to 3');
  await page.keyboard.press('Enter');
  const rows = await eventually(() => gearOf(appId), (list) => list.length === 3);
  assert.equal(rows.length, 3);
  await grid.locator('.qp-several').waitFor({ state: 'detached' });
  assert.equal(await focusOf(page), 'several');
  noPageErrors(page);
});

test('after a row is deleted the focus goes to the row in its place, then the one before, then Add row', async () => {
  const page = await chromium.newPage();
  const { appId, table } = await listTool([
    { id: 'r1', title: 'Tent' }, { id: 'r2', title: 'Stove' }, { id: 'r3', title: 'Mat' },
  ]);
  await openToolInUse(page, bridge, appId);
  const grid = card(page, table.id);
  await grid.getByRole('button', { name: 'Delete row 1' }).click();
  await eventually(() => focusOf(page), (at) => at === 'delete:r2');
  await grid.locator('tr[data-row="r3"] [data-act="delete"]').focus();
  await page.keyboard.press('Enter');
  await eventually(() => focusOf(page), (at) => at === 'delete:r2');
  await page.keyboard.press('Enter');
  await eventually(() => focusOf(page), (at) => at === 'add-row');
  await eventually(() => gearOf(appId), (rows) => rows.length === 0);
  noPageErrors(page);
});

test('a new tool starts with the focus in its description', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  await page.locator('.tool-tile-new').click();
  await page.getByLabel('Describe the tool').waitFor();
  await eventually(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')), (name) => name === 'Describe the tool');
  await page.keyboard.type('the kitchen costs');
  assert.equal(await page.getByLabel('Describe the tool').inputValue(), 'the kitchen costs');
  noPageErrors(page);
});

test('a part added from the row of parts is brought into view, selected and focused', async () => {
  const page = await chromium.newPage({ viewport: { width: 1280, height: 700 } });
  const widgets = Array.from({ length: 8 }, (_, i) => part(`w_note${i}`, 'text.callout', `Note ${i + 1}`, `note${i}`,
    { col: 1, row: 1 + 2 * i, col_span: 12, row_span: 2 }));
  const appId = await makeToolThrough(bridge, 'Long tool', widgets, {});
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await page.locator('.editor-quickrow').waitFor();
  // The tool goes on below the window, once its parts are laid out.
  await eventually(() => page.locator('.part-card[data-part-id]').last().evaluate((c) => c.getBoundingClientRect().bottom),
    (foot) => foot > 700);
  const before = new Set(await page.locator('.part-card[data-part-id]').evaluateAll((all) => all.map((c) => c.dataset.partId)));
  await page.locator('.editor-quickrow').getByRole('button', { name: 'Checklist', exact: true }).click();
  const added = await eventually(
    () => page.locator('.part-card[data-part-id]').evaluateAll((all) => all.map((c) => c.dataset.partId)),
    (ids) => ids.some((id) => !before.has(id)));
  const id = added.find((one) => !before.has(one));
  const shown = await eventually(() => card(page, id).evaluate((c) => {
    const r = c.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: innerHeight, selected: c.classList.contains('selected'), focused: document.activeElement === c };
  }), (s) => s.selected && s.focused);
  assert.ok(shown.top >= 0 && shown.top < shown.height, `the new part is in view: ${JSON.stringify(shown)}`);
  noPageErrors(page);
});

test('a dialog closed with Escape gives the focus back to what opened it, through a menu too', async () => {
  const page = await chromium.newPage();
  const { appId } = await listTool([{ id: 'r1', title: 'Tent' }]);
  const active = () => page.evaluate(() => document.activeElement?.textContent?.trim() || document.activeElement?.tagName);
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const more = page.getByRole('button', { name: 'More parts…' });
  await more.focus();
  await page.keyboard.press('Enter');
  const gallery = page.getByRole('dialog', { name: 'Add a part' });
  await gallery.waitFor();
  await page.keyboard.press('Escape');
  await gallery.waitFor({ state: 'detached' });
  assert.equal(await active(), 'More parts…');

  // A dialog opened from a tile's menu gives it back to the menu's button.
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  await tile.getByRole('button', { name: 'More for Gear list' }).click();
  await tile.getByRole('menuitem', { name: 'Make it an app…' }).click();
  const app = page.getByRole('dialog', { name: 'Make it an app' });
  await app.waitFor();
  await page.keyboard.press('Escape');
  await app.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'More for Gear list');

  // The palette, opened from the keyboard, gives it back where it was.
  await tile.getByRole('button', { name: 'Open Gear list' }).focus();
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Find a tool or a page' });
  await palette.waitFor();
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Open Gear list');
  noPageErrors(page);
});

test('on the Tools page Ctrl+Z takes a removed tool back with its rows as its Undo does, once, and not from the palette\'s field or under a dialog', async () => {
  const page = await chromium.newPage();
  // The commands the page sends, recorded as it sends them.
  await page.addInitScript(() => {
    window.sentCommands = [];
    const send = window.fetch.bind(window);
    window.fetch = (url, init) => {
      const command = /\/invoke\/([a-z_]+)$/.exec(String(url))?.[1];
      if (command) window.sentCommands.push(command);
      return send(url, init);
    };
  });
  const made = () => page.evaluate(() => window.sentCommands.filter((c) => c === 'create_mini_app').length);
  const list = part('w_list', 'data.checklist', 'Packing', 'gear', { col: 1, row: 1, col_span: 6, row_span: 2 },
    { label_field: 'title', checked_field: 'done' });
  const appId = await makeToolThrough(bridge, 'Hut trip', [list], { gear: [{ id: 'r1', title: 'Tent', done: false }] });
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  await tile.getByRole('button', { name: 'More for Hut trip' }).click();
  await tile.getByRole('menuitem', { name: 'Remove' }).click();
  await tile.waitFor({ state: 'detached' });
  const undo = page.locator('.tools-undo-slot').getByRole('button', { name: 'Undo' });
  await undo.waitFor();
  assert.equal(await undo.getAttribute('title'), 'Put the tool back (Ctrl+Z)');

  // In the palette's field the key is the field's own.
  await page.keyboard.press('Control+k');
  const find = page.getByRole('textbox', { name: 'Find a tool or a page' });
  await find.waitFor();
  await page.keyboard.type('Ge');
  await page.keyboard.press('Control+z');
  assert.equal(await made(), 0, 'nothing put back from the palette');
  await page.keyboard.press('Escape');
  await find.waitFor({ state: 'detached' });

  // Nor under another tool's app dialog, with the focus on one of its buttons.
  const other = page.locator('.tool-tile').first();
  await other.getByRole('button', { name: /^More for / }).click();
  await other.getByRole('menuitem', { name: /^(Make it an app|Its app and icon)…$/ }).click();
  const app = page.getByRole('dialog', { name: 'Make it an app' });
  await app.waitFor();
  await app.getByRole('button').first().focus();
  await page.keyboard.press('Control+z');
  assert.equal(await made(), 0, 'nothing put back behind the dialog');
  await page.keyboard.press('Escape');
  await app.waitFor({ state: 'detached' });

  await page.keyboard.press('Control+z');
  await page.locator('.tool-tile', { hasText: 'Hut trip' }).waitFor();
  await undo.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.tools-status').textContent(), '', 'put back without a word of failure');
  const putBack = (await bridge.invoke('list_mini_apps')).filter((t) => t.title === 'Hut trip');
  assert.equal(putBack.length, 1);
  await eventually(() => rowsOf(bridge, putBack[0].app_id, 'gear'), (rows) => rows.length === 1 && rows[0].title === 'Tent');
  // Nothing is left to take back: the key does nothing more.
  await page.keyboard.press('Control+z');
  assert.equal(await made(), 1);
  noPageErrors(page);
});
