// Tools a person makes and changes by words with no model, through the page
// as a person clicks, in Chromium against the development bridge: a packing
// list whose ticks are counted.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, noPageErrors, rowsOf, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

const card = (page, id) => page.locator(`[data-part-id="${id}"]`);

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
