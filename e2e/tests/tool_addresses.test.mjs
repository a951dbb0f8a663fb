// The page opened from a tool's own addresses, in headless Chromium against
// the development bridge (which answers the companion bridge's own routes
// through their route bodies): a tool's own window (from a tile's menu and
// from "Open it"), a share address and the phone capture address each show
// the tool's real data, or a plain error; never sample tools.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, noPageErrors, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;
let renovation;

before(async () => {
  bridge = await startDevBridge();
  renovation = (await bridge.invoke('list_mini_apps')).find((t) => t.app_id === 'app-renovation-tracker');
});
after(async () => {
  await bridge?.close();
});

// An address the bridge gives out (for this computer's network name) as
// this test reaches it: the same path and query on the bridge's loopback.
const here = (address) => address.replace(/^http:\/\/[^/]+/, bridge.origin);

// The tool shown in a tool window: its real title and its real rows, and
// none of the preview's sample tool.
async function showsTheRealTool(page, tool) {
  const body = page.locator('.tool-window-body');
  await body.locator('.editor').waitFor();
  await body.locator('.qp-banner-title', { hasText: tool.title }).waitFor();
  const data = await bridge.invoke('load_mini_app_data', { appId: tool.app_id });
  const vendor = data.expenses[0].vendor;
  await eventually(() => body.locator('input[data-col="vendor"]').evaluateAll((fields) => fields.map((f) => f.value)),
    (values) => values.includes(vendor));
  assert.equal(await page.getByText('Sample tool').count(), 0);
  assert.equal(await page.locator('.tool-window-problem').count(), 0);
}

test('a tool\'s own window, from its tile and from "Open it", shows the tool\'s real data', async () => {
  const page = await chromium.newPage();
  // The windows it opens collect what they throw, as the harness's pages do.
  page.context().on('page', (opened) => {
    opened.pageErrors = [];
    opened.on('pageerror', (error) => opened.pageErrors.push(error));
  });
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${renovation.app_id}"]`);
  await tile.getByRole('button', { name: `More for ${renovation.title}` }).click();
  const [fromTile] = await Promise.all([
    page.context().waitForEvent('page'),
    tile.getByRole('menuitem', { name: 'Open in its own window' }).click(),
  ]);
  await showsTheRealTool(fromTile, renovation);
  assert.match(fromTile.url(), /[?&]toolwindow=app-renovation-tracker&port=\d+&/);
  await saveScreenshot(fromTile, 'tool-own-window');
  noPageErrors(fromTile);

  // Made an app, the tool opens from the app dialog's "Open it" the same way
  // (the page comes to the front again, where its frames are not held back).
  await page.bringToFront();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: renovation.app_id }));
  await page.getByRole('button', { name: 'More', exact: true }).first().click();
  await page.getByRole('menuitem', { name: 'Make it an app…' }).click();
  await page.getByRole('button', { name: 'Make the app' }).click();
  const [fromDialog] = await Promise.all([
    page.context().waitForEvent('page'),
    page.getByRole('button', { name: 'Open it' }).click(),
  ]);
  await showsTheRealTool(fromDialog, renovation);
  noPageErrors(fromDialog);
  noPageErrors(page);
});

test('a share address shows the shared tool, and a plain error for a tool that is gone', async () => {
  const made = await bridge.invoke('create_mini_app', { title: 'Shared costs', prompt: '', lifespan: 'Project' });
  const blueprint = await bridge.invoke('load_app_blueprint', { appId: made.app_id });
  await bridge.invoke('save_mini_app_data', { appId: made.app_id, data: { expenses: [{ id: 'r1', vendor: 'Corner Hardware', amount: 42 }] } });
  await bridge.invoke('save_app_blueprint', {
    appId: made.app_id,
    blueprint: {
      ...blueprint,
      widgets: [
        { id: 'w_banner', widget_type: 'text.banner', title: 'Shared costs', title_locked: false, binding_key: 'subtitle', grid: { col: 1, row: 1, col_span: 12, row_span: 1 }, props: {}, note: null, connector_pipes: [], formula: null },
        { id: 'w_grid', widget_type: 'data.grid', title: 'Costs', title_locked: false, binding_key: 'expenses', grid: { col: 1, row: 2, col_span: 12, row_span: 3 }, props: { columns: ['vendor', 'amount'] }, note: null, connector_pipes: [], formula: null },
      ],
    },
  });
  await bridge.invoke('set_tool_shared', { appId: made.app_id, on: true });
  const share = await bridge.invoke('tool_share_info', { appId: made.app_id });
  assert.ok(share.shared && share.url.includes('/shared?toolwindow='), JSON.stringify(share));

  const page = await chromium.newPage();
  await page.goto(here(share.url));
  await showsTheRealTool(page, { app_id: made.app_id, title: 'Shared costs' });
  assert.ok(await page.evaluate(() => document.documentElement.classList.contains('shared-tool')));
  noPageErrors(page);

  // Removed, the tool's address says plainly that it cannot be shown.
  await bridge.invoke('archive_and_destroy_mini_app', { appId: made.app_id });
  await page.reload();
  await page.getByText('This tool cannot be shown. It may no longer be shared, or Quorvel may not be running on the computer that keeps it.').waitFor();
  assert.equal(await page.locator('.editor').count(), 0);
  assert.equal(await page.getByText('Sample tool').count(), 0);
});

test('a tool window shows the tool\'s title and that it is opening at once, and the tool once it is read', async () => {
  const page = await chromium.newPage();
  // The interface's bundle, and then the tool's blueprint, held back until released.
  const held = (pattern) => {
    let release;
    const released = new Promise((resolve) => { release = resolve; });
    let asked;
    const reached = new Promise((resolve) => { asked = resolve; });
    page.route(pattern, async (route) => {
      asked();
      await released;
      await route.continue();
    });
    return { reached, release };
  };
  const bundle = held(/\/assets\/index-[A-Z0-9]{8}\.js$/);
  const blueprint = held(/\/api\/apps\/[^/]+\/blueprint$/);
  const title = renovation.title;
  const opening = page.goto(`${bridge.origin}/index.html?toolwindow=${renovation.app_id}&port=${bridge.port}&title=${encodeURIComponent(title)}`);
  await bundle.reached;
  const bar = page.locator('.tool-window-bar .toolbar-name');
  await bar.getByText(title, { exact: true }).waitFor();
  await page.getByRole('status').getByText(`Opening ${title}…`).waitFor();
  assert.equal(await page.title(), title);
  // The interface has loaded and reads the tool: still its title and the sign.
  bundle.release();
  await opening;
  await blueprint.reached;
  await page.locator('.tool-window-frame').first().waitFor();
  assert.equal(await page.locator('.tool-window-frame').count(), 1);
  await bar.getByText(title, { exact: true }).waitFor();
  await page.getByRole('status').getByText(`Opening ${title}…`).waitFor();
  blueprint.release();
  await showsTheRealTool(page, renovation);
  assert.equal(await page.getByText(`Opening ${title}…`).count(), 0);
  noPageErrors(page);
});

test('a tool window says what kept its tool from showing: the tool gone, a refusal in the app\'s words, or no app answering', async () => {
  const page = await chromium.newPage();
  const problem = page.locator('.tool-window-body .tool-window-problem');
  const opens = async (appId, port = bridge.port) => {
    await page.goto(`${bridge.origin}/index.html?toolwindow=${appId}&port=${port}&title=Costs`);
    await problem.waitFor();
    assert.equal(await page.locator('.editor').count(), 0);
    return problem.textContent();
  };
  const made = async (title) => {
    const tool = await bridge.invoke('create_mini_app', { title, prompt: '', lifespan: 'Project' });
    await bridge.invoke('save_mini_app_data', { appId: tool.app_id, data: { expenses: [{ id: 'r1', vendor: 'Corner Hardware', amount: 42 }] } });
    return tool.app_id;
  };
  const fileOf = (appId, name) => path.join(bridge.data, 'root', 'data', 'project_apps', appId, name);

  assert.equal(await opens('app-gone'), 'This tool is no longer in Quorvel.');
  // Removed after the window listed it: its reads answer "missing", and the
  // app no longer lists it.
  const removed = await made('Removed meanwhile');
  const listed = await bridge.invoke('list_mini_apps');
  await bridge.invoke('archive_and_destroy_mini_app', { appId: removed });
  await page.route('**/api/apps', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(listed) }), { times: 1 });
  assert.equal(await opens(removed), 'This tool is no longer in Quorvel.');
  // The app is there and answers, but refuses: its own words, not "not running".
  const unreadable = await made('Unreadable rows');
  writeFileSync(fileOf(unreadable, 'data.json'), '{ not json');
  try {
    assert.match(await opens(unreadable),
      /^This tool cannot be shown\. The tool's data file \(data\.json\) cannot be read: key must be a string at line 1 column 3\. It is left as it is; a save in its place keeps it aside first\.$/);
  } finally {
    writeFileSync(fileOf(unreadable, 'data.json'), '{}');
  }
  // A layout that cannot be read is answered as missing, yet the app still
  // lists the tool: the refusal, not a tool said to be gone.
  const refused = 'Storage error: Permission denied';
  await page.route(`**/api/apps/${unreadable}/blueprint`, (route) => route.fulfill({ status: 404, contentType: 'application/json', body: JSON.stringify({ error: refused }) }), { times: 1 });
  assert.equal(await opens(unreadable), `This tool cannot be shown. ${refused}.`);
  // Only a port where nothing answers is Quorvel not running.
  assert.equal(await opens(renovation.app_id, 1),
    'Quorvel is not running, so this tool cannot be shown. Close this window and open the tool again.');
  noPageErrors(page);
});

test('the phone capture address lists the real tools and adds a note to the chosen one, with only what it holds', async () => {
  const info = await bridge.invoke('get_companion_info');
  const page = await chromium.newPage({ viewport: { width: 390, height: 844 } });
  await page.goto(here(info.companion_url));
  await page.locator('#ws-badge', { hasText: 'Connected' }).waitFor();
  const tools = await bridge.invoke('list_mini_apps');
  assert.deepEqual(await page.locator('#app-select option').evaluateAll((options) => options.map((o) => o.value)),
    tools.map((t) => t.app_id));
  // A tool with rows that is not the first one listed, and the list of rows
  // its parts show.
  let chosen = null;
  let before = null;
  let shown = null;
  for (const tool of tools.slice(1)) {
    const data = await bridge.invoke('load_mini_app_data', { appId: tool.app_id });
    const blueprint = await bridge.invoke('load_app_blueprint', { appId: tool.app_id });
    const list = blueprint.widgets.map((w) => w.binding_key).find((key) => Array.isArray(data[key]) && data[key].length);
    if (list) {
      chosen = tool;
      before = data;
      shown = list;
      break;
    }
  }
  assert.ok(chosen, 'a tool with rows after the first');
  const keys = new Set(before[shown].flatMap((row) => Object.keys(row)));
  await page.selectOption('#app-select', chosen.app_id);
  for (const note of ['Zebrafield Hardware: $45.20 timber for the deck', 'call the tiler back']) {
    await page.fill('#payload-input', note);
    await page.getByRole('button', { name: 'Add to tool' }).click();
    await page.locator('#outbox-list li b', { hasText: note }).waitFor();
    // The next note goes where the last one went.
    assert.equal(await page.inputValue('#app-select'), chosen.app_id);
  }
  const after = await eventually(() => bridge.invoke('load_mini_app_data', { appId: chosen.app_id }),
    (d) => d[shown].length === before[shown].length + 2);
  // The phone says what was added where the tool shows it.
  await page.locator('#outbox-list li', { hasText: 'Zebrafield Hardware' })
    .locator('.line', { hasText: 'Added Zebrafield Hardware, $45.20.' }).waitFor();
  // Notes still waiting when a flush starts are taken newest first, so on a
  // busy machine the two may land in either order.
  const oldIds = new Set(before[shown].map((row) => row.id));
  const added = after[shown].filter((row) => !oldIds.has(row.id));
  const first = added.find((row) => (row.vendor ?? row.title) === 'Zebrafield Hardware');
  const second = added.find((row) => row !== first);
  assert.ok(first, JSON.stringify(added));
  assert.ok(JSON.stringify(second).includes('call the tiler back'), JSON.stringify(added));
  assert.equal(first.amount ?? first.cost, 45.2);
  // The tool's other lists are as they were.
  for (const [key, value] of Object.entries(before)) {
    if (key !== shown && Array.isArray(value)) assert.deepEqual(after[key], value, key);
  }
  for (const row of [first, second]) {
    // No columns the list did not have, and nothing the note did not hold.
    assert.deepEqual(Object.keys(row).filter((k) => !keys.has(k)), [], JSON.stringify(row));
    if (!keys.has('time')) assert.ok(!('time' in row), JSON.stringify(row));
    assert.ok(!('status' in row), JSON.stringify(row));
  }
  assert.ok(!('amount' in second) && !('cost' in second), 'a note without an amount gets none');
  // The other tools got nothing.
  for (const tool of tools.filter((t) => t.app_id !== chosen.app_id)) {
    const data = await bridge.invoke('load_mini_app_data', { appId: tool.app_id });
    assert.ok(!JSON.stringify(data).includes('Zebrafield'), tool.app_id);
  }
  await saveScreenshot(page, 'phone-capture-address');
  noPageErrors(page);
});
