// The catalogue, the registry, the ready-made sets and the kinds given in
// full: the big number, the progress bar, the bar chart and the tap counter.
import test from 'node:test';
import assert from 'node:assert/strict';
import { CATEGORIES, KIND_RECORDS } from '../src/parts/catalogue.js';
import { KINDS, findKind, listKinds } from '../src/parts/registry.js';
import { READY_MADE_SETS } from '../src/parts/sets.js';
import { barGroups, barLength, chartCurrencyNote, metricFigures, progressFigures, progressPace } from '../src/parts/charts.js';
import { formatMoneyIn } from '../src/core/values.js';
import { counters, keepCount, newDay, tapCounter, tapRate, tapRow, undoTap, alarmLine, sinceLast } from '../src/parts/tap-counter.js';

test('the catalogue: 97 kinds and the sketched box, each complete', () => {
  assert.equal(KIND_RECORDS.length, 97);
  assert.equal(KINDS.length, 98);
  assert.equal(KINDS.at(-1).type, 'sketch.box');
  assert.equal(new Set(KINDS.map((k) => k.type)).size, 98);
  for (const k of KINDS) {
    assert.ok(CATEGORIES.includes(k.category), k.type);
    assert.ok(k.label && k.description && typeof k.render === 'function', k.type);
    assert.ok(k.defaultColSpan >= 1 && k.defaultColSpan <= 12 && k.defaultRowSpan >= 1, k.type);
    assert.ok(Array.isArray(k.keywords) && typeof k.defaultProps === 'object', k.type);
  }
  const table = findKind('data.grid');
  assert.deepEqual([table.label, table.category, table.defaultColSpan, table.defaultRowSpan, table.defaultBindingKey], ['Table', 'Data Views', 12, 3, 'expenses']);
  assert.deepEqual(findKind('input.slider').defaultProps, { min: 500, max: 50000, step: 250, label: 'Budget', unit: 'AUD' });
  assert.equal(findKind('sketch.box').defaultBindingKey, '');
});

test('finding kinds: unknown kinds are notes cards, extension kinds get their own record', () => {
  assert.equal(findKind('chart.unknown').type, 'layout.card');
  assert.equal(findKind(undefined).type, 'layout.card');
  const ext = findKind('ext.habit_rings');
  assert.deepEqual([ext.type, ext.label, ext.category, ext.defaultColSpan, ext.defaultRowSpan, ext.defaultBindingKey],
    ['ext.habit_rings', 'habit rings', 'Metrics & Charts', 6, 2, 'expenses']);
  assert.equal(findKind('ext.habit_rings'), ext, 'kept for the page’s life');
  assert.equal(findKind('ext.my.gauge_v2').label, 'my gauge v2');
});

test('listing kinds by category and search words', () => {
  assert.deepEqual(listKinds('Phone & Field Sensors').map((k) => k.type), ['mobile.camera', 'mobile.voice', 'mobile.scanner', 'mobile.location']);
  assert.deepEqual(listKinds('Metrics & Charts', '  DONUT ').map((k) => k.type), ['viz.donut']);
  assert.ok(listKinds(null, 'mortgage').some((k) => k.type === 'action.loan_calc'), 'search words count');
  assert.deepEqual(listKinds(null, 'zzzz'), []);
  assert.equal(listKinds().length, 98);
});

test('the ready-made sets hold the kinds they name, laid out on the grid', () => {
  const want = {
    'pack-invoice-gst': ['text.heading', 'viz.metric', 'viz.metric', 'media.dropzone', 'data.grid'],
    'pack-trip-itinerary': ['text.banner', 'data.map', 'data.checklist', 'data.timeline', 'data.grid'],
    'pack-quote-comparator': ['text.heading', 'data.comparator', 'action.calculator', 'viz.bar'],
    'pack-executive-pivot': ['viz.sparkgrid', 'viz.gauge', 'viz.donut', 'data.pivot'],
    'pack-tax-invoice': ['text.heading', 'input.currency_calc', 'action.export', 'data.invoice_preview'],
    'pack-project-kanban': ['text.heading', 'action.approvals', 'action.timer', 'viz.funnel', 'data.kanban'],
    'pack-engineering-solar': ['text.heading', 'text.stat_ribbon', 'input.unit_converter', 'viz.bullet', 'viz.waterfall', 'viz.radar', 'data.grid'],
    'pack-freelance-time': ['text.heading', 'input.pomodoro', 'input.signature', 'action.roi_break_even', 'data.invoice_preview'],
    'pack-audit-pareto': ['text.kpi_callout', 'viz.pareto', 'action.whatif_scenario_matrix', 'action.duplicate_detector', 'data.kanbantable_split'],
    'pack-event-calendar': ['input.quick_expense_bar', 'data.calendar_month', 'viz.sankey_flow', 'data.grid'],
  };
  assert.deepEqual(READY_MADE_SETS.map((s) => s.id), Object.keys(want));
  for (const s of READY_MADE_SETS) {
    assert.deepEqual(s.parts.map((p) => p.kind), want[s.id], s.id);
    assert.ok(s.name && s.summary, s.id);
    const taken = new Set();
    for (const p of s.parts) {
      assert.ok(p.title && p.binding_key, `${s.id} ${p.kind}`);
      const { col, row, col_span: w, row_span: h } = p.cell;
      assert.ok(col >= 1 && col + w - 1 <= 12 && row >= 1 && h >= 1, `${s.id} ${p.kind} fits the grid`);
      for (let r = row; r < row + h; r += 1) {
        for (let c = col; c < col + w; c += 1) {
          assert.ok(!taken.has(`${r}:${c}`), `${s.id}: ${p.kind} overlaps another part`);
          taken.add(`${r}:${c}`);
        }
      }
    }
  }
  const gst = READY_MADE_SETS[0].parts[2];
  assert.deepEqual([gst.binding_key, gst.formula], ['gst_total', 'SUM(expenses.amount) / 11']);
});

test('the bar chart: groups by category, largest first, the ninth and on as others', () => {
  const rows = Array.from({ length: 9 }, (_, i) => ({ id: i, category: `C${i}`, amount: (i + 1) * 10 }));
  rows.push({ id: 'x', day: 'Mon', cost: 5 }, { id: 'y', amount: 'n/a' });
  const bars = barGroups(rows);
  assert.equal(bars.length, 8);
  assert.deepEqual(bars.slice(0, 2).map((b) => [b.name, b.total]), [['C8', 90], ['C7', 80]]);
  assert.deepEqual(bars[7], { name: '4 others', total: 35, count: 4, others: true });
  assert.deepEqual(barGroups(rows.slice(0, 9)).at(-1).name, '2 others');
  assert.deepEqual(barGroups([{ id: 1, category: ' ', day: '', amount: 2 }]).map((b) => b.name), ['General']);
  // A bar's length: a sliver for a small figure, none for nothing.
  assert.deepEqual([[90, 90], [1, 90], [0, 90], [0, 0], [-5, 90]].map(([t, l]) => barLength(t, l)), [100, 4, 0, 0, 0]);
});

test('the big number: units, where, and who or what wins', () => {
  const data = { scores: [{ id: 1, who: 'Ann', time: 31 }, { id: 2, who: 'Bo', time: 28 }, { id: 3, who: 'Cy', time: 28 }], expenses: [{ id: 1, amount: 5, paid: true }, { id: 2, amount: 7 }] };
  const m = (extra) => metricFigures({ id: 'm', title: 'Figure', binding_key: 'total', props: { unit: 'AUD' }, ...extra }, data, new Date(), 'en-US');
  assert.deepEqual(m({}), { big: '$12.00', small: '', under: 'Updates as records change', hidden: '' });
  assert.deepEqual(m({ formula: 'COUNT(expenses)' }).big, '2');
  const fastest = m({ title: 'Fastest lap', formula: 'MIN(scores.time)', props: { names_row: 'who', unit: 'plain' } });
  assert.deepEqual([fastest.big, fastest.small], ['Bo', '28'], 'the first of a tie wins');
  const lap = m({ title: 'Best-ever lap', formula: 'MAX(scores.time)', props: { names_row: 'who', unit: 's' } });
  assert.deepEqual([lap.big, lap.small], ['Ann', '31 s']);
  const time = m({ title: 'Lap time', formula: 'MAX(scores.time)', props: { names_row: 'who', unit: 's' } });
  assert.deepEqual([time.big, time.small], ['31 s', 'Ann']);
  const paid = m({ formula: 'SUM(expenses.amount)', props: { where: { column: 'paid', when: 'ticked' } } });
  assert.deepEqual([paid.big, paid.under, paid.hidden], ['$5.00', 'Only rows where paid is ticked', '= SUM(expenses.amount)']);
});

test('the progress bar: checklists, budgets, targets and pace', () => {
  const data = { expenses: [{ id: 1, amount: 300 }], budget_total: 1000, activities: [{ id: 1, done: true }, { id: 2, done: 'no' }, { id: 3 }] };
  const part = (extra = {}) => ({ id: 'p', binding_key: 'budget_total', props: {}, ...extra });
  assert.deepEqual(progressFigures(part({ binding_key: 'activities' }), data), { checklist: true, line: '1 of 3 completed', pct: 33 });
  // A list of its own counts the field the part names.
  const packing = { ...data, packing: [{ item: 'Tent', packed: true }, { item: 'Mat', done: true }, { item: 'Stove', packed: 'yes' }, { item: 'Map' }] };
  assert.deepEqual(progressFigures(part({ binding_key: 'packing', props: { target_field: 'packed' } }), packing),
    { checklist: true, line: '2 of 4 completed', pct: 50 });
  assert.deepEqual(progressFigures(part({ binding_key: 'packing', props: { target_field: 'done' } }), packing),
    { checklist: true, line: '1 of 4 completed', pct: 25 });
  // Ticks are a count even before the list is there, and where a checklist
  // bound to the same missing key keeps its items (the first usual list).
  assert.deepEqual(progressFigures(part({ binding_key: 'packing', props: { target_field: 'done' } }), { budget_total: 1000 }),
    { checklist: true, line: '0 of 0 completed', pct: 0 });
  const kept = { expenses: [{ id: 1, item: 'Hat', done: true }, { id: 2, item: 'Shoes', done: false }] };
  assert.deepEqual(progressFigures(part({ binding_key: 'packing', props: { target_field: 'done' } }), kept),
    { checklist: true, line: '1 of 2 completed', pct: 50 });
  const budget = progressFigures(part(), data, new Date(), 'en-US');
  assert.deepEqual([budget.line, budget.pct, budget.showField], ['$300.00 of $1,000.00 · $700.00 to go', 30, false]);
  const none = progressFigures(part({ formula: 'SUM(expenses.amount)' }), data, new Date(), 'en-US');
  assert.deepEqual([none.target, none.showField], [null, true], 'a formula does not take the budget as its target');
  const over = progressFigures(part({ formula: 'SUM(expenses.amount)' }), { ...data, target__p: 200 }, new Date(), 'en-US');
  assert.deepEqual([over.pct, over.bar, over.line], [150, 100, '$300.00 of $200.00 · $100.00 over']);
});

test('money in another currency than the tool\'s: written in its own, and said by the figures that count it', () => {
  const rows = [{ id: 1, amount: 12.5 }, { id: 2, amount: 1250.5, currency: 'EUR' }, { id: 3, amount: 40, currency: 'USD' }];
  const metric = (data, extra = {}) => metricFigures({ id: 'm', title: 'Total spent (AUD)', binding_key: 'total_spent',
    formula: 'SUM(expenses.amount)', props: { unit: 'AUD' }, ...extra }, data, new Date(), 'en-US');
  const all = metric({ expenses: rows });
  assert.deepEqual([all.big, all.under], ['$1,303.00', '2 rows in EUR and USD are counted as AUD here.']);
  assert.equal(metric({ expenses: rows.slice(0, 2) }).under, '1 row in EUR is counted as AUD here.');
  assert.equal(metric({ expenses: rows.slice(0, 1) }).under, '', 'the tool\'s own money needs no word');
  assert.equal(metric({ expenses: rows }, { formula: 'COUNT(expenses)' }).under, '', 'a count is no money');
  assert.equal(metric({ expenses: rows }, { props: { unit: 'kg' } }).under, '');
  // A where that leaves the rows out leaves out what it says of them.
  const paid = metric({ expenses: rows }, { props: { unit: 'AUD', where: { column: 'currency', when: 'empty' } } });
  assert.equal(paid.under, 'Only rows where currency is empty');
  const budget = progressFigures({ id: 'p', binding_key: 'budget_total', props: { unit: 'AUD' } },
    { expenses: rows, budget_total: 5000 }, new Date(), 'en-US');
  assert.equal(budget.others, '2 rows in EUR and USD are counted as AUD here.');
  // A chart that adds the money up by group says it as the big number does.
  const byCategory = { id: 'b', widget_type: 'viz.bar', props: { group_by: 'category', unit: 'AUD', value_field: 'amount' } };
  assert.equal(chartCurrencyNote(byCategory, rows), '2 rows in EUR and USD are counted as AUD here.');
  assert.equal(chartCurrencyNote(byCategory, rows.slice(0, 1)), '');
  assert.equal(chartCurrencyNote({ ...byCategory, props: { unit: 'plain' } }, rows), '', 'a count is no money');
  assert.deepEqual([formatMoneyIn(1250.5, 'EUR', 'en-US'), formatMoneyIn(-20, 'EUR', 'en-US'),
    formatMoneyIn(45, 'CHF', 'en-US'), formatMoneyIn(30, 'USD', 'en-US'), formatMoneyIn(12.5, '', 'en-US')],
  ['\u20ac1,250.50', '-\u20ac20.00', 'CHF 45.00', 'US$30.00', '$12.50']);
});

test('keeping pace towards a target by a day', () => {
  const today = new Date(2026, 0, 11);
  const pace = (value, by = '2026-01-21') => progressPace(value, 1000, '2026-01-01', by, today, 'AUD', 'en-US');
  assert.deepEqual(pace(500), { state: 'on track', words: 'On track. $50.00 a day gets there in the 10 days left.', evenPct: 50 });
  assert.equal(pace(600).words, 'Ahead by $100.00. $40.00 a day gets there in the 10 days left.');
  assert.equal(pace(333).words, 'Behind by $167.00. $66.70 a day gets there in the 10 days left.');
  assert.equal(pace(1000).words, 'Target reached.');
  assert.equal(pace(900, '2026-01-11').words, 'The day has come and the target is not reached.');
  assert.equal(pace(990, '2026-01-12').words, 'Ahead by $80.91. $10.00 a day gets there in the 1 day left.');
  assert.deepEqual(progressPace(1, 10, '', '2026-01-01'), { words: 'Set the day to reach it by, to see whether you are on track.' });
});

const counterPart = (props, key = 'taps') => ({ id: 'tc', widget_type: 'input.tap_counter', binding_key: key, props });
const at = (h, m = 0, s = 0) => new Date(2026, 0, 3, h, m, s);

test('tap counter: named counters, a total limit, a log and undo', () => {
  const part = counterPart({ counters: ['Cars', 'Bikes'], total_limit: 10, log: { list: 'seen', kind: 'what', date: 'day', time: 'at' } });
  assert.deepEqual(counters(part, {}), [{ name: 'Cars', count: 0 }, { name: 'Bikes', count: 0 }]);
  assert.deepEqual(counters(part, { taps: [{ name: 'cars', count: 2 }] }), [{ name: 'cars', count: 2 }, { name: 'Bikes', count: 0 }]);
  assert.deepEqual(counters(counterPart({}), {}), [{ name: 'Count', count: 0 }]);
  let data = { seen: [] };
  for (let i = 0; i < 10; i += 1) {
    const answer = tapCounter(part, data, i % 2 ? 'Bikes' : 'Cars', at(9, 0, i));
    assert.equal(answer.reason, `Counted one more ${i % 2 ? 'Bikes' : 'Cars'}`);
    data = answer.data;
  }
  assert.deepEqual(tapCounter(part, data, 'Cars', at(9, 1)), { error: 'That is 10: the count is complete.' });
  assert.equal(data.seen.length, 10);
  assert.equal(new Set(data.seen.map((r) => r.id)).size, 10, 'logged rows made in the same millisecond still get their own ids');
  assert.deepEqual({ ...data.seen[9], id: 0 }, { id: 0, what: 'Bikes', day: '2026-01-03', at: '09:00:09' });
  const undone = undoTap(part, data);
  assert.deepEqual(counters(part, undone).map((c) => c.count), [5, 4]);
  assert.equal(undone.seen.length, 9);
  assert.equal('taps__undo' in undone, false);
});

test('tap counter: a new day moves the counts to yesterday', () => {
  const part = counterPart({ daily: true });
  const data = { taps: [{ name: 'Count', count: 4 }], taps__day: '2026-01-02' };
  const next = newDay(part, data, at(7));
  assert.deepEqual(next.taps, [{ name: 'Count', count: 0 }]);
  assert.deepEqual(next.taps__before, { day: '2026-01-02', counts: { Count: 4 } });
  assert.equal(next.taps__day, '2026-01-03');
  assert.equal(newDay(part, next, at(8)), null);
  assert.equal(newDay(part, { taps: [] }, at(8)), null, 'nothing to move before the first tap');
});

test('tap counter with a tally: the counts are rows of the list, a row per day or per kind', () => {
  // A row for each day: today's row gets the taps, other days stay.
  const daily = counterPart({ daily: true, tally: { list: 'days', count: 'coffees', date: 'date' } });
  let data = { days: [{ id: 'r1', date: '2026-01-02', coffees: 3 }] };
  assert.deepEqual(counters(daily, data, at(9)), [{ name: 'Coffees', count: 0 }]);
  for (let i = 0; i < 2; i += 1) data = tapCounter(daily, data, 'Coffees', at(9, i)).data;
  assert.deepEqual(data.days.map((r) => [r.date, r.coffees]), [['2026-01-02', 3], ['2026-01-03', 2]]);
  assert.equal('taps' in data, false, 'nothing is kept beside the list');
  assert.deepEqual(counters(daily, data, at(10)), [{ name: 'Coffees', count: 2 }]);
  assert.equal(newDay(daily, { ...data, taps__day: '2026-01-02' }, at(11)), null, 'midnight loses nothing');
  assert.deepEqual(counters(daily, data, new Date(2026, 0, 4, 8)), [{ name: 'Coffees', count: 0 }], 'a new day starts its own row');
  const undone = undoTap(daily, tapCounter(daily, data, 'Coffees', at(12)).data);
  assert.deepEqual(undone.days, data.days);
  const first = tapCounter(daily, { days: [] }, 'Coffees', at(9)).data;
  assert.deepEqual(undoTap(daily, first).days, [], 'taking back the tap that made the row takes the row away');

  // A row for each kind: the kinds are the rows', a new name makes a row.
  const kinds = counterPart({ tally: { list: 'birds', count: 'count', kind: 'kind' } });
  data = { birds: [{ id: 'b1', kind: 'Robin', count: 2 }, { id: 'b2', kind: 'Sparrow', count: 1 }] };
  assert.deepEqual(counters(kinds, data, at(9)), [{ name: 'Robin', count: 2 }, { name: 'Sparrow', count: 1 }]);
  data = tapCounter(kinds, data, 'robin', at(9)).data;
  data = tapCounter(kinds, data, 'Wren', at(9, 1)).data;
  assert.deepEqual(data.birds.map((r) => [r.kind, r.count]), [['Robin', 3], ['Sparrow', 1], ['Wren', 1]]);
  assert.deepEqual(counters(kinds, { birds: [] }, at(9)), [], 'no unnamed counter before the first kind');
  assert.deepEqual(counters(counterPart({ counters: ['Robin'], tally: { list: 'birds', count: 'count', kind: 'kind' } }), { birds: [] }, at(9)),
    [{ name: 'Robin', count: 0 }]);
});

test('tap counter over a list: steps, a minimum gap and undo', () => {
  const part = counterPart({ rows_from: { list: 'kids', count_column: 'laps', step_column: 'per', step: 2, min_gap_seconds: 5 } });
  const data = { kids: [{ id: 'a', name: 'Ann', laps: 0, per: 0.5 }, { id: 'b', name: 'Bo', laps: 1 }] };
  const first = tapRow(part, data, 'a', at(9, 0, 0)).data;
  assert.equal(first.kids[0].laps, 0.5);
  assert.deepEqual(first.taps__undo, { row: 'a', by: 0.5, was: 0 });
  assert.deepEqual(tapRow(part, first, 'a', at(9, 0, 3)), { error: 'Not counted: only 3 seconds since the last tap there.' });
  const second = tapRow(part, tapRow(part, first, 'b', at(9, 0, 1)).data, 'a', at(9, 0, 6)).data;
  assert.deepEqual(second.kids.map((k) => k.laps), [1, 3]);
  const back = undoTap(part, second);
  assert.deepEqual(back.kids.map((k) => k.laps), [0.5, 3]);
  assert.equal(back.taps__taps.a, at(9, 0, 0).getTime(), 'the earlier tap time comes back');
});

test('tap counter: keeping a count, the rate and the times since the last tap', () => {
  const part = counterPart({ counters: ['Red car', 'Blue van!'], keep: { list: 'tallies', date: 'day', time: 'at' } });
  const kept = keepCount(part, { taps: [{ name: 'Red car', count: 3 }, { name: 'Blue van!', count: 1 }], tallies: [] }, at(17, 5));
  assert.deepEqual({ ...kept.tallies[0], id: 0 }, { id: 0, day: '2026-01-03', at: '17:05', red_car: 3, blue_van: 1 });
  assert.deepEqual(kept.taps.map((c) => c.count), [0, 0]);
  const t0 = 1000000;
  assert.equal(tapRate([t0, t0 + 500], t0 + 600), null);
  assert.equal(tapRate([t0, t0 + 500, t0 + 1000], t0 + 1000), 120);
  assert.equal(tapRate([t0, t0 + 500, t0 + 1000], t0 + 4100), null, 'stale taps give no rate');
  assert.equal(sinceLast(t0, t0 + 59000), 'Less than a minute since the last one.');
  assert.equal(sinceLast(t0, t0 + 60000), '1 minute since the last one.');
  assert.equal(sinceLast(t0, t0 + 125 * 60000), '2 h 5 min since the last one.');
  const last = at(9).getTime();
  assert.equal(alarmLine(last, 30, at(9, 50)).text, 'Due now: 50 min since the last one, 20 min over.');
  assert.match(alarmLine(last, 90, at(9, 10), 'en-GB').text, /^10 min since the last one\. Next due by 10:30\.$/);
});
