// Tools a person makes and changes by words with no model, through the page
// as a person clicks, in Chromium against the development bridge: a packing
// list whose ticks are counted, a big number and a line chart changed by
// the words of their own change (and words that give a part nothing, said
// so), Undo of such a change, and columns added by hand in their order
// after a reload.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, noPageErrors, rowsOf, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

const card = (page, id) => page.locator(`[data-part-id="${id}"]`);
const blueprintOf = (appId) => bridge.invoke('load_app_blueprint', { appId });
const partOf = async (appId, id) => (await blueprintOf(appId)).widgets.find((w) => w.id === id);

// New tool, the words, Build tool: the tool as the rules build it, open in
// the editor; answers its id.
async function buildFromWords(page, words) {
  const before = new Set((await bridge.invoke('list_mini_apps')).map((t) => t.app_id));
  await page.goto(bridge.pageUrl());
  await page.getByRole('button', { name: 'New tool' }).first().click();
  await page.getByLabel('Describe the tool').fill(words);
  await page.getByRole('button', { name: 'Build tool' }).click();
  await page.locator('.editor-banner').getByText(/^Your tool is built/).waitFor({ timeout: 30000 });
  return (await bridge.invoke('list_mini_apps')).find((t) => !before.has(t.app_id)).app_id;
}

async function addColumns(grid, names) {
  for (const name of names) {
    await grid.getByRole('textbox', { name: 'New column' }).fill(name);
    await grid.getByRole('button', { name: 'Add column' }).click();
    await grid.locator(`thead th button.qp-sort[data-col="${name}"]`).waitFor();
  }
}

// Rows typed into the table, each a new row (a new row comes first).
async function typeRows(appId, grid, rows) {
  for (const row of rows) {
    const had = (await rowsOf(bridge, appId, 'expenses')).length;
    await grid.getByRole('button', { name: 'Add row' }).click();
    await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.length === had + 1);
    const first = grid.locator('tbody tr[data-row]').first();
    for (const [column, value] of Object.entries(row)) {
      const cell = first.locator(`input[data-col="${column}"]`);
      await cell.fill(value);
      await cell.press('Tab');
    }
  }
  // Kept as typed: figures as numbers, dates as stored dates.
  await eventually(() => rowsOf(bridge, appId, 'expenses'),
    (r) => rows.every((want) => r.some((got) => Object.entries(want).every(([k, v]) => String(got[k]) === v
      || got[k] === Number(v) || got[k] === v.split('/').reverse().join('-')))));
}

// The part selected in Draft and its words sent with Update this part.
async function updatePart(page, id, words) {
  if (!(await page.locator('.editor-draft').count())) {
    await page.getByRole('button', { name: 'Edit' }).click();
    await page.locator('.editor-draft').waitFor();
  }
  await card(page, id).click({ position: { x: 8, y: 8 } });
  await page.getByLabel('What should this show or work out?').fill(words);
  await page.getByRole('button', { name: 'Update this part' }).click();
}

test('a packing list built by rule keeps its items in its own list and counts its ticks', async () => {
  const page = await chromium.newPage();
  const appId = await buildFromWords(page,
    'Packing list for a trip to Lisbon: item, how many, packed yes or no. Count how many items are still not packed.');
  await page.getByRole('button', { name: 'Use tool' }).click();
  const checklist = card(page, 'w_checklist');
  const add = checklist.getByRole('textbox', { name: 'Add an item' });
  const items = ['Passport', 'Sunscreen', 'Adapter', 'Hat', 'Sandals'];
  for (const item of items) {
    await add.fill(item);
    await add.press('Enter');
    await checklist.getByText(item, { exact: true }).waitFor();
  }
  for (const item of items.slice(0, 3)) await checklist.getByRole('checkbox', { name: item }).check();

  const packing = await eventually(() => rowsOf(bridge, appId, 'packing'), (r) => r.filter((x) => x.done === true).length === 3);
  assert.deepEqual(packing.map((r) => r.item), items, 'the items are in the list the checklist is bound to');
  assert.deepEqual(await rowsOf(bridge, appId, 'expenses'), [], 'and none among the costs');
  const progress = card(page, 'w_progress_done');
  await progress.getByText('3 of 5 completed').waitFor();
  await progress.getByText('60%').waitFor();
  assert.doesNotMatch(await progress.innerText(), /\$/, 'ticks are a count, never money');

  await page.reload();
  await card(page, 'w_progress_done').getByText('3 of 5 completed').waitFor();
  assert.equal(await card(page, 'w_checklist').getByRole('checkbox', { checked: true }).count(), 3);
  noPageErrors(page);
});

test('a big number changed by words counts the rows its condition keeps, is named for it and is no money; Undo takes it all back', async () => {
  const page = await chromium.newPage();
  const appId = await buildFromWords(page, 'A chores rota: chore, who, done yes or no');
  await page.getByRole('button', { name: 'Use tool' }).click();
  const grid = card(page, 'w_grid_expenses');
  await addColumns(grid, ['chore', 'done']);
  await typeRows(appId, grid, [
    { chore: 'Dishes', done: 'yes' }, { chore: 'Laundry', done: 'no' }, { chore: 'Bins', done: 'no' }, { chore: 'Vacuum', done: 'no' },
  ]);
  const stored = await partOf(appId, 'w_metric_spent');

  await updatePart(page, 'w_metric_spent', 'Count the chores where done is no');
  const metric = card(page, 'w_metric_spent');
  await metric.locator('.part-title-text').getByText('Number of chores', { exact: true }).waitFor();
  assert.equal(await metric.locator('.qp-figure').innerText(), '3', 'the three chores not done, as a count');
  await metric.getByText('Only rows where done is not ticked').waitFor();
  const counted = await partOf(appId, 'w_metric_spent');
  assert.equal(counted.formula, 'COUNT(expenses)');
  assert.deepEqual(counted.props.where, { column: 'done', when: 'not_ticked', value: '' });

  // Undo puts back the figure, its name and the words asked for it.
  await page.locator('.editor-undo').click();
  await metric.locator('.part-title-text').getByText('Total spent (AUD)', { exact: true }).waitFor();
  await metric.locator('.qp-figure').getByText('$0.00').waitFor();
  await card(page, 'w_metric_spent').click({ position: { x: 8, y: 8 } });
  assert.equal(await page.getByLabel('What should this show or work out?').inputValue(), stored.note);
  await eventually(() => partOf(appId, 'w_metric_spent'), (p) => p.formula === stored.formula && p.note === stored.note);
  noPageErrors(page);
});

test('a line chart changed by words draws what they name, and words that name nothing it can draw say so', async () => {
  const page = await chromium.newPage();
  const appId = await buildFromWords(page, 'A blood pressure log with date, systolic, diastolic and pulse');
  await page.getByRole('button', { name: 'Use tool' }).click();
  const grid = card(page, 'w_grid_expenses');
  await addColumns(grid, ['systolic', 'pulse']);
  await typeRows(appId, grid, [
    { date: '01/03/2026', systolic: '128', pulse: '70' }, { date: '02/03/2026', systolic: '135', pulse: '72' },
    { date: '03/03/2026', systolic: '121', pulse: '66' },
  ]);

  await page.getByRole('button', { name: 'Edit' }).click();
  await page.locator('.editor-draft').waitFor();
  const before = new Set((await blueprintOf(appId)).widgets.map((w) => w.id));
  await page.getByRole('button', { name: 'Line chart', exact: true }).click();
  const line = await eventually(async () => (await blueprintOf(appId)).widgets.find((w) => !before.has(w.id)), Boolean);
  await updatePart(page, line.id, 'systolic over time by date');
  const banner = page.locator('.editor-banner');
  await banner.getByText('Updated “Systolic over time”', { exact: false }).waitFor();
  const chart = card(page, line.id);
  await chart.locator('svg.qp-line polyline').waitFor();
  assert.equal(await chart.getByText('Nothing to chart yet', { exact: false }).count(), 0);
  const drawn = await partOf(appId, line.id);
  assert.deepEqual(drawn.props.fields, { date: 'date', label: 'date', value: 'systolic' });
  assert.equal(drawn.formula, null, 'no figure of the dates');

  // The average, by words: a plain figure, named for what it is.
  await updatePart(page, 'w_metric_spent', 'The average systolic');
  const metric = card(page, 'w_metric_spent');
  await metric.locator('.part-title-text').getByText('Average systolic', { exact: true }).waitFor();
  assert.equal(await metric.locator('.qp-figure').innerText(), '128');

  // Words that name no column it can draw change nothing, and the banner
  // says why in one note.
  await updatePart(page, line.id, 'diastolic over time');
  await banner.getByText('Nothing was changed: “Systolic over time” draws a number column over time', { exact: false }).waitFor();
  assert.doesNotMatch(await banner.innerText(), /Updated|Nothing in/);
  assert.deepEqual((await partOf(appId, line.id)).props.fields, drawn.props.fields);
  noPageErrors(page);
});

// A table's rows by words: sorted as asked, a column worked out as asked,
// each said; words it cannot carry out change nothing and say why, and it
// never gets a figure of its own.
test('a table changed by words sorts its rows and works a column out, and says what it made, or that nothing was', async () => {
  const page = await chromium.newPage();
  const appId = await buildFromWords(page, "My car's fuel costs with the year and what I paid, sorted by year");
  await page.getByRole('button', { name: 'Use tool' }).click();
  const grid = card(page, 'w_grid_expenses');
  await addColumns(grid, ['litres', 'year']);
  await typeRows(appId, grid, [
    { vendor: 'BP', amount: '80', litres: '40', year: '2024' }, { vendor: 'Shell', amount: '90', litres: '45', year: '2022' },
    { vendor: 'Ampol', amount: '60', litres: '30', year: '2023' },
  ]);
  const banner = page.locator('.editor-banner');
  const years = () => grid.locator('input[data-col="year"]').evaluateAll((all) => all.map((a) => a.value));

  await updatePart(page, 'w_grid_expenses', 'sort the rows by year, oldest first');
  await banner.getByText('Its rows are now sorted by year, oldest first.', { exact: false }).waitFor();
  assert.doesNotMatch(await banner.innerText(), /what it works out/);
  await eventually(years, (y) => y.join() === '2022,2023,2024');
  assert.equal((await partOf(appId, 'w_grid_expenses')).formula, null, 'a table works out no figure');

  await updatePart(page, 'w_grid_expenses', 'add a column cost per litre = amount / litres');
  await banner.getByText('“cost per litre” is now worked out in each row as amount / litres.', { exact: false }).waitFor();
  await grid.locator('thead th button.qp-sort[data-col="cost_per_litre"]').waitFor();
  await eventually(() => grid.locator('input[data-col="cost_per_litre"]').evaluateAll((all) => all.map((a) => a.value)),
    (v) => v.join() === '$2.00,$2.00,$2.00');

  const before = await partOf(appId, 'w_grid_expenses');
  await updatePart(page, 'w_grid_expenses', 'make the total bigger');
  await banner.getByText('Nothing was changed: “Records” is a table', { exact: false }).waitFor();
  assert.doesNotMatch(await banner.innerText(), /Updated/);
  const after = await partOf(appId, 'w_grid_expenses');
  assert.deepEqual(after.props, before.props);
  assert.equal(after.formula, null);
  noPageErrors(page);
});

// Hours, counts and plain numbers are no money, on the page and on the
// tile, whether a change by words or a quick answer made the figure; a
// quick answer names the big number for what it now shows.
test('a big number of hours is hours on the page and the tile, and a quick answer is named for what it makes', async () => {
  const page = await chromium.newPage();
  const appId = await buildFromWords(page, 'Hours I worked for my clients');
  await page.getByRole('button', { name: 'Use tool' }).click();
  const grid = card(page, 'w_grid_expenses');
  await addColumns(grid, ['client', 'hours', 'km']);
  await typeRows(appId, grid, [
    { client: 'Acme', hours: '2.5', km: '12', amount: '250' }, { client: 'Bolt', hours: '18', km: '30', amount: '1800' },
  ]);

  await updatePart(page, 'w_metric_spent', 'show the total hours instead');
  const metric = card(page, 'w_metric_spent');
  await metric.locator('.part-title-text').getByText('Total hours', { exact: true }).waitFor();
  assert.equal(await metric.locator('.qp-figure').innerText(), '20.5');
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  await tile.getByText('Total hours', { exact: true }).waitFor();
  assert.doesNotMatch(await tile.innerText(), /\$20/);
  assert.match(await tile.innerText(), /20\.5/);

  // The Average quick answer: the average of the figure column the person
  // added, named for it, and no money.
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await page.locator('.editor-draft').waitFor();
  await card(page, 'w_metric_gst').click({ position: { x: 8, y: 8 } });
  await page.locator('.quick-answers').getByRole('button', { name: 'Average' }).click();
  const gst = card(page, 'w_metric_gst');
  await gst.locator('.part-title-text').getByText('Average km', { exact: true }).waitFor();
  assert.equal(await gst.locator('.qp-figure').innerText(), '21');
  await page.locator('.editor-banner').getByText('"Average km" updated: it now shows the average km.').waitFor();
  const answered = await partOf(appId, 'w_metric_gst');
  assert.equal(answered.formula, 'AVG(expenses.km)');
  assert.equal(answered.props.unit, 'plain');
  noPageErrors(page);
});

test('columns added by hand keep their order after a reload', async () => {
  const page = await chromium.newPage();
  const appId = await buildFromWords(page, "My car's service history");
  await page.getByRole('button', { name: 'Use tool' }).click();
  const grid = card(page, 'w_grid_expenses');
  await addColumns(grid, ['mileage', 'garage']);
  await typeRows(appId, grid, [{ mileage: '41000', garage: 'Kwik Fit' }]);
  const order = () => card(page, 'w_grid_expenses').locator('thead th button.qp-sort').evaluateAll((bs) => bs.map((b) => b.dataset.col));
  const shown = await order();
  assert.ok(shown.indexOf('mileage') < shown.indexOf('garage'), shown.join());
  await page.reload();
  await card(page, 'w_grid_expenses').locator('tbody tr[data-row]').first().waitFor();
  assert.deepEqual(await order(), shown);
  noPageErrors(page);
});
