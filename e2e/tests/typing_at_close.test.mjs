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

test('what is typed in a cell is saved as the page closes, and is there after a restart', async () => {
  let bridge = await startDevBridge({ examples: false, data: folder });
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  // Each place opens its page and gives the frame the tool is drawn in (the
  // tool's page the program writes is shown inside a page of the bridge's).
  const places = {
    'the main window': async (page, appId) => {
      await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
      return page;
    },
    "the tool's own window": async (page, appId) => {
      await page.goto(`${bridge.origin}/index.html?toolwindow=${appId}&port=${bridge.port}&title=Costs`);
      return page;
    },
    "the tool's page": (page, appId) =>
      openToolPage(page, `${bridge.origin}/api/apps/${encodeURIComponent(appId)}/html?token=${encodeURIComponent(token)}`),
  };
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
