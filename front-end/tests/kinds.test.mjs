// A time zone east of UTC, so that a date stamped in UTC would show as the
// day before in the small hours.
process.env.TZ = 'Australia/Sydney';

const { default: test } = await import('node:test');
const { default: assert } = await import('node:assert/strict');
const kinds = await import('../src/logic/kinds.js');
const charts = await import('../src/logic/charts.js');
const { csvText, csvField } = await import('../src/core/csv.js');

const SMALL_HOURS = new Date(2026, 0, 1, 0, 30); // 1 Jan 2026, 00:30 in Sydney; 31 Dec 2025 in UTC

test('totals by group', () => {
  const rows = [
    { id: 1, category: 'Paint', amount: 100 }, { id: 2, category: 'Tiles', amount: '$1,200' },
    { id: 3, category: 'Paint', amount: 50.555 }, { id: 4, category: ' ', amount: 10 }, { id: 5, amount: 1 },
  ];
  const sum = kinds.pivot({ props: {} }, rows);
  assert.deepEqual(sum.groups.map((g) => [g.name, g.value, g.share]), [['Tiles', 1200, 88], ['Paint', 150.56, 11], ['Not said', 10, 1], ['General', 1, 0]]);
  assert.equal(sum.totalShown, '$1,361.56');
  assert.deepEqual([sum.groupHeading, sum.valueHeading], ['Group', 'Subtotal']);
  const count = kinds.pivot({ props: { agg: 'count' } }, rows);
  assert.deepEqual([count.groups[0].name, count.groups[0].value, count.valueHeading], ['Paint', 2, 'Count']);
  assert.deepEqual([sum.totalLabel, sum.shares], ['Total', true]);
  // Averages are parts of no whole: no shares, and the last row is the
  // average of every row, not a total.
  const avg = kinds.pivot({ props: { agg: 'average' } }, rows);
  assert.deepEqual(avg.groups.map((g) => [g.name, g.value, g.share]), [['Tiles', 1200, null], ['Paint', 75.28, null], ['Not said', 10, null], ['General', 1, null]]);
  assert.deepEqual([avg.totalShown, avg.totalLabel, avg.shares], ['$272.31', 'Average of all rows', false]);
  const top = kinds.pivot({ props: { agg: 'highest' } }, rows);
  assert.deepEqual([top.totalShown, top.totalLabel, top.shares], ['$1,200.00', 'Highest of all rows', false]);
  const spans = kinds.pivot({ props: { fields: { group: 'month', value: 'Spent', span: 'month' } } }, [
    { category: 'Mar 2026', date: '2026-03-02', amount: 1 }, { category: 'Jan 2026', date: '2026-01-09', amount: 5 },
  ]);
  assert.deepEqual([spans.groups.map((g) => g.name), spans.groupHeading, spans.valueHeading], [['Jan 2026', 'Mar 2026'], 'Month', 'Spent']);
  // Headings in words, and a count headed as one whatever column the mapping names.
  const words = kinds.pivot({ props: { fields: { group: 'monthly_cost', value: 'amount_ml' } } }, [{ amount: 2 }]);
  assert.deepEqual([words.groupHeading, words.valueHeading], ['Monthly cost', 'Amount ml']);
  const counted = kinds.pivot({ props: { agg: 'count', fields: { span: 'day', date: 'time', value: 'amount_ml' } } }, [{ amount: 2 }]);
  assert.deepEqual([counted.groupHeading, counted.valueHeading], ['Day', 'Count']);
  assert.equal(kinds.pivot({ props: {} }, []).empty, 'No rows to group yet.');
  // Shares of a whole add up to 100, also where each rounded alone would not.
  const thirds = kinds.pivot({ props: {} }, [
    { category: 'Rent', amount: 67.4 }, { category: 'Food', amount: 20.45 }, { category: 'Fun', amount: 12.15 }]);
  assert.deepEqual(thirds.groups.map((g) => g.share), [67, 21, 12]);
  // Equal values have equal shares, though they then come to less than 100.
  const counts = kinds.pivot({ props: { agg: 'count' } }, [{ category: 'a' }, { category: 'b' }, { category: 'c' }]);
  assert.deepEqual(counts.groups.map((g) => g.share), [33, 33, 33]);
  const crops = kinds.pivot({ props: {} }, [
    { category: 'Beans', amount: 4.3 }, { category: 'Peas', amount: 4.3 }, { category: 'Potatoes', amount: 5.6 },
    { category: 'Kale', amount: 1.9 }]);
  assert.deepEqual(crops.groups.map((g) => [g.name, g.share]), [['Potatoes', 35], ['Beans', 26], ['Peas', 26], ['Kale', 12]]);
  assert.deepEqual(kinds.pivot({ props: {} }, [{ category: 'a', amount: 1 }, { category: 'b', amount: 1 }, { category: 'c', amount: 2 }])
    .groups.map((g) => g.share), [50, 25, 25]);
});

test('calculators', () => {
  const inv = kinds.invoicePreview({ props: { abn: '12 345' } }, [{ amount: 110 }, { amount: 220 }]);
  assert.deepEqual([inv.total, inv.gst, inv.beforeGst, inv.client], [330, 30, 300, 'Client account']);
  assert.deepEqual(kinds.currencyCalc({ binding_key: 'k' }, {}), { amount: 110, gst: 10, beforeGst: 100 });
  assert.deepEqual(kinds.currencyCalc({ binding_key: 'k' }, { k: 100 }), { amount: 100, gst: 9.09, beforeGst: 90.91 });
  assert.deepEqual(kinds.marginCalculator({ binding_key: 'm', props: {} }, {}), { cost: 1200, margin: 25, price: 1600, profit: 400 });
  assert.equal(kinds.marginCalculator({ binding_key: 'm', props: {} }, { m: 100, expenses: [{ amount: 10 }] }).price, 200, 'the margin never divides by less than 0.05');
  assert.equal(kinds.setMargin({ binding_key: 'm' }, {}, '30').reason, 'Adjusted target margin to 30%');
  assert.equal(kinds.loanCalculator({ binding_key: 'l', props: {} }, { l: 100000, l_rate: 6, l_years: 30 }).monthly, 599.55);
  assert.equal(kinds.loanCalculator({ binding_key: 'l', props: {} }, { l: 120000, l_rate: 0, l_years: 10 }).monthly, 1000);
  assert.deepEqual(kinds.roiBreakEven({ binding_key: 'r', props: {} }, {}), { fixed: 2400, price: 120, cost: 45, units: 32, margin: 63 });
  assert.equal(kinds.roiBreakEven({ binding_key: 'r', props: {}, formula: 'SUM(expenses.amount)' }, { expenses: [{ amount: 300 }], r_price: 10, r_cost: 10 }).units, 300);
  assert.deepEqual(kinds.whatIfScenarios({}, []).map((s) => [s.name, s.value, s.gst]), [['Lean (-15%)', 2125, 193.18], ['Baseline (100%)', 2500, 227.27], ['Buffered (+20%)', 3000, 272.73]]);
  assert.deepEqual(kinds.unitConverter({ binding_key: 'u' }, {}), { value: 240, amps: '20.0 A at 12 V', kwh: '5.76 kWh per 24 h', usd: '$158.40 USD' });
  const odd = kinds.duplicateFinder({}, [
    { vendor: 'Acme', amount: 10 }, { vendor: 'acme ', amount: 10 }, { title: 'Big', amount: 100 }, { amount: 12 },
  ]);
  assert.deepEqual(odd.head, ['Checked 4 records (average $33.00)', '2 to check']);
  assert.deepEqual(odd.large, ['Unusually large: Big $100.00 (over 1.45\u00d7 the average)']);
  assert.equal(odd.repeats, 'The same name appears more than once (1 repeated).');
});

test('rows the kinds add are stamped with the local date and ids that never repeat', () => {
  const part = { binding_key: 'expenses', props: { hourlyRate: 90 } };
  const pasted = kinds.importPaste(part, { expenses: [] }, 'Bunnings\tPaint\t$45.50\tTwo tins\n\n|x|\nAcme, Tools, 1200', SMALL_HOURS);
  assert.equal(pasted.reason, 'Imported 3 pasted rows');
  const [a, b, c] = pasted.data.expenses;
  assert.deepEqual({ ...a, id: 0 }, { id: 0, date: '2026-01-01', vendor: 'Bunnings', category: 'Paint', amount: 45.5, notes: 'Two tins' });
  assert.deepEqual([b.vendor, b.category, b.amount], ['x', 'General', 0]);
  assert.equal(c.amount, 1200);
  assert.equal(new Set(pasted.data.expenses.map((r) => r.id)).size, 3);
  // A sheet's cells as the program reads them: thousands and cents kept,
  // a day that dates the row.
  const sheet = kinds.importPaste(part, { expenses: [] }, 'Rent\tHome\t1,200.00\nMilk\tFood\t3,20\n2025-12-30\tCoffee\t4.50', SMALL_HOURS);
  assert.deepEqual(sheet.data.expenses.map((r) => [r.date, r.vendor, r.category, r.amount]), [
    ['2026-01-01', 'Rent', 'Home', 1200], ['2026-01-01', 'Milk', 'Food', 3.2], ['2025-12-30', 'Coffee', 'General', 4.5],
  ]);

  const now = new Date(2026, 0, 1, 0, 30, 1, 234);
  const clash = `qe-${String(now.getTime()).slice(-4)}`;
  const quick = kinds.quickExpense(part, { expenses: [{ id: clash }] }, { name: ' Fuel ', amount: 'x' }, now);
  assert.equal(quick.reason, 'Added Fuel');
  assert.deepEqual({ ...quick.data.expenses[0], id: undefined }, {
    id: undefined, date: '2026-01-01', vendor: 'Fuel', title: 'Fuel', category: 'General', location: 'General',
    amount: 0, cost: 0, status: 'To Do', notes: 'Added from the quick add bar',
  });
  assert.equal(quick.data.expenses[0].id, `${clash}_2`);
  const logged = kinds.pomodoroLog(part, {}, { hours: '1.5' }, SMALL_HOURS);
  assert.equal(logged.reason, 'Logged 1.5h billable session');
  assert.deepEqual([logged.data.expenses[0].category, logged.data.expenses[0].amount, logged.data.expenses[0].date], ['1.5h @ $90/h', 135, '2026-01-01']);
  const added = kinds.checklistAdd({ binding_key: 'activities' }, {}, 'Buy tape', SMALL_HOURS);
  assert.equal(added.reason, 'Added checklist item "Buy tape"');
  assert.equal(added.data.activities[0].date, '2026-01-01');
});

test('days to a date', () => {
  const part = { binding_key: 'd' };
  const cases = [['2026-01-02', 1, 'day to go'], ['2026-01-11', 10, 'days to go'], ['2025-12-31', 1, 'day since'], ['2026-01-01', 0, 'It is today.'], ['', null, 'Choose the date to count to, or from.']];
  for (const [day, days, text] of cases) assert.deepEqual(kinds.countdown(part, { d: day }, SMALL_HOURS), { days, text }, day);
  assert.deepEqual(kinds.dateRange({ binding_key: 'w' }, {}), { start: '2026-11-01', end: '2026-11-30' });
});

test('a countdown bound to a list counts to its next date, a yearly one to its next return', () => {
  // SMALL_HOURS is 1 January 2026.
  const table = { id: 't', widget_type: 'data.grid', binding_key: 'people', props: { columns: ['name', 'birthday'], yearly_dates: ['birthday'] } };
  const part = { id: 'c', widget_type: 'input.countdown', binding_key: 'people', props: { fields: { date: 'birthday', label: 'name' } } };
  const people = [{ id: 1, name: 'Ann', birthday: '1990-03-01' }, { id: 2, name: 'Bob', birthday: '1985-01-11' }, { id: 3, name: 'Cy', birthday: '' }];
  assert.deepEqual(kinds.countdown(part, { people }, SMALL_HOURS, [table, part]), { days: 10, text: 'days to go', list: true, label: 'Bob' });
  // As plain dates every one is past: none is ahead.
  assert.deepEqual(kinds.countdown(part, { people }, SMALL_HOURS, [{ ...table, props: { columns: ['name', 'birthday'] } }, part]),
    { days: null, list: true, text: 'No date ahead in the list yet.', label: '' });
  const due = [{ id: 1, name: 'Rates', birthday: '2026-01-01' }, { id: 2, name: 'Tax', birthday: '2026-02-01' }];
  assert.deepEqual(kinds.countdown(part, { people: due }, SMALL_HOURS, []), { days: 0, text: 'It is today.', list: true, label: 'Rates' });
});

test('the tick grid', () => {
  const parts = [{ widget_type: 'data.grid', binding_key: 'kids', props: { columns: ['name'] } }];
  const part = { binding_key: 'chores', props: { rows_from: 'kids', cols: ['Mon', 'Tue'] } };
  const data = { kids: [{ id: 1, name: 'Ann' }, { id: 2, name: 'Bob' }, { id: 3, name: 'ann' }, { id: 4, name: 'Ann' }] };
  let d = kinds.pressSquare(part, data, 'Ann', 'Mon', parts).data;
  let view = kinds.tickGrid(part, d, parts);
  assert.deepEqual(view.rows, ['Ann', 'Bob', 'ann']);
  assert.equal(view.count, '1 of 6 ticked, 5 to go.');
  assert.ok(!('rows' in d.chores), 'rows from a list are not stored');
  const levels = { binding_key: 'g', props: { cols: ['A'], levels: true } };
  d = kinds.addGridLine(levels, {}, 'row', 'Job').data;
  assert.equal(kinds.addGridLine(levels, d, 'row', 'job').data, null, 'refused when already there');
  for (let k = 0; k < 2; k += 1) d = kinds.pressSquare(levels, d, 'Job', 'A').data;
  view = kinds.tickGrid(levels, d);
  assert.deepEqual(view.square('Job', 'A'), { level: 2, word: 'Getting there' });
  assert.equal(view.count, '0 of 1 done, 1 under way. 1 is started, 2 is getting there, 3 is done.');
  d = kinds.pressSquare(levels, kinds.pressSquare(levels, d, 'Job', 'A').data, 'Job', 'A').data;
  assert.equal(kinds.tickGrid(levels, d).square('Job', 'A').level, 0, 'Done moves back to Not started');
  const hours = { binding_key: 'h', props: { cell: 'number', cols: ['Mon', 'Tue'], row_limit: 8 } };
  d = kinds.addGridLine(hours, {}, 'row', 'Sam').data;
  d = kinds.fillSquare(hours, d, 'Sam', 'Mon', '5.5 h').data;
  d = kinds.fillSquare(hours, d, 'Sam', 'Tue', '4').data;
  view = kinds.tickGrid(hours, d);
  assert.deepEqual([view.rowTotals[0], view.colTotals, view.note], [{ total: 9.5, over: 'over 8' }, [5.5, 4], 'Each row and column is added up. A row over 8 says so.']);
  d = kinds.removeGridLine(hours, d, 'column', 'Mon').data;
  assert.deepEqual(d.h.values, { 'Sam|Tue': '4' });
  const names = { binding_key: 'n', props: { cell: 'text', cols: ['Sat'] } };
  assert.equal(kinds.tickGrid(names, kinds.addGridLine(names, {}, 'row', 'Cook').data).count, '0 of 1 filled in, 1 empty.');
});

test('the board', () => {
  const parts = [{ widget_type: 'data.grid', binding_key: 'jobs', props: { columns: ['job', 'who', 'status', 'due'] } }];
  const rows = [{ id: 1, job: 'Paint', who: 'Ann', status: 'Doing', due: 'Fri' }, { id: 2, job: 'Sand', status: 'to do' }, { id: 3, job: 'Odd', status: 'Later' }];
  const b = kinds.board({ props: { columns: ['To do', 'Doing', 'Done'] } }, rows, parts, 'jobs');
  assert.deepEqual(b.columns.map((c) => c.cards.map((x) => x.label)), [['Sand'], ['Paint'], []]);
  assert.equal(b.columns[1].cards[0].more, 'Ann \u00b7 Fri');
  assert.deepEqual(b.loose.map((x) => x.label), ['Odd']);
  const moved = kinds.moveCard({ props: {} }, { jobs: rows }, 'jobs', 2, 'Done', parts);
  assert.deepEqual([moved.reason, moved.data.jobs[1].status, moved.data.__picked_jobs], ['Moved Sand to Done', 'Done', 2]);
  const added = kinds.addCard({ props: { columns: ['To do', 'Doing'] } }, { jobs: rows }, 'jobs', 'Fill', parts);
  assert.deepEqual([added.reason, added.data.jobs[3].job, added.data.jobs[3].status], ['Added Fill', 'Fill', 'To do']);
  assert.match(kinds.board({ props: {} }, [], parts, 'jobs').empty, /^The board has no columns yet/);
});

test('the line chart and measuring a picture', () => {
  const rows = [{ date: '2026-01-02', amount: 5 }, { date: '2026-01-02', amount: 3 }, { date: '2026-01-05', cost: 1 }, { note: 'no figure' }];
  const s = kinds.lineSeries({ props: {} }, rows);
  assert.equal(s.x, 'date');
  assert.deepEqual(s.lines[0].points.map((p) => [p.label, p.value]), [['2 Jan', 8], ['5 Jan', 1]]);
  const series = kinds.lineSeries({ props: { fields: { series: true } } }, Array.from({ length: 8 }, (_, i) => ({ category: `c${i % 7}`, amount: 1 })));
  assert.deepEqual([series.lines.length, series.notDrawn, series.x], [6, 1, 'place']);
  // One dated row is drawn by its date, not by its place in the list; rows
  // without dates by their names.
  const one = kinds.lineSeries({ props: {} }, [{ date: '2026-01-03', amount: 80 }]);
  assert.deepEqual([one.x, one.lines[0].points.map((p) => p.label)], ['date', ['3 Jan']]);
  const named = kinds.lineSeries({ props: {} }, [{ title: 'Hall', amount: 4 }, { amount: 2 }]);
  assert.deepEqual([named.x, named.lines[0].points.map((p) => p.label)], ['place', ['Hall', '2']]);
  // The box runs from 0, unless the values lie far from it: then it fits
  // them between round values.
  const scales = [
    [[82.6, 82.4, 81.9, 81.5], { low: 81.5, high: 83 }],
    [[128, 124, 131], { low: 124, high: 132 }],
    [[80], { low: 79.5, high: 80.5 }],
    [[12, 8, 5], { low: 0, high: 12 }],
    [[0.4, 0.2], { low: 0, high: 1 }],
    [[-3, 4], { low: -3, high: 4 }],
    [[], { low: 0, high: 1 }],
  ];
  for (const [values, box] of scales) assert.deepEqual(kinds.lineScale(values), box, JSON.stringify(values));
  const w = 1000;
  const h = 500;
  const scale = kinds.pictureScale({ x: 0.1, y: 0.1 }, { x: 0.2, y: 0.1 }, '5', w, h);
  assert.equal(scale, 0.05);
  assert.equal(kinds.measureLength({ x: 0, y: 0 }, { x: 0.3, y: 0.8 }, w, h, scale), '25 m');
  assert.equal(kinds.measureArea([{ x: 0, y: 0 }, { x: 0.1, y: 0 }, { x: 0.1, y: 0.1 }, { x: 0, y: 0.1 }], w, h, scale, 'ft'), '12.5 ft\u00b2');
  assert.equal(kinds.measureAngle({ x: 0.5, y: 0 }, { x: 0, y: 0 }, { x: 0, y: 0.5 }, w, h), '90\u00b0');
  assert.equal(kinds.measureLength({ x: 0, y: 0 }, { x: 1, y: 1 }, w, h, null), 'Set the scale to measure');
});

test('charts over a list', () => {
  const rows = [
    { vendor: 'Acme', category: 'Tools', amount: 300 }, { title: 'Paint', category: 'Paint', amount: 100 },
    { category: 'Tiles', amount: 50 }, { category: 'Glue', amount: 25 }, { category: 'Nails', amount: 15 }, { category: 'Tape', amount: 10 },
  ];
  assert.equal(charts.kpiSentence({}, rows), 'Summary: 6 records totalling $500.00 (average $83.33). The largest is Acme at $300.00 (60% of the total).');
  const ring = charts.donut({}, rows);
  assert.deepEqual(ring.slices.map((x) => [x.name, x.share]), [['Tools', 60], ['Paint', 20], ['Tiles', 10], ['Glue', 5], ['2 others', 5]]);
  const p = charts.pareto({}, rows);
  assert.deepEqual(p.groups.map((g) => g.text), ['60% (to 60%)', '20% (to 80%)', '10% (to 90%)', '5% (to 95%)', '3% (to 98%)']);
  assert.deepEqual([p.top, p.total], ['The top 2 make up about 80% of the total', 'Total: $500.00']);
  assert.equal(charts.pareto({}, [{ category: 'A', amount: 95 }, { category: 'B', amount: 5 }]).top, 'The top 1 make up about 80% of the total');
  const wf = charts.waterfall({ props: { budgetBase: 400 } }, rows);
  assert.deepEqual([wf.remaining, wf.danger, wf.bars.length], ['Remaining: -$90.00', true, 5]);
  assert.deepEqual(charts.funnel([1]).map((f) => f.count), [4, 3, 2]);
  assert.equal(charts.radar({}, rows.slice(0, 2)).sample, true);
  assert.deepEqual(charts.radar({}, rows).axes.map((a) => a.size), [100, 33, 18, 18, 18]);
  const heat = charts.heatmap([{ amount: 1000 }, { amount: 499 }]);
  assert.deepEqual([heat[0].opacity, heat[1].opacity, heat.length], [0.12, 0.95, 28]);
  assert.equal(charts.heatmap([])[3].figure, 87);
  assert.equal(charts.scatter({}, []).points[0].label, 'Option A');
  assert.equal(charts.scatter({}, [{ vendor: 'A very long vendor', amount: 50 }]).points[0].label, 'A very lon');
  assert.deepEqual(charts.bullet(50, 100), { scale: 125, bar: 40, mark: 80 });
  assert.equal(charts.donut({}, [{ amount: -5 }]).empty, 'Add records with amounts to see the breakdown.');
});

test('CSV exports quote every field and keep formulas from running', () => {
  const cases = [
    ['plain', '"plain"'], ['say "hi"', '"say ""hi"""'], ['=HYPERLINK("http://x")', '"\'=HYPERLINK(""http://x"")"'],
    ['+1+2', '"\'+1+2"'], ['-2+3', '"\'-2+3"'], ['@SUM(A1)', '"\'@SUM(A1)"'], ['-12.5', '"-12.5"'], [42, '"42"'],
    [null, '""'], [true, '"true"'], ['a,b\nc', '"a,b\nc"'], ['-1e5', '"-1e5"'],
    // A formula after a tab, a line end or spaces, which a spreadsheet may
    // drop as it reads the cell; white space before other text is text.
    ['\t=1+1', '"\'\t=1+1"'], ['\r=HYPERLINK("http://x")', '"\'\r=HYPERLINK(""http://x"")"'], ['\r\n@SUM(A1)', '"\'\r\n@SUM(A1)"'],
    ['\t\t+cmd', '"\'\t\t+cmd"'], ['  -2+3', '"\'  -2+3"'], ['\n=x', '"\'\n=x"'], ['\tplain', '"\tplain"'], ['\r\n', '"\r\n"'],
  ];
  for (const [v, want] of cases) assert.equal(csvField(v), want, String(v));
  assert.equal(csvText([['a', 'b'], [1, '=x']]), '"a","b"\n"1","\'=x"');
  const file = kinds.exportCsv('Home renovation & receipts', [{ id: 'r1', vendor: 'Acme' }, { id: 'r2', vendor: '=cmd' }]);
  assert.deepEqual([file.name, file.label], ['home-renovation-receipts.csv', 'Export CSV (2)']);
  assert.equal(file.text, '"id","vendor"\n"r1","Acme"\n"r2","\'=cmd"');
  // A column the first row lacks is in the file all the same.
  const later = kinds.exportCsv('T', [{ id: 'r1', vendor: 'Acme' }, { id: 'r2', vendor: 'Bo', amount: 5 }]);
  assert.equal(later.text, '"id","vendor","amount"\n"r1","Acme",""\n"r2","Bo","5"');
});

test('timelines, notes, recordings, the day-by-day card and picture stamps', () => {
  const rows = [{ id: 1, day: '2026-03-02' }, { id: 2 }, { id: 3, day: '1/3/2026' }, { id: 4, day: 'soon' }, { id: 5, date: '2026-02-01' }];
  assert.deepEqual(kinds.timelineOrder(rows).map((r) => r.id), [5, 3, 1, 2, 4]);
  // A trip's days in the order of their numbers, the newest added first or not.
  const trip = [{ id: 'c', day: 'Day 3' }, { id: 'a', day: 'Day 1' }, { id: 'x', day: 'Arrival' }, { id: 'b', day: 'day 2' },
    { id: 'n', day: '', day_num: 4 }];
  assert.deepEqual(kinds.timelineOrder(trip).map((r) => r.id), ['a', 'b', 'c', 'n', 'x']);
  assert.deepEqual([kinds.wordCount('  one two\nthree '), kinds.wordCount('')], [3, 0]);
  assert.equal(kinds.appendToday('Notes', SMALL_HOURS), 'Notes\n2026-01-01\n');
  assert.equal(kinds.recordingRefusal({ type: 'image/png', size: 1 }), 'That file is not a sound recording.');
  assert.match(kinds.recordingRefusal({ type: 'audio/ogg', size: 8 * 1024 * 1024 + 1 }), /^That recording is larger than 8 MB/);
  assert.equal(kinds.recordingRefusal({ type: 'audio/ogg', size: 8 * 1024 * 1024 }), null);
  const card = { id: 'it' };
  assert.equal(kinds.stepItinerary(card, {}, rows, -1).data, null);
  assert.equal(kinds.stepItinerary(card, { __stage_idx_it: 3 }, rows, 1).data.__stage_idx_it, 4);
  assert.equal(kinds.itineraryStage(card, { __stage_idx_it: 99 }, rows), 4);
  assert.deepEqual(kinds.pictureTools({ props: {} }).map((t) => t.id), ['draw', 'words']);
  assert.deepEqual(kinds.pictureTools({ props: { tools: ['area'], stamps: ['socket'] } }).map((t) => t.label), ['Stamp', 'Set the scale', 'Trace an area']);
  const counts = kinds.stampCounts({ props: { stamps: ['socket', 'tick'], priced: true } }, [
    { type: 'stamp', kind: 'tick' }, { type: 'stamp', kind: 'light' }, { type: 'stamp' }, { type: 'length' },
  ]);
  assert.deepEqual(counts.map((c) => [c.kind, c.count, c.look, c.letter]), [['socket', 0, 'disc', 'S'], ['tick', 1, 'tick', 'T'], ['light', 1, 'disc', 'L'], ['Mark', 1, 'disc', 'M']]);
  assert.equal(counts[0].priceLabel, 'Price of each socket');
});

test('an approval step holds the tool\'s task buttons, and has nothing to approve without one', () => {
  const gate = { id: 'g', widget_type: 'action.gate', title: 'Approval', binding_key: 'pending_approvals', props: {} };
  const button = { id: 'b', widget_type: 'action.button', title: 'Send invoices', props: { buttonLabel: 'Send' } };
  const none = kinds.gateView(gate, { pending_approvals: true }, [gate]);
  assert.deepEqual([none.state, none.canFlip], ['Nothing to approve', false]);
  assert.match(none.words, /^Nothing here waits for approval yet/);
  assert.deepEqual([kinds.gateView(gate, {}, [gate, button]).state, kinds.gateView(gate, {}, [gate, button]).canFlip], ['On hold', true]);
  assert.equal(kinds.gateView(gate, {}, [gate, button]).words, '“Send” waits until this is approved.');
  assert.equal(kinds.gateView(gate, { pending_approvals: true }, [gate, button]).state, 'Approved');
  assert.equal(kinds.holdingGate({}, [gate, button]), gate, 'not approved: it holds the task back');
  assert.equal(kinds.holdingGate({ pending_approvals: true }, [gate, button]), null);
  assert.equal(kinds.holdingGate({}, [button]), null, 'no approval step, nothing held');
});
