// Tools whose files were damaged on disk, as the Tools page and the editor
// show them: a folder whose record cannot be read, or that is a link to a
// folder elsewhere, is listed with what is wrong and where its files are,
// never left out; a tool whose blueprint
// could not be read opens with a blueprint made afresh and says where the
// old file is kept; a tool whose data cannot be read says so on its tile.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { openToolPage, useBrowser } from '../lib/harness.mjs';
import { noPageErrors, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

const folderOf = async (appId) => (await bridge.invoke('list_mini_apps')).find((t) => t.app_id === appId).storage_dir;
const made = async (title) => (await bridge.invoke('create_mini_app', { title, prompt: '', lifespan: 'Project' })).app_id;

test('a tool whose record cannot be read is shown as damaged, with its folder', async () => {
  const kept = await made('Kept tool');
  const broken = await made('Broken tool');
  const folder = await folderOf(broken);
  writeFileSync(join(folder, 'manifest.json'), '');
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const damaged = page.locator('.tools-damaged');
  await damaged.waitFor();
  assert.equal(await damaged.locator('h2').textContent(), 'A tool that cannot be opened');
  const item = damaged.locator('.tools-damaged-item');
  assert.equal(await item.count(), 1);
  assert.equal(await item.textContent(),
    `${broken} Its record (manifest.json) is empty. Its files are in ${folder}.`);
  assert.equal(await page.locator(`.tool-tile[data-app-id="${kept}"]`).count(), 1);
  assert.equal(await page.locator(`.tool-tile[data-app-id="${broken}"]`).count(), 0);
  noPageErrors(page);
});

test('a tool folder that is a link to a folder elsewhere is listed among those that cannot be opened', async () => {
  const kept = await made('Beside the link');
  const apps = join(await folderOf(kept), '..');
  const elsewhere = mkdtempSync(join(tmpdir(), 'quorvel-e2e-linked-'));
  try {
    mkdirSync(join(elsewhere, 'app-linked-000001'));
    writeFileSync(join(elsewhere, 'app-linked-000001', 'manifest.json'), '{}');
    symlinkSync(join(elsewhere, 'app-linked-000001'), join(apps, 'app-linked-000001'));
    const page = await chromium.newPage();
    await page.goto(bridge.pageUrl());
    const item = page.locator('.tools-damaged .tools-damaged-item', { hasText: 'app-linked-000001' });
    await item.waitFor();
    assert.equal(await item.textContent(),
      `app-linked-000001 Its folder is a link to \u201c${join(elsewhere, 'app-linked-000001')}\u201d, and Quorvel keeps a `
      + 'tool only in a folder of its own here: it does not follow links to other places, so the tool there is not opened. '
      + `Move the folder itself here to open it. Its files are in ${join(apps, 'app-linked-000001')}.`);
    assert.equal(await page.locator(`.tool-tile[data-app-id="${kept}"]`).count(), 1);
    noPageErrors(page);
  } finally {
    rmSync(join(apps, 'app-linked-000001'), { force: true });
    rmSync(elsewhere, { recursive: true, force: true });
  }
});

test('a tool whose blueprint could not be read says where it was kept', async () => {
  const appId = await made('Laid out again');
  const folder = await folderOf(appId);
  writeFileSync(join(folder, 'blueprint.json'), '{"title": ');
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const banner = page.locator('.editor-banner .banner-text');
  await banner.waitFor();
  const text = await banner.textContent();
  assert.match(text, /^The tool's blueprint \(blueprint\.json\) could not be read, so it was kept as .*blueprint\.json\.unreadable-\d+ and the tool is shown as its data lays it out; saving the tool keeps it so\.$/);
  noPageErrors(page);
});

test('a tool whose data is no tool\'s data says so on its tile, never that it has no rows', async () => {
  const list = await made('Rows as a list');
  writeFileSync(join(await folderOf(list), 'data.json'), '[{"id": "a", "vendor": "Seed trays", "amount": 4}]');
  const torn = await made('Torn rows');
  writeFileSync(join(await folderOf(torn), 'data.json'), '{"expenses": [{"id": "a", ');
  const twice = await made('Rows named twice');
  writeFileSync(join(await folderOf(twice), 'data.json'), '{"expenses": [{"id": "a", "amount": 4}], "expenses": []}');
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  for (const [appId, why] of [[list, 'it holds a list'], [torn, 'EOF while parsing'], [twice, 'duplicate key `expenses`']]) {
    const status = page.locator(`.tool-tile[data-app-id="${appId}"] .tile-status-text`);
    await page.waitForFunction((el) => el.textContent === 'Its data cannot be read', await status.elementHandle());
    const title = await status.getAttribute('title');
    assert.ok(title.startsWith("The tool's data file (data.json) cannot be read: ") && title.includes(why), title);
  }
  noPageErrors(page);
});

test('the tiles are drawn while the damaged tools are still being listed, which then come after the page\'s buttons', async () => {
  const kept = await made('Drawn at once');
  writeFileSync(join(await folderOf(await made('Listed later')), 'manifest.json'), '');
  const page = await chromium.newPage();
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route(/\/invoke\/list_damaged_tools$/, async (route) => {
    await released;
    await route.continue();
  });
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${kept}"]`);
  await tile.waitFor();
  assert.equal(await page.locator('.tools-damaged').count(), 0);
  release();
  const sections = () => page.$$eval('.tools-page > *', (all) => all.map((el) => el.className).filter((name) => name.startsWith('tools-')));
  await page.locator('.tools-damaged').waitFor();
  assert.deepEqual(await sections(), ['tools-head', 'tools-intro', 'tools-undo-slot', 'tools-copy', 'tools-damaged']);
  // Drawn again with a removed tool's summary: the damaged ones before it.
  await tile.getByRole('button', { name: 'More for Drawn at once' }).click();
  await tile.getByRole('menuitem', { name: 'Remove' }).click();
  await page.locator('.tools-removed').waitFor();
  await page.locator('.tools-damaged').waitFor();
  assert.deepEqual(await sections(), ['tools-head', 'tools-intro', 'tools-undo-slot', 'tools-copy', 'tools-damaged', 'tools-removed']);
  noPageErrors(page);
});

// A tool whose data cannot be read, opened in its own window or on the page
// the program writes for it, says why and draws no part: drawn empty, its
// first Add row would be saved in the place of the rows it cannot read.
test("a tool whose data cannot be read says why where it is used on its own, and draws nothing to save over it", async () => {
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  // Each opens the page there and answers where the tool is drawn (the
  // tool's page is held in a frame of the bridge's page).
  const places = {
    "the tool's own window": (appId) => async (page) => {
      await page.goto(`${bridge.origin}/index.html?toolwindow=${appId}&port=${bridge.port}&title=Rows`);
      return page;
    },
    "the tool's page": (appId) => (page) =>
      openToolPage(page, `${bridge.origin}/api/apps/${encodeURIComponent(appId)}/html?token=${encodeURIComponent(token)}`),
  };
  const bytes = '[{"id": "a", "vendor": "Seed trays", "amount": 4}]';
  for (const [where, address] of Object.entries(places)) {
    const appId = await made(`Listed rows in ${where}`);
    const blueprint = await bridge.invoke('load_app_blueprint', { appId });
    await bridge.invoke('save_app_blueprint', { appId, blueprint: { ...blueprint, widgets: [{
      id: 'w_grid', widget_type: 'data.grid', title: 'Costs', title_locked: false, binding_key: 'expenses',
      grid: { col: 1, row: 1, col_span: 12, row_span: 4 }, props: { columns: ['vendor', 'amount'] }, note: null, connector_pipes: [], formula: null,
    }] } });
    const file = join(await folderOf(appId), 'data.json');
    writeFileSync(file, bytes);
    const page = await chromium.newPage();
    const view = await address(appId)(page);
    await view.getByText('This tool cannot be shown.', { exact: false }).waitFor();
    const text = (await view.locator('body').innerText()).replace(/\s+/g, ' ');
    assert.ok(text.includes("This tool cannot be shown. The tool's data file (data.json) cannot be read: it holds a list"), `${where}: ${text}`);
    assert.equal(await view.getByRole('button', { name: 'Add row' }).count(), 0, where);
    assert.equal(readFileSync(file, 'utf8'), bytes, where);
    noPageErrors(page);
  }
});

// Data damaged while the tool's page is open: the page's next save keeps
// the file aside before it saves in its place, and the page says where, as
// the main window does.
test("a save on the tool's page over data damaged since it opened says where the file was kept", async () => {
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const appId = await made('Damaged while open');
  const blueprint = await bridge.invoke('load_app_blueprint', { appId });
  await bridge.invoke('save_app_blueprint', { appId, blueprint: { ...blueprint, widgets: [{
    id: 'w_grid', widget_type: 'data.grid', title: 'Costs', title_locked: false, binding_key: 'expenses',
    grid: { col: 1, row: 1, col_span: 12, row_span: 4 }, props: { columns: ['vendor', 'amount'] }, note: null, connector_pipes: [], formula: null,
  }] } });
  await bridge.invoke('save_mini_app_data', { appId, data: { expenses: [{ id: 'r1', vendor: 'Corner Hardware', amount: 42 }] } });
  const page = await chromium.newPage();
  const own = await openToolPage(page, `${bridge.origin}/api/apps/${encodeURIComponent(appId)}/html?token=${encodeURIComponent(token)}`);
  await own.locator('tr[data-row="r1"]').waitFor();
  const folder = await folderOf(appId);
  writeFileSync(join(folder, 'data.json'), '{"expenses": [{"id": "r1", ');
  await own.getByRole('button', { name: 'Add row' }).click();
  const status = own.locator('#app-status');
  await own.waitForFunction((el) => /was kept as/.test(el.textContent), await status.elementHandle());
  const kept = readdirSync(folder).filter((name) => name.startsWith('data.json.unreadable-'));
  assert.equal(kept.length, 1);
  assert.ok((await status.textContent()).includes(join(folder, kept[0])), await status.textContent());
  noPageErrors(page);
});
