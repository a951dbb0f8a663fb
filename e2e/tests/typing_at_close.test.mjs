// Text typed into a table's cell and never left there, the page then
// closed: in each place a tool is used in a browser (the main window's tool
// page, the tool's own window, the tool's page the program writes) the
// text is saved as the page goes, and the tool holds it after the program
// starts again on the same folder.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { openToolPage, useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, part, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const folder = mkdtempSync(join(tmpdir(), 'quorvel-e2e-typing-'));
after(() => rmSync(folder, { recursive: true, force: true }));

const vendorOf = async (bridge, appId) => (await bridge.invoke('load_mini_app_data', { appId })).expenses[0].vendor;

// The three places a tool is used in a browser: each opens its page and
// gives the frame the tool is drawn in (the tool's page the program writes
// is shown inside a page of the bridge's own).
function toolPlaces(bridge, token, title) {
  return {
    'the main window': async (page, appId) => {
      await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
      return page;
    },
    "the tool's own window": async (page, appId) => {
      await page.goto(`${bridge.origin}/index.html?toolwindow=${appId}&port=${bridge.port}&title=${title}`);
      return page;
    },
    "the tool's page": (page, appId) =>
      openToolPage(page, `${bridge.origin}/api/apps/${encodeURIComponent(appId)}/html?token=${encodeURIComponent(token)}`),
  };
}

test('what is typed in a cell is saved as the page closes, and is there after a restart', async () => {
  let bridge = await startDevBridge({ examples: false, data: folder });
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const places = toolPlaces(bridge, token, 'Costs');

  const typed = new Map();
  try {
    for (const [where, open] of Object.entries(places)) {
      const appId = await makeToolThrough(bridge, `Costs in ${where}`, [
        part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 4 }, { columns: ['vendor', 'amount'] }),
      ], { expenses: [{ id: 'r1', vendor: 'Corner Hardware', amount: 42 }] });
      await bridge.invoke('set_app_blueprint_mode', { appId, mode: 'Committed' });
      const page = await chromium.newPage();
      const view = await open(page, appId);
      const cell = view.locator('tr[data-row="r1"] input[data-cell][data-col="vendor"]');
      await cell.click();
      await page.keyboard.press('Control+A');
      const text = `Typed in ${where}`;
      await page.keyboard.type(text);
      assert.equal(await cell.inputValue(), text);
      assert.equal(await vendorOf(bridge, appId), 'Corner Hardware', `${where}: saved before the page closed`);
      // Closed with the text in the cell, the cell never left.
      await page.close();
      assert.equal(await eventually(() => vendorOf(bridge, appId), (v) => v === text), text, where);
      typed.set(appId, text);
    }
  } finally {
    await bridge.close();
  }
  bridge = await startDevBridge({ examples: false, data: folder });
  try {
    for (const [appId, text] of typed) assert.equal(await vendorOf(bridge, appId), text);
  } finally {
    await bridge.close();
  }
});

// Text typed into the other fields a person types into and never finished
// with there, the page then closed: a checklist's add box (which adds on
// Enter) and a writing box (kept when it is left), in each place a tool is
// used in a browser, and the description box and a drawn box's words of a
// tool not built yet. Each is saved as the page goes, and is there after
// the program starts again on the same folder.
test('what is typed in an add box, a writing box or the description box is saved as the page closes', async () => {
  const again = mkdtempSync(join(tmpdir(), 'quorvel-e2e-typing-boxes-'));
  after(() => rmSync(again, { recursive: true, force: true }));
  let bridge = await startDevBridge({ examples: false, data: again });
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const places = toolPlaces(bridge, token, 'Jobs');
  const dataOf = (appId) => bridge.invoke('load_mini_app_data', { appId });
  const holds = (data, item, notes) => Array.isArray(data?.jobs) && data.jobs.some((row) => row?.title === item) && data.notes === notes;
  const typed = new Map();
  let sketched;
  try {
    for (const [where, open] of Object.entries(places)) {
      const appId = await makeToolThrough(bridge, `Jobs in ${where}`, [
        part('w_jobs', 'data.checklist', 'Jobs', 'jobs', { col: 1, row: 1, col_span: 6, row_span: 4 }, { label_field: 'title' }),
        part('w_notes', 'input.markdown', 'Notes', 'notes', { col: 7, row: 1, col_span: 6, row_span: 4 }),
      ], { jobs: [{ id: 'j1', title: 'Grout the tiles', done: false }], notes: 'First line.' });
      await bridge.invoke('set_app_blueprint_mode', { appId, mode: 'Committed' });
      const page = await chromium.newPage();
      const view = await open(page, appId);
      const item = `Buy sealant, in ${where}`;
      const notes = `First line. Typed in ${where}.`;
      const addBox = view.locator('[data-part-id="w_jobs"] input[data-add]');
      await addBox.click();
      await page.keyboard.type(item);
      const box = view.locator('[data-part-id="w_notes"] textarea[data-v]');
      await box.click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(` Typed in ${where}.`);
      assert.equal(await addBox.inputValue(), item);
      assert.equal(await box.inputValue(), notes);
      assert.ok(!holds(await dataOf(appId), item, notes), `${where}: saved before the page closed`);
      // Closed with the text in both, neither finished with.
      await page.close();
      await eventually(() => dataOf(appId), (data) => holds(data, item, notes));
      typed.set(appId, { item, notes });
    }

    // A tool not built yet: its description box, and a drawn box's words.
    const draftId = await makeToolThrough(bridge, 'Bathroom', [
      part('w_sketch', 'sketch.box', 'Box', '', { col: 1, row: 1, col_span: 6, row_span: 3 }),
    ], null);
    const page = await chromium.newPage();
    await page.goto(bridge.pageUrl({ view: 'open-tool', tool: draftId }));
    const sketch = page.getByLabel('What goes in this box');
    await sketch.click();
    await page.keyboard.type('The jobs left and who does each');
    const request = page.getByLabel('Describe the tool');
    await request.click();
    await page.keyboard.type('Keeps the jobs for the bathroom');
    await page.close();
    sketched = draftId;
    await eventually(() => bridge.invoke('load_app_blueprint', { appId: draftId }),
      (bp) => bp.global_prompt === 'Keeps the jobs for the bathroom' && bp.widgets?.[0]?.note === 'The jobs left and who does each');
  } finally {
    await bridge.close();
  }
  bridge = await startDevBridge({ examples: false, data: again });
  try {
    for (const [appId, { item, notes }] of typed) assert.ok(holds(await dataOf(appId), item, notes), appId);
    const bp = await bridge.invoke('load_app_blueprint', { appId: sketched });
    assert.equal(bp.global_prompt, 'Keeps the jobs for the bathroom');
    assert.equal(bp.widgets[0].note, 'The jobs left and who does each');
  } finally {
    await bridge.close();
  }
});
