// What people write, read in Chromium the ways a person sends it, against
// the one table of cases (testing/data/written-values.json) the program's
// readers are tested against too: a typed cell of the table part, rows
// pasted into a tool's paste box, a note from the Phone capture page and
// the phone's own page, each through the real development bridge (the
// program's dispatcher, its document reader and its rules, no model).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { eventually, makeToolThrough, noPageErrors, openToolInUse, part, rowsOf, useDevBridge } from '../lib/dev_bridge.mjs';
import { FRONT_END_ORIGIN, serveFrontEnd, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });
const table = JSON.parse(readFileSync(new URL('../../testing/data/written-values.json', import.meta.url), 'utf8'));
const [y, m, d] = table.today.split('-').map(Number);

const CELL_PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/src/parts/parts.css">
</head><body><div id="card"></div>
<script type="module">
import { drawPart } from '/src/parts/index.js';
window.show = (part) => {
  window.part = part;
  window.data = { [part.binding_key]: [{ id: 'r1' }] };
  window.reasons = [];
  window.draw = () => drawPart(document.getElementById('card'), window.part, {
    appId: 'cells', data: window.data, parts: [window.part],
    onMutateState(next, reason) { window.data = next; window.reasons.push(reason); window.draw(); },
  });
  window.draw();
};
window.ready = true;
</script></body></html>`;

function gridOf(tool) {
  const list = table.tools[tool].lists[0];
  return {
    id: 'g', widget_type: 'data.grid', title: 'Cells', binding_key: list.list,
    props: { columns: list.columns, money_columns: list.money_columns ?? [], number_columns: list.number_columns ?? [],
      date_columns: list.date_columns ?? [], currency: table.tools[tool].currency, editable: true },
  };
}

test('a cell typed in the table part stores what the table says', async () => {
  const page = await chromium.newPage();
  await page.clock.setFixedTime(new Date(y, m - 1, d, 9, 0));
  await serveFrontEnd(page, { '/cells.html': CELL_PAGE });
  await page.goto(`${FRONT_END_ORIGIN}/cells.html`);
  await page.waitForFunction(() => window.ready);
  const cells = table.cases.filter((c) => c.cell);
  assert.ok(cells.length > 10);
  for (const c of cells) {
    const grid = gridOf(c.tool ?? 'costs');
    await page.evaluate((p) => window.show(p), grid);
    const input = page.locator(`tr[data-row="r1"] input[data-col="${c.cell.column}"]`);
    await input.fill(c.text);
    await input.press('Enter');
    const stored = await eventually(
      () => page.evaluate(([list, column]) => window.data[list][0][column], [grid.binding_key, c.cell.column]),
      (value) => value !== undefined);
    assert.equal(stored, c.cell.value, `${c.text} in ${c.cell.column}`);
  }
  noPageErrors(page);
});

// The development bridge reads by the computer's clock: the table's days
// are checked for the cases that name no day.
function undated(c) {
  return c.rows && c.rows.every((row) => !('date' in row)) && !c.said;
}

test('rows pasted into a tool are read as the table says', async () => {
  const columns = table.tools.costs.lists[0];
  const appId = await makeToolThrough(bridge, 'Pasted costs', [
    part('w_paste', 'action.import_paste', 'Paste rows', 'expenses', { col: 1, row: 1, col_span: 6, row_span: 2 }),
    part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 3, col_span: 12, row_span: 3 },
      { columns: columns.columns, money_columns: columns.money_columns, date_columns: columns.date_columns, currency: 'AUD' }),
  ], { expenses: [] });
  const page = await chromium.newPage();
  await openToolInUse(page, bridge, appId);
  const pasted = table.cases.filter((c) => c.ways?.includes('paste'));
  assert.ok(pasted.length >= 3);
  let count = 0;
  for (const c of pasted) {
    await page.locator('[data-paste]').fill(c.text);
    await page.locator('[data-act="import"]').click();
    count += c.rows.length;
    const rows = await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.length === count);
    const row = rows[0];
    for (const [column, value] of Object.entries(c.rows[0])) {
      if (column === 'date' && !/^\d{4}-\d{2}-\d{2}$/.test(value)) continue;
      assert.equal(row[column], value, `${JSON.stringify(c.text)}: ${column} of ${JSON.stringify(row)}`);
    }
  }
  noPageErrors(page);
});

test('a note from the Phone capture page and from the phone is read as the table says', async () => {
  const appId = await makeToolThrough(bridge, 'Noted costs', [
    part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 },
      { columns: table.tools.costs.lists[0].columns, money_columns: ['amount'], date_columns: ['date'], currency: 'AUD' }),
  ], { expenses: [] });
  const notes = table.cases.filter((c) => (!c.tool || c.tool === 'costs') && !c.ways && c.rows?.length === 1 && undated(c))
    .slice(0, 6);
  assert.ok(notes.length >= 4);
  // This computer's own note box.
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'companion' }));
  let count = 0;
  for (const c of notes) {
    await page.locator('#qv-capture-tool').selectOption(appId);
    await page.locator('#qv-capture-note').fill(c.text);
    await page.getByRole('button', { name: 'Add to tool' }).click();
    count += 1;
    const rows = await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.length === count);
    for (const [column, value] of Object.entries(c.rows[0]))
      assert.deepEqual(rows[0][column] ?? null, value, `${c.text}: ${column} of ${JSON.stringify(rows[0])}`);
  }
  noPageErrors(page);
  // The phone's own page, as the bridge serves it to a paired phone.
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const phone = await chromium.newPage({ viewport: { width: 390, height: 844 } });
  await phone.goto(`${bridge.origin}/companion?token=${encodeURIComponent(token)}`);
  for (const c of notes) {
    await phone.locator('#app-select').selectOption(appId);
    await phone.fill('#payload-input', c.text);
    await phone.click('text=Add to tool');
    count += 1;
    const rows = await eventually(() => rowsOf(bridge, appId, 'expenses'), (r) => r.length === count);
    for (const [column, value] of Object.entries(c.rows[0]))
      assert.deepEqual(rows[0][column] ?? null, value, `the phone, ${c.text}: ${column} of ${JSON.stringify(rows[0])}`);
  }
});
