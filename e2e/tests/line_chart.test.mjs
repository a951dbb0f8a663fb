// A line chart over a list, drawn in the main window and on the tool's own
// page through the development bridge: its axis names the dates (or, for a
// list without dates, the rows) it draws, also when its list or its period
// holds a single row.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openToolPage, useBrowser } from '../lib/harness.mjs';
import { makeToolThrough, noPageErrors, part, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

const cell = (col, row, col_span, row_span) => ({ col, row, col_span, row_span });
// A day from today as the pages see it (they run in UTC), and as its axis
// shows it.
const day = (n) => {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
};
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const shown = (iso) => `${Number(iso.slice(8, 10))} ${MONTHS[Number(iso.slice(5, 7)) - 1]}`;

// Each tool: a table and a line chart over its list, and the axis labels the
// chart should show.
const CASES = [
  {
    name: 'one weighing',
    columns: ['date', 'kg'],
    fields: { date: 'date', label: 'date', value: 'kg' },
    rows: [{ id: 'w1', date: '2026-01-03', kg: 81.5 }],
    axis: ['3 Jan'],
  },
  {
    name: 'runs of the last 30 days, one of them in it',
    columns: ['date', 'kilometres'],
    fields: { date: 'date', label: 'date', value: 'kilometres' },
    where: { column: 'date', when: 'within_last', value: 30 },
    rows: [{ id: 'r1', date: day(-90), kilometres: 12 }, { id: 'r2', date: day(-2), kilometres: 5 }],
    axis: [shown(day(-2))],
  },
  {
    name: 'a weighing whose figure is no number beside one that is',
    columns: ['date', 'kg'],
    fields: { date: 'date', label: 'date', value: 'kg' },
    rows: [{ id: 'w1', date: '2026-01-03', kg: 'about eighty' }, { id: 'w2', date: '2026-01-05', kg: 80 }],
    axis: ['5 Jan'],
  },
  {
    name: 'three days of spending',
    columns: ['date', 'amount'],
    fields: null,
    rows: [{ id: 's1', date: '2026-02-09', amount: 4 }, { id: 's2', date: '2026-02-01', amount: 6 }, { id: 's3', date: '2026-02-04', amount: 2 }],
    axis: ['1 Feb', '9 Feb'],
  },
  {
    name: 'rooms painted, with no dates',
    columns: ['title', 'litres'],
    fields: { label: 'title', value: 'litres' },
    rows: [{ id: 'p1', title: 'Hall', litres: 4 }, { id: 'p2', title: 'Kitchen', litres: 2 }, { id: 'p3', title: 'Study', litres: 3 }],
    axis: ['Hall', 'Study'],
  },
];

before(async () => {
  bridge = await startDevBridge({ examples: false });
  for (const c of CASES) {
    const props = {};
    if (c.fields) props.fields = c.fields;
    if (c.where) props.where = c.where;
    c.id = await makeToolThrough(bridge, c.name, [
      part('w_rows', 'data.grid', 'Rows', 'rows', cell(1, 1, 12, 3), { columns: c.columns, date_columns: c.columns.filter((k) => k === 'date') }),
      part('w_line', 'viz.line', 'Over time', 'rows', cell(1, 4, 6, 2), props),
    ], { rows: c.rows });
  }
});
after(async () => {
  await bridge?.close();
});

const axisOf = async (page, card) => {
  const axis = page.locator(`${card} .qp-axis`);
  await axis.waitFor();
  return axis.locator('span').allInnerTexts();
};

test('a line chart names on its axis the dates or rows it draws', async () => {
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  for (const c of CASES) {
    const main = await chromium.newPage();
    await main.goto(bridge.pageUrl({ view: 'open-tool', tool: c.id, mode: 'committed' }));
    assert.deepEqual(await axisOf(main, '.part-card[data-part-id="w_line"]'), c.axis, `${c.name}: the main window`);
    const points = await main.locator('.part-card[data-part-id="w_line"] svg.qp-line').locator('polyline, circle').count();
    assert.equal(points, 1, `${c.name}: one line or one dot`);
    noPageErrors(main);

    const own = await chromium.newPage();
    const frame = await openToolPage(own, `${bridge.origin}/api/apps/${encodeURIComponent(c.id)}/html?token=${encodeURIComponent(token)}`);
    assert.deepEqual(await axisOf(frame, '#app-grid .card[data-part-id="w_line"]'), c.axis, `${c.name}: the tool's own page`);
    noPageErrors(own);
  }
});
