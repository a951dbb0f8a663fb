// One tool open in two places at once, in headless Chromium against the
// development bridge: the main window's tool page (its commands through the
// bridge) and the tool's own window (the bridge's HTTP routes, as the
// desktop's tool window reaches them). A row added in each ends up in both
// and in the store, and a cell being typed in keeps its text while the other
// window's rows come in.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { dropFile, openToolPage, recordStreamsOpening, useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  bridge = await startDevBridge({ examples: false });
});
after(async () => {
  await bridge?.close();
});

async function makeCostsTool(title, mode = 'Committed') {
  const appId = await makeToolThrough(bridge, title, [
    part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 4 }, { columns: ['vendor', 'amount'] }),
  ], { expenses: [{ id: 'r1', vendor: 'Corner Hardware', amount: 42 }] });
  await bridge.invoke('set_app_blueprint_mode', { appId, mode });
  return appId;
}

// Where a tool is used, on a bridge: the main window's tool page, the tool's
// own window, and the tool's page the program writes for it (a window when
// the tool's own window cannot start, or a page in a browser, where it is
// held in a frame of the bridge's page). Each opens `page` there and
// answers where the tool is drawn: the page, or the tool page's frame.
async function placesOn(on) {
  const { pairing_token: token } = await on.invoke('get_companion_info');
  const at = (address) => async (page) => {
    await page.goto(address);
    return page;
  };
  return {
    'the main window': (appId) => at(on.pageUrl({ view: 'open-tool', tool: appId })),
    "the tool's own window": (appId) => at(`${on.origin}/index.html?toolwindow=${appId}&port=${on.port}&title=Costs`),
    "the tool's page": (appId) => (page) =>
      openToolPage(page, `${on.origin}/api/apps/${encodeURIComponent(appId)}/html?token=${encodeURIComponent(token)}`),
  };
}

// The main window's page and the tool's own window, each in a browser
// context of its own, both showing the tool's row and listening to the
// tool's events (the tool window to its own tool's only).
async function openBoth(appId) {
  const opened = [];
  for (const address of [
    bridge.pageUrl({ view: 'open-tool', tool: appId }),
    `${bridge.origin}/index.html?toolwindow=${appId}&port=${bridge.port}&title=Costs`,
  ]) {
    const page = await chromium.newPage();
    page.sockets = [];
    page.on('websocket', (ws) => page.sockets.push(ws.url()));
    await page.goto(address);
    await page.locator('tr[data-row="r1"]').waitFor();
    opened.push(page);
  }
  const [main, own] = opened;
  await eventually(() => main.sockets, (s) => s.some((url) => url.includes('/ws?token=')));
  await eventually(() => own.sockets, (s) => s.some((url) => url.includes(`/ws?tool=${appId}`)));
  return { main, own };
}

const rowIds = (page) => page.locator('tbody tr[data-row]').evaluateAll((rows) => rows.map((r) => r.dataset.row).sort());
const storedIds = async (appId) => (await bridge.invoke('load_mini_app_data', { appId })).expenses.map((r) => r.id).sort();

test('a row added in the main window and one added in the tool\'s own window at once end up in both', async () => {
  const appId = await makeCostsTool('Costs at once');
  const { main, own } = await openBoth(appId);

  await Promise.all([
    main.getByRole('button', { name: 'Add row' }).click(),
    own.getByRole('button', { name: 'Add row' }).click(),
  ]);
  const stored = await eventually(() => storedIds(appId), (ids) => ids.length === 3);
  assert.equal(new Set(stored).size, 3);
  for (const page of [main, own]) await eventually(() => rowIds(page), (ids) => JSON.stringify(ids) === JSON.stringify(stored));

  // Another round, one after the other this time.
  await own.getByRole('button', { name: 'Add row' }).click();
  await eventually(() => storedIds(appId), (ids) => ids.length === 4);
  await main.getByRole('button', { name: 'Add row' }).click();
  const after = await eventually(() => storedIds(appId), (ids) => ids.length === 5);
  for (const page of [main, own]) await eventually(() => rowIds(page), (ids) => JSON.stringify(ids) === JSON.stringify(after));
  noPageErrors(main);
  noPageErrors(own);
});

// A new page for a tool, with what the tests below need of its event
// stream: when the browser says the stream's handshake was answered (from
// then on the bridge sends the page the tool's events), and a row added
// elsewhere, waited for until the page's stream has carried it (the
// page's handler runs as the frame comes).
async function pageHearing(appId) {
  const page = await chromium.newPage();
  const heard = [];
  page.on('websocket', (ws) => ws.on('framereceived', (frame) => heard.push(String(frame.payload))));
  // The page's own word (from the frame it is drawn in) that its stream
  // opened.
  await recordStreamsOpening(page);
  const streamOpen = (view) => view.waitForFunction(() => window.streamOpened === true);
  const addElsewhere = async (row) => {
    const loaded = await bridge.invoke('load_mini_app_data', { appId });
    const saved = await bridge.invoke('save_mini_app_data', { appId, data: { ...loaded, expenses: [...loaded.expenses, row] } });
    await eventually(() => heard, (frames) => frames.some((f) => f.includes(saved.__revision)));
  };
  return { page, streamOpen, addElsewhere };
}

// Typing into the new row while Add row's save is still on its way (a slow
// disk, a busy bridge): the typed words are one change of the row that save
// added, saved once its answer is in, not a second row of the same id that
// the store keeps beside a blank one.
test("what is typed while Add row's save is on its way is saved into that row", async () => {
  for (const [where, address] of Object.entries(await placesOn(bridge))) {
    const appId = await makeCostsTool(`Trays held in ${where}`);
    const page = await chromium.newPage();
    let release;
    const answerHeld = new Promise((resolve) => { release = resolve; });
    let saves = 0;
    const isSave = (url) => url.pathname.endsWith('/invoke/save_mini_app_data') || url.pathname.endsWith(`/api/apps/${appId}/data`);
    await page.route(isSave, async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      saves += 1;
      const response = await route.fetch();
      if (saves === 1) await answerHeld;
      return route.fulfill({ response });
    });
    const view = await address(appId)(page);
    await view.locator('tr[data-row="r1"]').waitFor();
    await view.getByRole('button', { name: 'Add row' }).click();
    await eventually(() => saves, (n) => n === 1);
    await page.keyboard.type('Seed trays');
    await page.keyboard.press('Tab');
    await page.keyboard.type('12');
    await page.keyboard.press('Tab');
    release();

    const stored = await eventually(() => bridge.invoke('load_mini_app_data', { appId }),
      (data) => data.expenses.some((r) => r.vendor === 'Seed trays' && r.amount === 12))
      .catch((err) => assert.fail(`${where}: ${err.message}`));
    const mine = stored.expenses.find((r) => r.vendor === 'Seed trays').id;
    assert.deepEqual(stored.expenses.map((r) => r.id).sort(), [mine, 'r1'].sort(), where);
    await eventually(() => rowIds(view), (ids) => JSON.stringify(ids) === JSON.stringify([mine, 'r1'].sort()));
    noPageErrors(page);
    await page.close();
  }
});

// A press on a button while a row written elsewhere comes in: drawing the
// page again under the press would put another button under the pointer,
// and the press would add nothing. The row from elsewhere shows once the
// button is let go, beside the page's own; in the main window, the tool's
// own window and the tool's page the program writes for it.
test("a press on Add row while a row written elsewhere comes in adds the page's row", async () => {
  for (const [where, address] of Object.entries(await placesOn(bridge))) {
    const appId = await makeCostsTool(`Costs pressed in ${where}`);
    const { page, streamOpen, addElsewhere } = await pageHearing(appId);
    const view = await address(appId)(page);
    await view.locator('tr[data-row="r1"]').waitFor();
    await streamOpen(view);
    // A row from elsewhere comes in and shows.
    await addElsewhere({ id: 'e0', vendor: 'Before the press', amount: 1 });
    await view.locator('tr[data-row="e0"]').waitFor();

    await view.getByRole('button', { name: 'Add row' }).hover();
    await page.mouse.down();
    await addElsewhere({ id: 'e1', vendor: 'During the press', amount: 2 });
    await view.evaluate(() => null);
    await page.mouse.up();
    const stored = await eventually(() => storedIds(appId), (ids) => ids.length === 4).catch((err) => assert.fail(`${where}: ${err.message}`));
    assert.deepEqual(stored.filter((id) => !/^row-/.test(id)), ['e0', 'e1', 'r1'], where);
    await eventually(() => rowIds(view), (ids) => JSON.stringify(ids) === JSON.stringify(stored));
    noPageErrors(page);
  }
});

// A row written elsewhere while the tool's page first reads its data: the
// read may answer the data as it was before, and the stream, open since
// the page's script began, tells of the write only once. (The main window
// and the tool's own window open their stream after that read, and read
// again as it opens.)
test("a row written elsewhere while the tool's page first reads its data shows, and so do the rows after it", async () => {
  const appId = await makeCostsTool('Costs read on its page');
  const { page, streamOpen, addElsewhere } = await pageHearing(appId);
  let held = false;
  await page.route(new RegExp(`/api/apps/${appId}/data`), async (route) => {
    if (held || route.request().method() !== 'GET') return route.fallback();
    held = true;
    // The data as it is now, answered only after the write below.
    const response = await route.fetch();
    // The tool's page, in the frame of the bridge's page around it.
    const frame = await eventually(() => page.frames().find((f) => f !== page.mainFrame() && f.url().includes('/html')),
      (found) => found !== undefined);
    await streamOpen(frame);
    await addElsewhere({ id: 'e1', vendor: 'While the page read', amount: 1 });
    await route.fulfill({ response });
  });
  const view = await (await placesOn(bridge))["the tool's page"](appId)(page);
  await eventually(() => rowIds(view), (ids) => ids.includes('e1'));
  await addElsewhere({ id: 'e2', vendor: 'After the read', amount: 2 });
  await eventually(() => rowIds(view), (ids) => JSON.stringify(ids) === JSON.stringify(['e1', 'e2', 'r1']));
  assert.deepEqual(await storedIds(appId), ['e1', 'e2', 'r1']);
  noPageErrors(page);
  await page.close();
});

test('a cell being typed in keeps its text while the other window\'s row comes in, and is kept when done', async () => {
  const appId = await makeCostsTool('Costs typed');
  const { main, own } = await openBoth(appId);
  const cell = main.locator('tr[data-row="r1"] input[data-col="vendor"]');
  await cell.click();
  await cell.fill('Corner Hardware and Timber');

  await own.getByRole('button', { name: 'Add row' }).click();
  const stored = await eventually(() => storedIds(appId), (ids) => ids.length === 2);
  await eventually(() => rowIds(main), (ids) => JSON.stringify(ids) === JSON.stringify(stored));
  // Still the focused field, still holding what was typed, not saved yet.
  assert.equal(await cell.inputValue(), 'Corner Hardware and Timber');
  assert.equal(await cell.evaluate((el) => el === document.activeElement), true);
  const before = await bridge.invoke('load_mini_app_data', { appId });
  assert.equal(before.expenses.find((r) => r.id === 'r1').vendor, 'Corner Hardware');

  await cell.press('Enter');
  const kept = await eventually(() => bridge.invoke('load_mini_app_data', { appId }),
    (data) => data.expenses.find((r) => r.id === 'r1')?.vendor === 'Corner Hardware and Timber');
  assert.deepEqual(kept.expenses.map((r) => r.id).sort(), stored);
  await eventually(() => own.locator('tr[data-row="r1"] input[data-col="vendor"]').inputValue(),
    (value) => value === 'Corner Hardware and Timber');
  noPageErrors(main);
  noPageErrors(own);
});

// Straight after Add row the person types into the new row, wherever the
// tool is used: its first cell has the focus, so the space between two
// words is typed there instead of pressing Add row again (a blank row), and
// a row written elsewhere that comes in mid-word takes nothing of what was
// typed.
test('what is typed straight after Add row goes into the new row, and no blank row is kept', async () => {
  for (const [where, address] of Object.entries(await placesOn(bridge))) {
    const appId = await makeCostsTool(`Trays in ${where}`);
    const { page, streamOpen, addElsewhere } = await pageHearing(appId);
    const view = await address(appId)(page);
    await view.locator('tr[data-row="r1"]').waitFor();
    await streamOpen(view);
    await view.getByRole('button', { name: 'Add row' }).click();
    const focused = () => view.evaluate(() => [document.activeElement?.dataset?.col, document.activeElement?.dataset?.row]);
    const [column, mine] = await eventually(focused, ([col]) => col !== undefined)
      .catch(() => assert.fail(`${where}: the focus stayed on Add row`));
    assert.equal(column, 'vendor', where);
    await page.keyboard.type('Seed');
    await addElsewhere({ id: 'e1', vendor: 'Added elsewhere', amount: 5 });
    await view.locator('tr[data-row="e1"]').waitFor();
    await page.keyboard.type(' trays');
    await page.keyboard.press('Tab');

    const stored = await eventually(() => bridge.invoke('load_mini_app_data', { appId }),
      (data) => data.expenses.some((r) => r.vendor === 'Seed trays'))
      .catch((err) => assert.fail(`${where}: ${err.message}`));
    assert.deepEqual(stored.expenses.map((r) => r.id).sort(), [mine, 'e1', 'r1'].sort(), where);
    assert.equal(stored.expenses.find((r) => r.id === mine).vendor, 'Seed trays', where);
    assert.equal(await view.locator(`tr[data-row="${mine}"] input[data-col="vendor"]`).inputValue(), 'Seed trays', where);
    noPageErrors(page);
    await page.close();
  }
});

test('undoing a step in the main window takes back its own row and keeps the one added elsewhere since', async () => {
  const appId = await makeCostsTool('Costs undone', 'Draft');
  const { main, own } = await openBoth(appId);
  await main.locator('.part-card').getByRole('button', { name: 'Add row' }).click();
  const mine = (await eventually(() => storedIds(appId), (ids) => ids.length === 2)).find((id) => id !== 'r1');
  await eventually(() => rowIds(own), (ids) => ids.includes(mine));
  await own.getByRole('button', { name: 'Add row' }).click();
  const both = await eventually(() => storedIds(appId), (ids) => ids.length === 3);
  await eventually(() => rowIds(main), (ids) => JSON.stringify(ids) === JSON.stringify(both));

  await main.getByRole('button', { name: 'Undo', exact: true }).click();
  const left = both.filter((id) => id !== mine);
  await eventually(() => storedIds(appId), (ids) => JSON.stringify(ids) === JSON.stringify(left));
  for (const page of [main, own]) await eventually(() => rowIds(page), (ids) => JSON.stringify(ids) === JSON.stringify(left));
  noPageErrors(main);
  noPageErrors(own);
});

// A page whose copy is older than what the store keeps (it heard nothing of
// the saves made elsewhere meanwhile) is refused, and puts its own change
// onto the data as it is now: the main window through the command (which
// answers the refusal in words), the tool's own window and the tool's page
// the program writes for it through the route (409 with the data as it is
// now). The change made elsewhere, an edited cell and a deleted row, stays
// as it was made; the page's new row is kept.
test('a page whose copy the store no longer keeps makes its change again on the data as it is now', async () => {
  const stale = await startDevBridge({ examples: false, revisionsKept: 2 });
  try {
    for (const [where, address] of Object.entries(await placesOn(stale))) {
      const appId = await makeToolThrough(stale, `Costs in ${where}`, [
        part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 4 }, { columns: ['vendor', 'amount'] }),
      ], { expenses: [{ id: 'r1', vendor: 'Corner Hardware', amount: 42 }, { id: 'r2', vendor: 'Timber Yard', amount: 10 }] });
      await stale.invoke('set_app_blueprint_mode', { appId, mode: 'Committed' });
      const page = await chromium.newPage();
      // The page's event stream opens but carries nothing: it does not hear
      // of the saves below, and reads nothing again while it is open.
      await page.routeWebSocket(/\/ws/, () => {});
      const view = await address(appId)(page);
      await view.locator('tr[data-row="r2"]').waitFor();

      // Elsewhere: a cell edited and a row deleted, then a row added; the
      // store keeps two revisions, so the page's is gone.
      const loaded = await stale.invoke('load_mini_app_data', { appId });
      const edited = await stale.invoke('save_mini_app_data', { appId, data: { ...loaded, expenses: [{ ...loaded.expenses[0], vendor: 'Edited elsewhere' }] } });
      await stale.invoke('save_mini_app_data', { appId, data: { ...edited, expenses: [...edited.expenses, { id: 'e1', vendor: 'Added elsewhere', amount: 5 }] } });

      await view.getByRole('button', { name: 'Add row' }).click();
      const stored = await eventually(() => stale.invoke('load_mini_app_data', { appId }), (data) => data.expenses.length === 3);
      const ids = stored.expenses.map((r) => r.id);
      assert.deepEqual(ids.filter((id) => !/^row-/.test(id)).sort(), ['e1', 'r1'], where);
      assert.equal(stored.expenses.find((r) => r.id === 'r1').vendor, 'Edited elsewhere', where);
      const shown = await eventually(() => rowIds(view), (rows) => rows.length === 3);
      assert.deepEqual(shown, [...ids].sort(), where);
      assert.equal(await view.locator('tr[data-row="r1"] input[data-col="vendor"]').inputValue(), 'Edited elsewhere', where);
      const text = await view.locator('body').innerText();
      assert.ok(!/not saved|could not be saved/i.test(text), `${where}: ${text}`);
      noPageErrors(page);
    }
  } finally {
    await stale.close();
  }
});

// The tool's page the program writes for it (its window when the tool's
// own window cannot start, and the page in a browser): a file dropped on a
// part says how many rows it added, the same file again that it added
// nothing, and Undo takes the file's rows back while a row added elsewhere
// meanwhile stays.
test("a file dropped on the tool's page says what it added, once, and Undo takes it back", async () => {
  const drop = part('w_drop', 'media.dropzone', 'Receipts', 'expenses', { col: 1, row: 1, col_span: 6, row_span: 1 });
  const grid = part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 2, col_span: 12, row_span: 3 }, { columns: ['vendor', 'amount'] });
  const appId = await makeToolThrough(bridge, 'Receipts page', [drop, grid], { expenses: [{ id: 'mine', vendor: 'Glass Co', amount: 80 }] });
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const page = await chromium.newPage();
  const own = await openToolPage(page, `${bridge.origin}/api/apps/${encodeURIComponent(appId)}/html?token=${encodeURIComponent(token)}`);
  const target = own.locator(`#app-grid .card[data-part-id="${drop.id}"] .card-body > *`).first();
  await target.waitFor();
  const dropCsv = () =>
    dropFile(own, target, { name: 'receipt.csv', type: 'text/csv', content: 'vendor,amount\nTile Depot,120\nPaint World,45.50\n' });
  const status = own.locator('#app-status');
  const stored = () => bridge.invoke('load_mini_app_data', { appId });
  const rows = () => own.locator(`#app-grid .card[data-part-id="${grid.id}"] tbody tr[data-row]`).count();

  await dropCsv();
  await status.getByText('Added 2 rows from receipt.csv.').waitFor();
  await eventually(stored, (d) => d.expenses.length === 3);
  await eventually(() => rows(), (n) => n === 3);

  await dropCsv();
  await status.getByText('Nothing was added: receipt.csv was added before, and its 2 rows are in the tool still.').waitFor();
  assert.equal(await status.getByRole('button', { name: 'Undo' }).count(), 0, 'nothing to take back');
  assert.equal((await stored()).expenses.length, 3);

  // Back to the first drop's words, a row added elsewhere, then Undo.
  await bridge.invoke('save_mini_app_data', { appId, data: { expenses: (await stored()).expenses.filter((r) => r.id === 'mine') } });
  await eventually(() => rows(), (n) => n === 1);
  await dropCsv();
  await status.getByText('Added 2 rows from receipt.csv.').waitFor();
  const before = await eventually(stored, (d) => d.expenses.length === 3);
  await bridge.invoke('save_mini_app_data', { appId, data: { ...before, expenses: [...before.expenses, { id: 'phone', vendor: 'Tiler', amount: 410 }] } });
  await eventually(() => rows(), (n) => n === 4);
  await status.getByRole('button', { name: 'Undo' }).click();
  const undone = await eventually(stored, (d) => d.expenses.length === 2);
  assert.deepEqual(undone.expenses.map((r) => r.id).sort(), ['mine', 'phone']);
  await eventually(() => rows(), (n) => n === 2);
  assert.equal(JSON.stringify(undone).includes('__added'), false);
  noPageErrors(page);
});
