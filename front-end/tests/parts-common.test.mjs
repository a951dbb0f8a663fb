// What every part kind shares: readers, row tests, the simple formula and
// the part's view of the tool's data.
import test from 'node:test';
import assert from 'node:assert/strict';
import { formatAmount, isTicked, readDate, readNumber, rowLabel } from '../src/parts/readers.js';
import { rowFlag, rowPasses, rowTestWording } from '../src/parts/row-tests.js';
import { simpleFormula, remainingText, targetOf } from '../src/parts/formula.js';
import { partView, resetPeriodicColumns } from '../src/parts/view.js';
import { localDate } from '../src/core/dates.js';

const day = (text) => readDate(text);

test('readers: ticks, numbers, dates and amounts', () => {
  for (const v of [true, 'yes', ' Done ', 'PAID', 'y', '1', 1]) assert.equal(isTicked(v), true, String(v));
  for (const v of [false, 'no', '', null, 'ticked', 0]) assert.equal(isTicked(v), false, String(v));
  assert.equal(readNumber('$1,234.50'), 1234.5);
  for (const v of [null, '', '  ', '$', 'abc', NaN, Infinity, {}]) assert.equal(readNumber(v), null, String(v));
  assert.equal(localDate(readDate('2026-3-7')), '2026-03-07');
  assert.equal(localDate(readDate('2026-03-07T10:00')), '2026-03-07');
  assert.equal(localDate(readDate('7/3/2026')), '2026-03-07');
  assert.equal(localDate(readDate('today', new Date(2026, 4, 9, 23, 30))), '2026-05-09');
  for (const bad of ['2026-02-30', '7/3/26', 'soon', '12 May 2026', '1/2/2026 extra']) assert.equal(readDate(bad), null, bad);
  assert.equal(formatAmount(1234.5, 'kg', 'en-US'), '1,234.5 kg');
  assert.equal(formatAmount(1234.5, 'AUD', 'en-US'), '$1,234.50');
  assert.equal(formatAmount(-3, '$', 'en-US'), '-$3.00');
  assert.equal(formatAmount(2.456, 'plain', 'en-US'), '2.46');
  assert.equal(formatAmount(1234.5, 'kg', 'de-DE'), '1.234,5 kg');
  // Without a locale: the page's (en-AU until the page sets one), never the
  // process's own, which is German in the test run.
  assert.equal(formatAmount(1234.5), '$1,234.50');
});

test('row labels follow the list table, then name-like fields, then plain text', () => {
  const table = { widget_type: 'data.grid', binding_key: 'jobs', props: { columns: ['due', 'job', 'who'], date_columns: ['due'], link: { kind: 'rows_of', by: 'job' } } };
  assert.equal(rowLabel({ id: 1, due: '2026-01-01', job: 'Paint', who: ' Ann ' }, 'jobs', [table]), 'Ann');
  assert.equal(rowLabel({ id: 1, title: '  ', who: 'Bo' }, 'other', [table]), 'Bo');
  assert.equal(rowLabel({ id: 'x', done: 'true', when: '2026-01-01 9am', place: 'Hall' }, 'other', []), 'Hall');
  assert.equal(rowLabel({ id: 'x', n: 3 }, 'other', []), '');
});

// Saturday 3 January 2026 is the day most cases are tested on.
const SATURDAY = new Date(2026, 0, 3, 12, 0);

test('row tests', () => {
  const row = (cells) => ({ id: 'r', ...cells });
  const cases = [
    // [test, row, today, holds]
    [{ column: 'due', when: 'soon', value: 3 }, { due: '2026-01-03' }, SATURDAY, true],
    [{ column: 'due', when: 'soon', value: 3 }, { due: '2026-01-06' }, SATURDAY, true],
    [{ column: 'due', when: 'soon', value: 3 }, { due: '2026-01-07' }, SATURDAY, false],
    [{ column: 'due', when: 'soon', value: 3 }, { due: '' }, SATURDAY, false],
    [{ column: 'due', when: 'empty' }, { due: ' ' }, SATURDAY, true],
    [{ column: 'due', when: 'filled' }, {}, SATURDAY, false],
    [{ column: 'due', when: 'not_equals', value: 'x' }, {}, SATURDAY, true],
    [{ column: 'due', when: 'past' }, { due: '2026-01-02' }, SATURDAY, true],
    [{ column: 'due', when: 'ahead' }, { due: '2026-01-03' }, SATURDAY, false],
    [{ column: 'due', when: 'yesterday' }, { due: '2/1/2026' }, SATURDAY, true],
    [{ column: 'seen', when: 'older_than' }, { seen: '2025-12-27' }, SATURDAY, false],
    [{ column: 'seen', when: 'older_than' }, { seen: '2025-12-26' }, SATURDAY, true],
    [{ column: 'seen', when: 'older_than', value: 30 }, { seen: '2025-12-25' }, SATURDAY, false],
    [{ column: 'd', when: 'this_week' }, { d: '2025-12-29' }, SATURDAY, true],
    [{ column: 'd', when: 'this_week' }, { d: '2026-01-05' }, SATURDAY, false],
    [{ column: 'd', when: 'this_year' }, { d: '2025-12-31' }, SATURDAY, false],
    [{ column: 'open', when: 'today' }, { open: 'Weekends' }, SATURDAY, true],
    [{ column: 'open', when: 'today' }, { open: 'weekends' }, new Date(2026, 0, 4), true],
    [{ column: 'open', when: 'today' }, { open: 'weekends' }, new Date(2026, 0, 5), false],
    [{ column: 'open', when: 'today' }, { open: 'weekdays only' }, new Date(2026, 0, 5), true],
    [{ column: 'open', when: 'today' }, { open: 'Sat and Sun' }, SATURDAY, true],
    [{ column: 'open', when: 'today' }, { open: 'Saturnalia' }, SATURDAY, false],
    [{ column: 'open', when: 'today' }, { open: 'open daily' }, SATURDAY, true],
    [{ column: 'season', when: 'this_month' }, { season: 'Nov to Feb' }, SATURDAY, true],
    [{ column: 'season', when: 'this_month' }, { season: 'Nov–Feb' }, SATURDAY, true],
    [{ column: 'season', when: 'this_month' }, { season: 'Nov to Feb' }, new Date(2026, 2, 1), false],
    [{ column: 'season', when: 'this_month' }, { season: 'March till May' }, new Date(2026, 3, 9), true],
    [{ column: 'season', when: 'this_month' }, { season: 'year-round' }, SATURDAY, true],
    [{ column: 'season', when: 'this_month' }, { season: 'the month of Janet' }, SATURDAY, false],
    [{ column: 'n', when: 'below', value: 10 }, { n: '$9' }, SATURDAY, true],
    [{ column: 'n', when: 'above', value: 'limit' }, { n: 12, limit: 10 }, SATURDAY, true],
    [{ column: 'n', when: 'above', value: 'x' }, { n: 12 }, SATURDAY, false],
    [{ column: 's', when: 'equals', value: 'done' }, { s: ' Done ' }, SATURDAY, true],
    [{ column: 's', when: 'contains', value: 'PAI' }, { s: 'Unpaid' }, SATURDAY, true],
    [{ column: 's', when: 'contains', value: '' }, { s: 'Unpaid' }, SATURDAY, false],
    [{ column: 's', when: 'ticked' }, { s: 'paid' }, SATURDAY, true],
    [{ column: 's', when: 'not_ticked' }, {}, SATURDAY, true],
    [{ column: 's', when: 'ticked', also: { column: 'n', when: 'above', value: 5 } }, { s: true, n: 3 }, SATURDAY, false],
    [{ column: 's', when: 'ticked', also: { column: 'n', when: 'above', value: 5 } }, { s: true, n: 6 }, SATURDAY, true],
    [{ column: 's', when: 'sometimes' }, { s: 'x' }, SATURDAY, false],
  ];
  for (const [t, cells, today, holds] of cases) {
    assert.equal(rowPasses(row(cells), t, { today }), holds, `${JSON.stringify(t)} on ${JSON.stringify(cells)}`);
  }
});

test('row tests on a yearly date read the day it comes back', () => {
  // SATURDAY is 3 January 2026.
  const cases = [
    // [test, cell, holds as a yearly date, holds as a plain date]
    [{ when: 'soon', value: 14 }, '1990-01-10', true, false],
    [{ when: 'soon', value: 14 }, '1990-01-20', false, false],
    [{ when: 'soon', value: 3 }, '1990-12-31', false, false],
    [{ when: 'soon', value: 7 }, '1991-01-03', true, false],
    [{ when: 'past' }, '1990-01-01', false, true],
    [{ when: 'ahead' }, '1990-01-01', true, false],
    [{ when: 'today' }, '1980-01-03', true, false],
    [{ when: 'yesterday' }, '1980-01-02', true, false],
    [{ when: 'this_month' }, '1975-01-28', true, false],
    [{ when: 'this_month' }, '1975-02-01', false, false],
    [{ when: 'this_week' }, '1975-12-29', true, false],
    [{ when: 'within_last', value: 10 }, '2001-12-26', true, false],
    [{ when: 'within_last', value: 10 }, '2001-12-20', false, false],
    [{ when: 'older_than', value: 30 }, '1990-01-01', false, true],
  ];
  for (const [t, cell, yearly, plain] of cases) {
    const test = { column: 'birthday', ...t };
    const row = { id: 'r', birthday: cell };
    assert.equal(rowPasses(row, test, { today: SATURDAY, yearly: ['birthday'] }), yearly, `${t.when} ${cell} yearly`);
    assert.equal(rowPasses(row, test, { today: SATURDAY }), plain, `${t.when} ${cell}`);
  }
  // 29 February comes back on 1 March in a year without one.
  assert.equal(rowPasses({ d: '2000-02-29' }, { column: 'd', when: 'today' }, { today: new Date(2026, 2, 1), yearly: ['d'] }), true);
  // A table's flags follow its yearly dates.
  const rules = [{ column: 'birthday', when: 'soon', value: 14, tone: 'warn', label: 'Coming up' }];
  assert.equal(rowFlag({ birthday: '1990-01-10' }, rules, { today: SATURDAY, yearly: ['birthday'] }).label, 'Coming up');
  assert.equal(rowFlag({ birthday: '1990-01-10' }, rules, { today: SATURDAY }), null);
});

test('within the last days: today and the days before it', () => {
  const cases = [
    [{ column: 'd', when: 'within_last', value: 30 }, '2026-01-03', true],
    [{ column: 'd', when: 'within_last', value: 30 }, '2025-12-05', true],
    [{ column: 'd', when: 'within_last', value: 30 }, '2025-12-04', false],
    [{ column: 'd', when: 'within_last', value: 30 }, '2026-01-04', false],
    [{ column: 'd', when: 'within_last' }, '2025-12-28', true],
    [{ column: 'd', when: 'within_last' }, '2025-12-27', false],
  ];
  for (const [t, cell, holds] of cases) assert.equal(rowPasses({ d: cell }, t, { today: SATURDAY }), holds, `${JSON.stringify(t)} ${cell}`);
});

test('row tests on per-row parts and the first rule that flags', () => {
  const data = { __per_notes: { a: { notes: ' ', clips__notes: [] }, b: { clips__notes: [{ id: 1 }] } } };
  assert.equal(rowPasses({ id: 'a' }, { column: '@notes', when: 'filled' }, { data }), false);
  assert.equal(rowPasses({ id: 'b' }, { column: '@notes', when: 'filled' }, { data }), true);
  assert.equal(rowPasses({ id: 'c' }, { column: '@notes', when: 'empty' }, { data }), true);
  assert.equal(rowPasses({ id: 'c' }, { column: '@notes', when: 'above', value: 3 }, { data }), true);
  const rules = [{ column: 'n', when: 'above', value: 10, tone: 'bad', label: 'Too high' }, { column: 'n', when: 'above', value: 5, tone: 'odd' }];
  assert.deepEqual(({ ...rowFlag({ n: 7 }, rules) }).tone, 'warn');
  assert.equal(rowFlag({ n: 7 }, rules).label, 'Flagged');
  assert.equal(rowFlag({ n: 11 }, rules).label, 'Too high');
  assert.equal(rowFlag({ n: 1 }, rules), null);
});

test('wording of row tests', () => {
  const cases = [
    [{ column: 'paid_on', when: 'empty' }, 'Only rows where paid on is empty'],
    [{ column: 'due', when: 'soon', column_name: 'Due date' }, 'Only rows where Due date is within 7 days'],
    [{ column: 'n', when: 'above', value: 'max_load' }, 'Only rows where n is above max load'],
    [{ column: 'note', when: 'contains', value: 'tile' }, 'Only rows where note has “tile” in it'],
    [{ column: 'done', when: 'not_ticked', also: { column: 'due', when: 'past' } }, 'Only rows where done is not ticked and due is before today'],
    [{ column: 'date', when: 'within_last', value: 30 }, 'Only rows where date is within the last 30 days'],
    [{ column: 'x', when: 'whenever' }, ''],
  ];
  for (const [t, want] of cases) assert.equal(rowTestWording(t), want);
});

test('the simple formula', () => {
  const data = { expenses: [{ id: 1, amount: 110 }, { id: 2, amount: '$220' }] };
  const part = (formula, key = 'total') => ({ id: 'm', binding_key: key, formula });
  assert.equal(simpleFormula(part('SUM(expenses.amount) / 11'), data), 30);
  assert.equal(simpleFormula(part('ROUND(SUM(expenses.amount) / 11, 2)'), data), 30);
  assert.equal(simpleFormula(part('COUNT(expenses)'), data), 2);
  assert.equal(simpleFormula(part('AVG(expenses.amount)'), data), 165);
  assert.equal(simpleFormula(part('MAX(expenses.amount)'), data), 220);
  assert.equal(simpleFormula(part('MIN(expenses.amount)'), { expenses: [] }), 0);
  assert.equal(simpleFormula(part('SUM(expenses.amount) * 0.1'), data), 33);
  // "* 0.15" and "/ 110" are other numbers, not a tenth or one eleventh.
  assert.equal(simpleFormula(part('SUM(expenses.amount) * 0.15'), data), 330);
  assert.equal(simpleFormula(part('SUM(expenses.amount) / 110'), data), 330);
  // Without a formula: the number under the key, else the rows' sum.
  assert.equal(simpleFormula(part(null, 'total'), { ...data, total: 7 }), 7);
  assert.equal(simpleFormula(part(null, 'total'), data), 330);
  // A field is taken when the formula names it as a whole word.
  assert.equal(simpleFormula(part('SUM(expenses.amount)'), { expenses: [{ id: 1, sum: 5, mount: 4, amount: 10 }] }), 10);
  // The list the formula names is the one summed, whatever the part is bound to.
  assert.equal(simpleFormula(part('SUM(activities.cost)', 'total_cost'), { expenses: [{ amount: 1 }], activities: [{ cost: 40 }, { cost: 2 }] }), 42);
});

test('targets and the words for what is left', () => {
  const part = { id: 'p', props: { target: 500 } };
  assert.equal(targetOf(part, {}), 500);
  assert.equal(targetOf(part, { target__p: '800' }), 800);
  assert.equal(targetOf(part, { target__p: '' }), 500);
  assert.equal(targetOf({ id: 'p', props: { target: -1 } }, { target__p: 'lots' }), null);
  assert.equal(remainingText(120, 500, 'AUD', 'en-US'), '$380.00 to go');
  assert.equal(remainingText(520.004, 500, 'kg', 'en-US'), '20 kg over');
  assert.equal(remainingText(500, 500), 'Target reached');
});

test('a part linked per row waits for a pick, then keeps its values per row', () => {
  const grid = { id: 'g', widget_type: 'data.grid', binding_key: 'jobs', title: 'Jobs' };
  const notes = { id: 'n', widget_type: 'input.text', binding_key: 'note', props: { link: { kind: 'per_row', list: 'jobs' } } };
  const data = { jobs: [{ id: 1 }, { id: 2 }], note: 'top', __per_n: { 2: { note: 'second' } } };
  assert.deepEqual(partView(notes, data, [grid]), { waiting: 'Pick a row in “Jobs” to see what belongs to it here.' });
  assert.equal(partView(notes, data, []).waiting, 'Pick a row in the table to see what belongs to it here.');
  assert.ok(partView(notes, { ...data, __picked_jobs: 9 }, [grid]).waiting, 'a pick of a row that is gone still waits');
  const picked = { ...data, __picked_jobs: 1 };
  const view = partView(notes, picked, [grid]);
  assert.equal('note' in view.state, false);
  const written = view.write({ ...view.state, note: 'first' });
  assert.equal(written.note, 'top');
  assert.deepEqual(written.__per_n, { 1: { note: 'first' }, 2: { note: 'second' } });
  assert.equal(partView(notes, { ...data, __picked_jobs: '2' }, [grid]).state.note, 'second');
});

test('rows of the picked row: the part sees its rows, writes keep the others in place', () => {
  const part = { id: 't', widget_type: 'data.grid', binding_key: 'tasks', props: { link: { kind: 'rows_of', from: 'jobs', from_column: 'name', by: 'job' } } };
  const data = {
    jobs: [{ id: 'j1', name: 'Kitchen' }, { id: 'j2', name: 'Bath' }],
    __picked_jobs: 'j1',
    tasks: [{ id: 'a', job: 'kitchen ' }, { id: 'b', job: 'Bath' }, { id: 'c', job: 'Kitchen' }],
  };
  const view = partView(part, data, []);
  assert.deepEqual(view.state.tasks.map((r) => r.id), ['a', 'c']);
  const next = view.write({ ...view.state, tasks: [{ id: 'new', job: '' }, { id: 'a', job: 'kitchen', done: true }, { id: 'b', job: 'hijack' }] });
  assert.deepEqual(next.tasks, [{ id: 'new', job: 'Kitchen' }, { id: 'a', job: 'kitchen', done: true }, { id: 'b', job: 'Bath' }]);
  assert.equal('__wide_t' in next, false);
});

test('only and choose_by cut the list; new rows take the shown values', () => {
  const part = { id: 'k', widget_type: 'data.kanban', binding_key: 'jobs', props: { only: { column: 'team', when: 'equals', value: 'Blue' }, choose_by: 'room' } };
  const data = {
    jobs: [{ id: 1, team: 'blue', room: 'Hall' }, { id: 2, team: 'Red', room: 'Hall' }, { id: 3, team: 'Blue', room: 'Loft' }],
    __chosen_k: ' hall',
  };
  const view = partView(part, data, []);
  assert.deepEqual(view.state.jobs.map((r) => r.id), [1]);
  assert.deepEqual(view.state.__wide_k.map((r) => r.id), [1, 2, 3]);
  const next = view.write({ ...view.state, jobs: [...view.state.jobs, { id: 4, title: 'Paint' }] });
  assert.deepEqual(next.jobs.map((r) => r.id), [1, 4, 2, 3]);
  assert.deepEqual(next.jobs[1], { id: 4, title: 'Paint', team: 'Blue', room: ' hall' });
  assert.deepEqual(partView(part, { ...data, __all_k: true, __chosen_k: '' }, []).state.jobs.length, 3);
});

test('a chart keeps to the period of its where; a big number and a table cut their own rows', () => {
  const today = new Date(2026, 5, 15, 12);
  const data = { runs: [{ id: 1, date: '2026-06-12', km: 5 }, { id: 2, date: '2026-05-01', km: 12 }, { id: 3, date: '2026-06-01', km: 8 }] };
  const where = { column: 'date', when: 'within_last', value: 30 };
  const cases = [
    ['viz.line', [1, 3]], ['viz.bar', [1, 3]], ['data.pivot', [1, 3]], ['viz.metric', [1, 2, 3]], ['data.grid', [1, 2, 3]],
  ];
  for (const [kind, ids] of cases) {
    const part = { id: 'p', widget_type: kind, binding_key: 'runs', props: { where } };
    assert.deepEqual(partView(part, data, [], { today }).state.runs.map((r) => r.id), ids, kind);
  }
  // Written rows keep the ones the chart does not show.
  const part = { id: 'p', widget_type: 'viz.bar', binding_key: 'runs', props: { where } };
  const view = partView(part, data, [], { today });
  assert.deepEqual(view.write({ ...view.state, runs: [...view.state.runs, { id: 4, date: '2026-06-14', km: 3 }] }).runs.map((r) => r.id), [1, 2, 3, 4]);
  // A birthday list's chart of this month takes the birthdays of the month.
  const people = { people: [{ id: 1, birthday: '1990-06-20' }, { id: 2, birthday: '1990-07-01' }] };
  const table = { id: 't', widget_type: 'data.grid', binding_key: 'people', props: { yearly_dates: ['birthday'] } };
  const chart = { id: 'c', widget_type: 'viz.bar', binding_key: 'people', props: { where: { column: 'birthday', when: 'this_month' } } };
  assert.deepEqual(partView(chart, people, [table, chart], { today }).state.people.map((r) => r.id), [1]);
});

test('field mappings give hidden aliases that read over the row\'s own columns and never get saved', () => {
  const part = { id: 'c', widget_type: 'viz.bar', binding_key: 'sales', props: { fields: { label: 'shop', value: 'takings', date: 'when', span: 'month' } } };
  const data = { sales: [{ id: 1, shop: 'North', takings: 40, when: '2026-02-11' }, { id: 2, shop: 'South', takings: 5, when: '2026-03-01', title: 'Own' }] };
  const rows = partView(part, data, []).state.sales;
  assert.equal(rows[0].vendor, 'North');
  assert.equal(rows[0].amount, 40);
  assert.equal(rows[0].category, 'Feb 2026');
  assert.equal(rows[1].title, 'South', 'the mapped label, not the row\'s own title');
  assert.equal(JSON.stringify(rows[0]), JSON.stringify(data.sales[0]));
  const view = partView(part, data, []);
  const written = view.write({ ...view.state, sales: view.state.sales.map((r, i) => (i === 0 ? { ...r, takings: 41 } : r)) });
  assert.deepEqual(written.sales, [{ id: 1, shop: 'North', takings: 41, when: '2026-02-11' }, data.sales[1]]);
  assert.equal(Object.getOwnPropertyDescriptor(written.sales[1], 'vendor'), undefined, 'no alias is stored');
  const weekly = partView({ ...part, props: { fields: { date: 'when', span: 'week' } } }, data, []).state.sales;
  assert.equal(weekly[0].category, 'Week of 9 Feb');
  assert.equal(weekly[0].amount, 1, 'rows count one each without a value mapping');
  // A budget's own category and amount columns: grouped by the month asked
  // for and added up by the column mapped, and kept as they are when written.
  const budget = { lines: [{ id: 1, date: '2025-10-03', category: 'Housing', amount: 9, net: -1500 }] };
  const monthly = { id: 'p', widget_type: 'data.pivot', binding_key: 'lines', props: { fields: { date: 'date', group: 'date', span: 'month', value: 'net' } } };
  const seen = partView(monthly, budget, []);
  assert.deepEqual([seen.state.lines[0].category, seen.state.lines[0].amount], ['Oct 2025', -1500]);
  assert.deepEqual(seen.write({ ...seen.state, lines: seen.state.lines.map((r) => ({ ...r, note: 'x' })) }).lines,
    [{ ...budget.lines[0], note: 'x' }]);
});

test('other parts read the list with its table\'s worked-out columns filled in', () => {
  const table = { id: 't', widget_type: 'data.grid', binding_key: 'lines', props: { worked_out: [{ key: 'net', op: 'subtract', of: ['income', 'spent'] }] } };
  const chart = { id: 'c', widget_type: 'data.pivot', binding_key: 'lines', props: { fields: { value: 'net' } } };
  const data = { lines: [{ id: 1, income: 3300, spent: 0 }, { id: 2, income: 0, spent: 420.5 }] };
  const view = partView(chart, data, [table, chart]);
  assert.deepEqual(view.state.lines.map((r) => r.amount), [3300, -420.5]);
  assert.equal(view.write(view.state).lines, data.lines, 'a part that changes nothing writes the stored rows');
  assert.equal(partView(table, data, [table, chart]).state.lines, data.lines, 'the table works its own columns out');
});

test('daily and yearly columns start again on a new day', () => {
  const parts = [{ id: 'g', widget_type: 'data.grid', binding_key: 'pills', props: { daily_columns: ['taken', 'count'], tick_columns: ['taken'] } }];
  const rows = [{ id: 1, taken: true, count: 3, name: 'A' }];
  const first = resetPeriodicColumns({ pills: rows }, parts, new Date(2026, 0, 3, 8));
  assert.equal(first.changed, true);
  assert.deepEqual(first.data.pills, rows, 'the first stamp only marks the day');
  assert.equal(first.data.__day_pills, '2026-01-03');
  assert.equal(resetPeriodicColumns(first.data, parts, new Date(2026, 0, 3, 23)).changed, false);
  const next = resetPeriodicColumns(first.data, parts, new Date(2026, 0, 4, 0, 5));
  assert.deepEqual(next.data.pills, [{ id: 1, taken: false, count: 0, name: 'A' }]);
  assert.equal(next.data.__day_pills, '2026-01-04');
});
