// The table part's computations: worked-out columns, columns shown,
// sorting, cell texts, making many rows at once, typed sums and the CSV.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  addColumn, addedColumns, cellShown, columnNameProblem, cellText, columnFacts, columnName, csvExport, editedRow, editedValue, effectiveWorkedOut, filterRows,
  SUM_ERRORS, columnToWorkOut, footerSums, freeColumns, makeSeveralRows, newRow, readItems, readTypedSum, severalButtonText, severalDefaults,
  shownColumns, sortRows, sumLine, typedForm, unreadCell, workOutRows,
} from '../src/parts/table-logic.js';
import { formatMoney } from '../src/core/values.js';
import { csvField } from '../src/core/csv.js';
import { mainListKey, rowCurrency } from '../src/logic/readers.js';
import { bannerBadge } from '../src/logic/kinds.js';

const today = new Date(2026, 5, 15, 9, 0);
const grid = (props = {}, id = 'g') => ({ id, widget_type: 'data.grid', binding_key: 'rows', props });
const work = (defs, rows, data = {}) => workOutRows(rows, defs, { data: { ...data, rows }, today });

test('arithmetic worked-out columns with further inputs and steps', () => {
  const cases = [
    [{ op: 'multiply', of: ['hours', 'rate'], steps: [{ do: 'round_up' }] }, { hours: 2.5, rate: 41 }, 103],
    [{ op: 'multiply', of: ['price', 0.1] }, { price: '$250' }, 25],
    [{ op: 'multiply', of: ['a', 'b', 'c'] }, { a: 2, b: 3 }, 6],
    [{ op: 'add', of: ['a', 'b', 'c'] }, { a: 2, b: 3, c: 'x' }, 5],
    [{ op: 'subtract', of: ['a', 'b', 'c'] }, { a: 10, b: 3, c: 2 }, 5],
    [{ op: 'divide', of: ['a', 'b', 'c'] }, { a: 10, b: 4, c: 100 }, 2.5],
    [{ op: 'divide', of: ['a', 'b'] }, { a: 10, b: 0 }, ''],
    [{ op: 'add', of: ['a', 'b'] }, { a: 10 }, ''],
    [{ op: 'add', of: ['a', 'b'], steps: [{ do: 'multiply', by: 'qty' }] }, { a: 1, b: 2 }, ''],
    [{ op: 'add', of: ['a', 'b'], steps: [{ do: 'divide', by: 0 }] }, { a: 1, b: 2 }, ''],
    [{ op: 'add', of: ['a', 'b'], steps: [{ do: 'multiply', by: 1.5 }, { do: 'round' }] }, { a: 1, b: 2 }, 5],
    [{ op: 'multiply', of: ['a', 'b'] }, { a: 1 / 3, b: 1 }, 0.33],
  ];
  for (const [def, cells, want] of cases) {
    const [row] = work([{ key: 'out', ...def }], [{ id: 1, ...cells }]);
    assert.equal(row.out, want, JSON.stringify(def));
  }
});

test('date, running and counting worked-out columns', () => {
  const cases = [
    [{ op: 'date_plus_days', of: ['start', 'days'] }, { start: '2026-01-30', days: 2.4 }, '2026-02-01'],
    [{ op: 'date_plus_days', of: ['start', 'days'] }, { start: 'someday', days: 2 }, ''],
    [{ op: 'days_between', of: ['end', 'start'] }, { start: '2026-03-28', end: '2026-04-02' }, 5],
    [{ op: 'days_between', of: ['end', 'today'] }, { end: '2026-06-20' }, 5],
    [{ op: 'years_between', of: ['today', 'born'] }, { born: '2000-06-16' }, 25],
    [{ op: 'years_between', of: ['today', 'born'] }, { born: '2000-06-15' }, 26],
    [{ op: 'next_yearly', of: ['born'] }, { born: '2019-02-10' }, '2027-02-10'],
    [{ op: 'next_yearly', of: ['born'] }, { born: '2019-06-15' }, '2026-06-15'],
    [{ op: 'next_yearly', of: ['born'] }, { born: '2019-12-01' }, '2026-12-01'],
    [{ op: 'next_yearly', of: ['born'] }, { born: '2024-02-29' }, '2027-03-01'],
    [{ op: 'days_until_yearly', of: ['born'] }, { born: '1990-06-16' }, 1],
    [{ op: 'letters', of: ['note'] }, { note: 'héllo' }, 5],
    [{ op: 'words', of: ['note'] }, { note: '  two  words ' }, 2],
    [{ op: 'words', of: ['note'] }, {}, 0],
    [{ op: 'time_in', of: ['tz'] }, { tz: 'Not/AZone' }, ''],
    [{ op: 'time_in', of: ['tz'] }, { tz: '' }, ''],
  ];
  for (const [def, cells, want] of cases) {
    const [row] = work([{ key: 'out', ...def }], [{ id: 1, ...cells }]);
    assert.equal(row.out, want, `${def.op} ${JSON.stringify(cells)}`);
  }
  const [zoned] = work([{ key: 'out', op: 'time_in', of: ['tz'] }], [{ id: 1, tz: 'Australia/Perth' }]);
  assert.match(zoned.out, /\d\d:\d\d/);
});

test('a running balance and the footer that leaves it out', () => {
  const part = grid({
    worked_out: [{ key: 'balance', op: 'running_balance', of: ['paid', 'spent'] }], columns: ['item', 'paid', 'spent', 'balance'], number_columns: ['paid', 'spent'],
  });
  const defs = effectiveWorkedOut(part, {});
  const rows = work(defs, [{ id: 1, item: 'a', paid: 100, spent: 30 }, { id: 2, item: 'b', paid: 0, spent: 50 }]);
  assert.deepEqual(rows.map((r) => r.balance), [70, 20]);
  const facts = columnFacts(part, defs);
  const sums = footerSums(rows, ['item', 'paid', 'spent', 'balance'], facts, (n) => `$${n.toFixed(2)}`);
  // Each sum in the form of its column's cells.
  assert.deepEqual(sums, { paid: '100.00', spent: '80' });
  assert.deepEqual(rows.map((r) => cellText(r.spent, 'spent', facts)), ['30', '50']);
  assert.deepEqual(footerSums([{ amount: '1,000.5' }, { amount: 2 }], ['x', 'amount'], columnFacts(grid(), []), (n) => `$${n.toFixed(2)}`), { amount: '$1002.50' });
});

test('footers add up only what adds up, each sum in the form of its column', () => {
  const money = (n) => `$${n.toFixed(2)}`;
  const cases = [
    // [table props, worked-out definitions, rows, footer]
    [{ columns: ['date', 'litres', 'kilometres', 'price_per_litre', 'cost', 'cost_per_100_km'], number_columns: ['litres', 'kilometres', 'price_per_litre', 'cost'], money_columns: ['price_per_litre', 'cost'] },
      [{ key: 'cost_per_100_km', op: 'divide', of: ['cost', 'kilometres'], steps: [{ do: 'multiply', by: 100 }] }],
      [{ litres: 40, kilometres: 500, price_per_litre: 1.95, cost: 78 }, { litres: 45, kilometres: 600, price_per_litre: 1.95, cost: 87.75 }],
      { litres: '85', kilometres: '1100', cost: '$165.75' }],
    [{ columns: ['date', 'mood', 'hours_slept'], number_columns: ['mood', 'hours_slept'] }, [],
      [{ mood: 7, hours_slept: 7.5 }, { mood: 6, hours_slept: 6 }], { hours_slept: '13.5' }],
    [{ columns: ['title', 'rating', 'stars', 'ticket'], number_columns: ['rating', 'stars', 'ticket'], money_columns: ['ticket'] }, [],
      [{ rating: 4, stars: 5, ticket: 14 }, { rating: 5, stars: 4, ticket: 12.5 }], { ticket: '$26.50' }],
    [{ columns: ['title', 'due_back', 'days_left'], date_columns: ['due_back'] },
      [{ key: 'days_left', op: 'days_between', of: ['due_back', 'today'] }],
      [{ due_back: '2026-06-20' }, { due_back: '2026-06-25' }], {}],
    [{ columns: ['name', 'score', 'hourly_rate', 'unit_price', 'days_until', 'age', 'hours'], number_columns: ['score', 'hourly_rate', 'unit_price', 'days_until', 'age', 'hours'] }, [],
      [{ score: 9, hourly_rate: 40, unit_price: 3, days_until: 8, age: 30, hours: 2 }, { score: 7, hourly_rate: 50, unit_price: 2, days_until: 3, age: 40, hours: 1.5 }],
      { hours: '3.5' }],
    [{ columns: ['date', 'coffees'], number_columns: ['coffees'] }, [], [{ coffees: 3 }, { coffees: 2 }], { coffees: '5' }],
    [{ columns: ['item', 'amount'] }, [], [{ amount: 2 }, { amount: '1,000.5' }], { amount: '$1002.50' }],
    // The price of one beside how many there are; a line's worth adds up.
    [{ columns: ['item', 'quantity', 'price'], number_columns: ['quantity', 'price'], money_columns: ['price'] }, [],
      [{ quantity: 12, price: 8.5 }, { quantity: 3, price: 6.2 }], { quantity: '15' }],
    [{ columns: ['item', 'price', 'bought', 'spent'], number_columns: ['price', 'bought', 'spent'], money_columns: ['price', 'spent'] },
      [{ key: 'spent', op: 'multiply', of: ['price', 'bought'] }],
      [{ price: 2.5, bought: 4 }, { price: 1, bought: 3 }], { bought: '7', spent: '$13.00' }],
    // How often, not how much.
    [{ columns: ['plant', 'water_every_days', 'pots'], number_columns: ['water_every_days', 'pots'] }, [],
      [{ water_every_days: 3, pots: 2 }, { water_every_days: 14, pots: 1 }], { pots: '3' }],
    // Readings and measurements: a blood pressure, a weight each morning.
    [{ columns: ['date', 'systolic', 'diastolic', 'pulse'], number_columns: ['systolic', 'diastolic', 'pulse'] }, [],
      [{ systolic: 128, diastolic: 82, pulse: 68 }, { systolic: 124, diastolic: 79, pulse: 70 }], {}],
    [{ columns: ['date', 'weight_kg', 'blood_sugar'], number_columns: ['weight_kg', 'blood_sugar'] }, [],
      [{ weight_kg: 82.6, blood_sugar: 5.4 }, { weight_kg: 82.4, blood_sugar: 6.1 }], {}],
    // Quantities beside their units are of unlike things; without a unit
    // column they are a count of what is there.
    [{ columns: ['food', 'quantity', 'unit'], number_columns: ['quantity'] }, [],
      [{ food: 'Rice', quantity: 2, unit: 'kg' }, { food: 'Eggs', quantity: 12, unit: 'eggs' }], {}],
    [{ columns: ['food', 'quantity'], number_columns: ['quantity'] }, [],
      [{ food: 'Rice', quantity: 2 }, { food: 'Eggs', quantity: 12 }], { quantity: '14' }],
    // The tool says what adds up where a name alone cannot tell: marks out of
    // 100 do not, a harvest's weights do; a share worked out never does.
    [{ columns: ['student', 'marks'], number_columns: ['marks'], sums: { marks: false } }, [],
      [{ marks: 92 }, { marks: 74 }], {}],
    [{ columns: ['crop', 'weight_kg', 'share'], number_columns: ['weight_kg', 'share'], sums: { weight_kg: true, share: true } },
      [{ key: 'share', op: 'divide', of: ['weight_kg', 10] }],
      [{ crop: 'Beans', weight_kg: 4.3 }, { crop: 'Peas', weight_kg: 2.1 }], { weight_kg: '6.4' }],
  ];
  for (const [props, worked, stored, footer] of cases) {
    const part = grid({ ...props, worked_out: worked });
    const defs = effectiveWorkedOut(part, {});
    const rows = work(defs, stored);
    const facts = columnFacts(part, defs, rows);
    assert.deepEqual(footerSums(rows, shownColumns(part, rows, 'rows', defs), facts, money), footer, props.columns.join(' '));
  }
  // Laptops a comparator sets side by side: no figure of theirs adds up.
  const laptops = grid({ columns: ['model', 'price', 'weight_kg'], number_columns: ['price', 'weight_kg'], money_columns: ['price'] });
  const comparator = { id: 'w_compare', widget_type: 'data.comparator', binding_key: laptops.binding_key, props: {} };
  const side = [{ model: 'Air', price: 1599, weight_kg: 1.24 }, { model: 'Book', price: 1299, weight_kg: 1.4 }];
  assert.deepEqual(footerSums(side, ['model', 'price', 'weight_kg'], columnFacts(laptops, [], side, [laptops, comparator]), money), {});
  assert.deepEqual(footerSums(side, ['model', 'price', 'weight_kg'], columnFacts(laptops, [], side, [laptops]), money),
    { price: '$2898.00' });
  // A count of coffees is no sum of money for holding "fee".
  const facts = columnFacts(grid({ columns: ['date', 'coffees', 'fee'], number_columns: ['coffees', 'fee'] }), []);
  assert.equal(cellText(3, 'coffees', facts), '3');
  assert.equal(cellText(3, 'fee', facts), '3.00');
});

test('from_list and kept_count look into other lists and per-row parts', () => {
  const data = {
    visits: [
      { id: 'v1', who: 'ann', when: '2026-01-02', paid: 10, kind: 'cut' },
      { id: 'v2', who: 'Ann ', when: '2026-03-02', paid: 30, kind: 'dye' },
      { id: 'v3', who: 'bo', when: '2026-02-02', paid: 5, kind: 'cut' },
    ],
    __per_clips: { p1: { clips__clips: [{}, {}] } },
  };
  const base = { key: 'out', op: 'from_list', list: 'visits', by: 'who', name: 'name' };
  const cases = [
    [{ take: 'count' }, 2], [{ take: 'sum', column: 'paid' }, 40], [{ take: 'average', column: 'paid' }, 20],
    [{ take: 'latest', date: 'when' }, '2026-03-02'], [{ take: 'earliest', date: 'when' }, '2026-01-02'],
    [{ take: 'last', column: 'kind', date: 'when' }, 'dye'], [{ take: 'count', when: { column: 'kind', when: 'equals', value: 'cut' } }, 1],
  ];
  for (const [extra, want] of cases) {
    const [row] = workOutRows([{ id: 'p1', name: 'ANN' }], [{ ...base, ...extra }], { data, today });
    assert.equal(row.out, want, JSON.stringify(extra));
  }
  const [nobody] = workOutRows([{ id: 'p2', name: '' }], [{ ...base, take: 'count' }], { data, today });
  assert.equal(nobody.out, '');
  const [kept] = workOutRows([{ id: 'p1' }, { id: 'p2' }], [{ key: 'n', op: 'kept_count', part: 'clips' }], { data, today });
  assert.equal(kept.n, 2);
});

test('typed sums replace built ones; changed figures replace slot numbers; incomplete ones are dropped', () => {
  const part = grid({
    worked_out: [
      { key: 'total', op: 'multiply', of: ['qty', 5], steps: [{ do: 'add', by: 2 }] },
      { key: 'bad', op: 'add', of: ['qty'] },
      { key: 'km', op: 'km_to_next' },
    ],
  });
  const data = { __figures_g: { 'total.of.1': '$7', 'total.step.0': 'x' }, __sums_g: { gst: { op: 'divide', of: ['total', 11] } } };
  const defs = effectiveWorkedOut(part, data);
  assert.deepEqual(defs.map((d) => d.key), ['total', 'km', 'gst']);
  assert.deepEqual(defs[0].of, ['qty', 7]);
  assert.deepEqual(defs[0].steps, [{ do: 'add', by: 2 }]);
  const typed = effectiveWorkedOut(part, { __sums_g: { total: { op: 'add', of: ['qty', 1] } } });
  assert.deepEqual(typed[0], { op: 'add', of: ['qty', 1], key: 'total' });
});

test('km to the next place from coordinates or found places', () => {
  const rows = [{ id: 1, lat: -33.87, lng: 151.21 }, { id: 2, town: 'Melbourne' }, { id: 3, town: 'Nowhere' }];
  const data = { __places: { melbourne: { lat: -37.81, lng: 144.96 } } };
  const out = workOutRows(rows, [{ key: 'km', op: 'km_to_next', of: ['town'] }], { data, today });
  assert.ok(out[0].km > 700 && out[0].km < 720, String(out[0].km));
  assert.equal(out[1].km, '');
  assert.equal(out[2].km, '');
});

test('columns shown and what is number-like', () => {
  const rows = [{ id: 1, lat: 1, lng: 2, tz: 'x', a: 1, b: 2 }, { id: 2, c: 3 }];
  assert.deepEqual(shownColumns(grid({ columns: ['b', 'id'] }), rows, 'rows'), ['b', 'a', 'c']);
  assert.deepEqual(shownColumns(grid(), [], 'activities'), ['day', 'date', 'title', 'location', 'cost', 'notes']);
  assert.deepEqual(shownColumns(grid(), [], 'expenses'), ['date', 'vendor', 'category', 'amount', 'notes']);
  const many = [Object.fromEntries(Array.from({ length: 14 }, (_, i) => [`c${i}`, i]))];
  assert.equal(shownColumns(grid(), many, 'x').length, 10);
  const late = Array.from({ length: 9 }, (_, i) => ({ id: i, a: 1, ...(i === 8 ? { late: 1 } : {}) }));
  assert.deepEqual(shownColumns(grid(), late, 'x'), ['a'], 'only the first 8 rows are looked at');
  const defs = [{ key: 'due', op: 'date_plus_days', of: ['d', 3] }, { key: 'zone', op: 'time_in', of: ['tz'] }, { key: 'n', op: 'days_between', of: ['a', 'b'] }];
  const facts = columnFacts(grid({ number_columns: ['qty'] }), defs);
  assert.deepEqual(['qty', 'hours', 'due', 'zone', 'n', 'name'].map(facts.numberLike), [true, true, false, false, true, false]);
});

test('cell texts: dates and the decimals of numbers', () => {
  const plain = columnFacts(grid(), []);
  assert.equal(cellText('2026-06-01', 'date', plain), '01/06/2026');
  assert.equal(cellText(12, 'qty', plain), '12.00', 'no money or number columns declared: 2 decimals');
  const declared = columnFacts(grid({ number_columns: ['qty', 'fee_total'] }), []);
  assert.equal(cellText(12.345, 'qty', declared), '12.35');
  assert.equal(cellText(12, 'qty', declared), '12');
  assert.equal(cellText(12, 'fee_total', declared), '12.00', 'a money word in the name gives 2 decimals');
  const money = columnFacts(grid({ money_columns: ['price'], number_columns: ['qty'] }), []);
  assert.equal(cellText(3, 'price', money), '3.00');
  assert.equal(cellText(3, 'total', money), '3', 'with money columns declared, names no longer count');
  assert.equal(cellText('', 'amount', plain), '');
  assert.equal(editedValue(' $1,200 ', 'amount', plain), 1200);
  assert.equal(editedValue(' 12 apples ', 'amount', plain), '12 apples');
  assert.equal(editedValue(' 42 ', 'notes', plain), '42');
});

test('a figure typed in a cell is read as the person wrote it, in its own currency, and one that reads as none is marked', () => {
  const facts = columnFacts(grid({ columns: ['vendor', 'amount', 'hours', 'notes'], number_columns: ['hours'] }), []);
  // [typed, column, stored, the row's currency (null: the table's own), shown]
  const cases = [
    ['12,50', 'amount', 12.5, null, '$12.50'],
    ['3,20', 'amount', 3.2, null, '$3.20'],
    ['12,5', 'amount', 12.5, null, '$12.50'],
    ['1,250', 'amount', 1250, null, '$1,250.00'],
    ['1.250', 'amount', 1250, null, '$1,250.00'],
    ['1.250,50', 'amount', 1250.5, null, '$1,250.50'],
    ['1 234,56', 'amount', 1234.56, null, '$1,234.56'],
    ["1'250.50", 'amount', 1250.5, null, '$1,250.50'],
    [' $1,234.50 ', 'amount', 1234.5, null, '$1,234.50'],
    ['(15.00)', 'amount', -15, null, '-$15.00'],
    ['-15', 'amount', -15, null, '-$15.00'],
    ['€25', 'amount', 25, 'EUR', '€25.00'],
    ['25 EUR', 'amount', 25, 'EUR', '€25.00'],
    ['-€20.00', 'amount', -20, 'EUR', '-€20.00'],
    ['€1.234,56', 'amount', 1234.56, 'EUR', '€1,234.56'],
    ['£12.40', 'amount', 12.4, 'GBP', '£12.40'],
    ['US$40', 'amount', 40, 'USD', 'US$40.00'],
    ['CHF 45.-', 'amount', 45, 'CHF', 'CHF 45.00'],
    ['45,-', 'amount', 45, null, '$45.00'],
    ['1.099,-', 'amount', 1099, null, '$1,099.00'],
    ['3 500 €', 'amount', 3500, 'EUR', '€3,500.00'],
    ['SEK 250', 'amount', 250, 'SEK', 'SEK 250.00'],
    ['1.200 DKK', 'amount', 1200, 'DKK', 'DKK 1,200.00'],
    ['12 bucks', 'amount', 12, null, '$12.00'],
    ['AUD 85', 'amount', 85, null, '$85.00'],
    ['A$85', 'amount', 85, null, '$85.00'],
    ['twelve', 'amount', 'twelve', null, 'twelve'],
    ['12 apples', 'amount', '12 apples', null, '12 apples'],
    ['1,5000', 'amount', '1,5000', null, '1,5000'],
    ['2,5', 'hours', 2.5, null, '2.5'],
    ['1.250', 'hours', 1.25, null, '1.25'],
    ['€5', 'hours', '€5', null, '€5'],
    ['12,50', 'notes', '12,50', null, '12,50'],
  ];
  for (const [typed, column, stored, currency, shown] of cases) {
    const row = editedRow({ id: 1, vendor: 'Bakery' }, column, typed, facts, today);
    assert.equal(row[column], stored, typed);
    assert.equal(rowCurrency(row, facts.currency), currency, typed);
    assert.equal(cellShown(row[column], column, facts, formatMoney, rowCurrency(row, facts.currency)), shown, typed);
    // A cell that counts for nothing says so; one that counts does not.
    const counted = typeof stored === 'number' || column === 'notes';
    assert.equal(unreadCell(row[column], column, facts) === '', counted, typed);
  }
  assert.equal(unreadCell('twelve', 'amount', facts),
    'Quorvel cannot count “twelve” as an amount, so it is left out of the total. Type a figure, such as 12.50 or €12.50.');
  assert.equal(unreadCell('€5', 'hours', facts),
    'Quorvel cannot count “€5” as a number, so it is left out of the total. Type a figure, such as 12.');

  // A row keeps its currency when a bare figure is typed over it, and takes
  // the table's own back when the table's money is typed.
  const euros = editedRow({ id: 1, amount: 25, currency: 'EUR' }, 'amount', '30', facts, today);
  assert.deepEqual(euros, { id: 1, amount: 30, currency: 'EUR' });
  assert.deepEqual(editedRow(euros, 'amount', '$30', facts, today), { id: 1, amount: 30 });
  // A table that counts euros keeps no currency for them; a bare "$" there
  // is US dollars.
  const inEuros = columnFacts(grid({ columns: ['vendor', 'amount'], currency: 'eur' }), []);
  assert.deepEqual(editedRow({ id: 1 }, 'amount', '€25', inEuros, today), { id: 1, amount: 25 });
  assert.deepEqual(editedRow({ id: 1 }, 'amount', '$25', inEuros, today), { id: 1, amount: 25, currency: 'USD' });

  // The total counts each currency apart, and what reads as no figure not at all.
  const rows = [{ id: 1, amount: 1250 }, { id: 2, amount: 480, currency: 'EUR' }, { id: 3, amount: 20, currency: 'EUR' },
    { id: 4, amount: 'twelve' }, { id: 5, amount: '12,50' }];
  assert.deepEqual(footerSums(rows, ['vendor', 'amount'], facts, formatMoney), { amount: '$1,262.50 + €500.00' });
  assert.deepEqual(footerSums(rows.slice(1, 3), ['vendor', 'amount'], facts, formatMoney), { amount: '€500.00' });
  // A row's currency is no column of the table.
  assert.deepEqual(shownColumns(grid({ columns: ['vendor', 'amount'] }), [{ id: 1, vendor: 'a', amount: 5, currency: 'EUR' }], 'shop'),
    ['vendor', 'amount']);
});

test('a date typed in a date column is kept in the stored form, whatever form it was typed in', () => {
  const facts = columnFacts(grid({ date_columns: ['due'] }), []);
  // [typed, kept]
  const cases = [
    ['05/11/2026', '2026-11-05'], ['5/11/2026', '2026-11-05'], [' 2026-10-28 ', '2026-10-28'], ['2026-1-5', '2026-01-05'],
    ['5.11.2026', '2026-11-05'], ['5-11-2026', '2026-11-05'], ['2026/11/05', '2026-11-05'], ['5 Nov 2026', '2026-11-05'],
    ['5th November 2026', '2026-11-05'], ['November 5, 2026', '2026-11-05'], ['Sept. 3 2026', '2026-09-03'],
    ['today', '2026-06-15'], ['31/02/2026', '31/02/2026'], ['next week', 'next week'], ['', ''],
    // Without a year it is a day of this year; a year of two digits is of this century.
    ['5/11', '2026-11-05'], ['5.11', '2026-11-05'], ['Nov 5', '2026-11-05'], ['5 Nov', '2026-11-05'],
    ['5th of', '5th of'], ['5/11/26', '2026-11-05'], ['5-11-26', '2026-11-05'], ['5 Nov 26', '2026-11-05'],
    ['yesterday', '2026-06-14'], ['Tomorrow', '2026-06-16'], ['31/2', '31/2'], ['5/13', '5/13'], ['5/11-2026', '5/11-2026'],
  ];
  for (const [typed, kept] of cases) assert.equal(editedValue(typed, 'due', facts, today), kept, typed);
  // The column named "date" is a date column; others keep what was typed.
  assert.equal(editedValue('05/11/2026', 'date', columnFacts(grid(), []), today), '2026-11-05');
  assert.equal(editedValue('05/11/2026', 'notes', facts, today), '05/11/2026');
  // And it shows as the table shows dates.
  assert.equal(cellText(editedValue('5 Nov 2026', 'due', facts, today), 'due', facts), '05/11/2026');
});

test('sorting: dates put rows without one first, numbers by value, texts in order', () => {
  const facts = columnFacts(grid({ date_columns: ['due'] }), []);
  const rows = [{ id: 1, due: '2026-02-01', n: '10' }, { id: 2, due: '', n: 9 }, { id: 3, due: '1/1/2026', n: 'b' }];
  assert.deepEqual(sortRows(rows, { column: 'due', asc: true }, facts).map((r) => r.id), [2, 3, 1]);
  assert.deepEqual(sortRows(rows, { column: 'due', asc: false }, facts).map((r) => r.id), [1, 3, 2]);
  assert.deepEqual(sortRows(rows.slice(0, 2), { column: 'n', asc: true }, facts).map((r) => r.id), [2, 1]);
  assert.deepEqual(filterRows(rows, ' B ').map((r) => r.id), [3]);
  assert.deepEqual(filterRows(rows, 'kept', (r) => (r.id === 2 ? 'kept text' : '')).map((r) => r.id), [2]);
});

test('reading the items of Add several', () => {
  const cases = [
    ['A1 to A12', Array.from({ length: 12 }, (_, i) => `A${i + 1}`)],
    ['01 to 10', ['01', '02', '03', '04', '05', '06', '07', '08', '09', '10']],
    ['z to x', ['z', 'y', 'x']],
    ['A-C', ['A', 'B', 'C']],
    ['Row 2 .. Row 6 by 2', ['Row 2', 'Row 4', 'Row 6']],
    ['10 to 1 every 3', ['10', '7', '4', '1']],
    ['Friday, Saturday; Sunday\nMonday', ['Friday', 'Saturday', 'Sunday', 'Monday']],
    ['ask to me, Potato', ['ask to me', 'Potato']],
    [' , ;', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(readItems(text), want, text);
  assert.equal(readItems('1 to 9999').length, 5000);
  assert.equal(severalButtonText([], []), 'Say what there is a row for each of');
  assert.equal(severalButtonText(readItems('1 to 630'), ['Friday', 'Saturday']), 'Add 1260 rows');
  assert.equal(severalButtonText(readItems('1 to 5000'), ['a', 'b']), 'Add 5000 rows (the most at once)');
  assert.equal(severalButtonText(['x'], []), 'Add 1 row');
});

test('making many rows at once', () => {
  const part = grid({ number_columns: ['price'], worked_out: [{ key: 'total', op: 'multiply', of: ['price', 2] }] });
  const defs = effectiveWorkedOut(part, {});
  const facts = columnFacts(part, defs);
  const columns = ['seat', 'night', 'price', 'total'];
  assert.deepEqual(severalDefaults(columns.filter((c) => !facts.worked(c)), facts), ['seat', 'night']);
  const rows = makeSeveralRows(readItems('1 to 630'), ['Friday', 'Saturday'], 'seat', 'night', columns, facts, new Set(), 1700000000000);
  assert.equal(rows.length, 1260);
  assert.equal(new Set(rows.map((r) => r.id)).size, 1260);
  assert.deepEqual(rows[0], { id: rows[0].id, seat: 1, night: 'Friday', price: '' });
  assert.equal(rows[630].night, 'Saturday');
  const padded = makeSeveralRows(['01', '1.5', 'A'], [], 'seat', 'seat', columns, facts, new Set());
  assert.deepEqual(padded.map((r) => r.seat), ['01', 1.5, 'A']);
  assert.ok(padded.every((r) => !('night' in r) || r.night === ''));
  // Ids made from the clock never repeat an id already in the list.
  const clash = makeSeveralRows(['a'], [], 'seat', 'seat', columns, facts, new Set([`row-${(1700000000000).toString(36)}-0`]), 1700000000000);
  assert.notEqual(clash[0].id, `row-${(1700000000000).toString(36)}-0`);
  assert.equal(makeSeveralRows(readItems('1 to 5000'), ['a', 'b'], 'seat', 'night', columns, facts, new Set()).length, 5000);
});

test('a new row, a new column and unique row ids', () => {
  const facts = columnFacts(grid(), [{ key: 'w', op: 'add', of: ['a', 'b'] }]);
  const now = new Date(2026, 0, 2, 23, 30, 0, 0);
  const taken = new Set([`row-${String(now.getTime()).slice(-5)}`]);
  const row = newRow(['date', 'due_date', 'date_paid', 'name', 'w'], facts, taken, now);
  assert.notEqual(row.id, [...taken][0]);
  assert.deepEqual({ ...row, id: 0 }, { id: 0, date: '2026-01-02', due_date: '2026-01-02', date_paid: '2026-01-02', name: '' });
  assert.equal(columnName('  Due Date / Time! '), 'due_date_time_');
  assert.equal(columnName('   '), '');
  assert.deepEqual(addColumn([{ id: 1 }, { id: 2, cost: 5 }], 'cost', facts), [{ id: 1, cost: 0 }, { id: 2, cost: 5 }]);
  assert.deepEqual(addColumn([{ id: 1 }], 'where', facts), [{ id: 1, where: '' }]);
  // An empty table makes no row for a new column: it keeps the column among
  // its added ones and shows it after those it showed, and its first row
  // holds them all.
  assert.deepEqual(addColumn([], 'notes', facts), []);
  const part = grid();
  const shown = shownColumns(part, [], 'expenses');
  const added = addedColumns({ [`__columns_${part.id}`]: ['room', 7] }, part.id);
  assert.deepEqual(added, ['room']);
  assert.deepEqual(shownColumns(part, [], 'expenses', [], added), [...shown, 'room']);
  const first = newRow(shownColumns(part, [], 'expenses', [], added), columnFacts(part, []), new Set(), now);
  assert.deepEqual(shownColumns(part, [first], 'expenses', [], added), [...shown, 'room']);
  // A row read back holds its keys in byte order: the columns still show in
  // the order they were added.
  const stored = { amount: 0, category: '', date: '2026-01-02', garage: 'Kwik Fit', id: 'r1', mileage: 41000, notes: '', vendor: '' };
  assert.deepEqual(shownColumns(part, [stored], 'expenses', [], ['mileage', 'garage']), [...shown, 'mileage', 'garage']);
  assert.deepEqual(shownColumns(grid({ columns: ['a'] }), [], 'expenses', [], ['a', 'b']), ['a', 'b']);
});

test('sums typed in words', () => {
  const columns = ['item', 'hours', 'rate', 'price', 'total', 'fee_total'];
  const cases = [
    ['hours x rate, rounded up', 'total', { key: 'total', op: 'multiply', of: ['hours', 'rate'], steps: [{ do: 'round_up' }] }],
    ['Hours times Rate and rounded', 'total', { key: 'total', op: 'multiply', of: ['hours', 'rate'], steps: [{ do: 'round' }] }],
    ['price x 10%', 'total', { key: 'total', op: 'multiply', of: ['price', 0.1] }],
    ['price × $1,200.50', 'total', { key: 'total', op: 'multiply', of: ['price', 1200.5] }],
    ['(hours plus rate) x 2', 'total', { key: 'total', op: 'add', of: ['hours', 'rate'], steps: [{ do: 'multiply', by: 2 }] }],
    ['hours + rate + price', 'total', { key: 'total', op: 'add', of: ['hours', 'rate', 'price'] }],
    ['hours + 2 + price', 'total', { key: 'total', op: 'add', of: ['hours', 2, 'price'] }],
    ['(hours + 2) x 3 + price', 'total', { key: 'total', op: 'add', of: ['hours', 2], steps: [{ do: 'multiply', by: 3 }, { do: 'add', by: 'price' }] }],
    ['(price less 5) divided by hours', 'total', { key: 'total', op: 'subtract', of: ['price', 5], steps: [{ do: 'divide', by: 'hours' }] }],
    // Left to right these would be (hours + 2) x 3 and (price - 5) / hours,
    // not what a person means by them.
    ['hours + 2 x 3 + price', 'total', SUM_ERRORS.order],
    ['price less 5 divided by hours', 'total', SUM_ERRORS.order],
    ['fee total − price', 'total', { key: 'total', op: 'subtract', of: ['fee_total', 'price'] }],
    ['price x price', 'price', 'A column cannot be worked out from itself.'],
    ['price x price', 'total', { key: 'total', op: 'multiply', of: ['price', 'price'] }],
    ['hours x wage', 'total', 'There is no column called “wage” in this table.'],
    ['hours', 'total', 'A sum needs at least two things with a sign between them, such as hours x rate.'],
    ['hours x', 'total', 'A sum needs at least two things with a sign between them, such as hours x rate.'],
    ['hours rate', 'total', 'There is no column called “hours rate” in this table.'],
    ['x hours x rate', 'total', 'Write the sum with x, /, + or - between the columns and numbers.'],
  ];
  for (const [text, target, want] of cases) {
    const answer = readTypedSum(text, target, columns);
    if (typeof want === 'string') assert.equal(answer.error, want, text);
    else assert.deepEqual(answer.def, want, text);
  }
  const { def } = readTypedSum('hours x rate, rounded up', 'total', columns);
  const [row] = workOutRows([{ id: 1, hours: 2.5, rate: 41 }], [def], { today });
  assert.equal(row.total, 103);
});

test('the line shown for a sum, and its typed form reads back the same', () => {
  const def = { key: 'line_total', op: 'add', of: ['labour_cost', 50], steps: [{ do: 'multiply', by: 1.1 }, { do: 'round_up' }] };
  const pieces = sumLine(def);
  assert.deepEqual(pieces.map((p) => ('slot' in p ? `[${p.slot}=${p.value}]` : p.text)).join(''),
    '(labour cost + [line_total.of.1=50]) × [line_total.step.0=1.1], rounded up');
  assert.equal(typedForm(def), '(labour cost + 50) x 1.1, rounded up');
  assert.deepEqual(readTypedSum(typedForm(def), 'line_total', ['labour_cost', 'line_total']).def, def);
  // A x or ÷ step after a + step takes in all before it, and the line says so.
  const columns = ['price', 'quantity', 'delivery', 'fee', 'total'];
  const shown = (d) => sumLine(d).map((p) => ('slot' in p ? `[${p.slot}=${p.value}]` : p.text)).join('');
  for (const [d, line] of [
    [{ key: 'total', op: 'multiply', of: ['price', 'quantity'], steps: [{ do: 'add', by: 'delivery' }, { do: 'multiply', by: 1.1 }] },
      '(price × quantity + delivery) × [total.step.1=1.1]'],
    [{ key: 'total', op: 'subtract', of: ['price', 'fee'], steps: [{ do: 'multiply', by: 'quantity' }, { do: 'add', by: 'delivery' }, { do: 'divide', by: 2 }, { do: 'round' }] },
      '((price − fee) × quantity + delivery) ÷ [total.step.2=2], rounded'],
    [{ key: 'total', op: 'multiply', of: ['price', 'quantity'], steps: [{ do: 'add', by: 'delivery' }, { do: 'subtract', by: 'fee' }] },
      'price × quantity + delivery − fee'],
  ]) {
    assert.equal(shown(d), line);
    assert.deepEqual(readTypedSum(typedForm(d), 'total', columns).def, d, typedForm(d));
  }
  assert.equal(sumLine({ key: 'due', op: 'date_plus_days', of: ['start', 14] }).map((p) => p.text ?? p.value).join(''), 'start + 14 days');
  const facts = columnFacts(grid({ tick_columns: ['paid'], money_columns: ['fee'] }), [{ key: 'total', op: 'add', of: ['a', 'b'] }]);
  assert.deepEqual(freeColumns(['amount', 'fee', 'total', 'paid', 'date', 'cost', 'note'], facts), ['fee', 'cost']);
});

test('Work a column out offers the empty column just added for it, and starts with it', () => {
  const rows = [
    { id: 1, date: '2026-01-04', vendor: 'BP', amount: 80, litres: 40, notes: '', cost_per_litre: '' },
    { id: 2, date: '2026-02-04', vendor: 'Shell', amount: 90, litres: 45, notes: '' },
  ];
  const columns = ['date', 'vendor', 'amount', 'litres', 'notes', 'cost_per_litre'];
  const facts = columnFacts(grid({}), [], rows);
  assert.deepEqual(freeColumns(columns, facts), ['amount', 'litres', 'cost_per_litre'], 'an empty column of words is none');
  assert.equal(columnToWorkOut(columns, facts), 'cost_per_litre');
  // With none empty, the first it can fill in.
  assert.equal(columnToWorkOut(columns.slice(0, 4), facts), 'amount');
});

test('the CSV export quotes every field and neutralises formulas', () => {
  const facts = columnFacts(grid({ photo_columns: ['pic'], tick_columns: ['done'] }), []);
  const rows = [
    { id: 1, name: 'Say "hi"', pic: 'data:image/jpeg;base64,xx', done: 'yes', amount: -12.5 },
    { id: 2, name: '=HYPERLINK("http://x")', pic: '', done: false, amount: '+1+cmd|x' },
    { id: 3, name: '@SUM(A1)', pic: null, done: true, amount: null },
  ];
  const file = csvExport({ tool: 'Weekend in Daylesford', table: 'Stops' }, ['name', 'pic', 'done', 'amount'], rows, facts);
  assert.equal(file.name, 'weekend-in-daylesford-stops.csv', 'named for the tool and its table, not their ids');
  assert.equal(csvExport({ tool: 'Stops', table: 'Stops' }, [], [], facts).name, 'stops.csv');
  assert.equal(csvExport({ tool: '***', table: '' }, [], [], facts).name, 'tool.csv');
  assert.equal(file.type, 'text/csv');
  assert.equal(file.text, [
    '"name","pic","done","amount"',
    '"Say ""hi""","photo","yes","-12.5"',
    '"\'=HYPERLINK(""http://x"")","","no","\'+1+cmd|x"',
    '"\'@SUM(A1)","","yes",""',
  ].join('\n'));
  // Rows in another currency than the table's say so in a column of their own.
  const money = columnFacts(grid({ columns: ['vendor', 'amount'] }), []);
  assert.equal(csvExport({ tool: 'Reno', table: 'Expenses' }, ['vendor', 'amount'], [{ id: 1, vendor: 'A', amount: 5 },
    { id: 2, vendor: 'B', amount: 480, currency: 'EUR' }], money).text, '"vendor","amount","currency"\n"A","5","AUD"\n"B","480","EUR"');
  assert.equal(csvExport({ tool: 'Reno', table: 'Expenses' }, ['vendor', 'amount'], [{ id: 1, vendor: 'A', amount: 5 }], money).text, '"vendor","amount"\n"A","5"');
  // Every column of the rows goes into the file: those past the ten the table
  // shows, and those only later rows hold, after the shown ones.
  const wide = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`c${i + 1}`, i + 1]));
  const shownWide = shownColumns(grid({}), [wide], 'rows');
  assert.equal(shownWide.length, 10);
  const late = [...Array.from({ length: 8 }, (_, i) => ({ id: i, c1: i })), { id: 9, c1: 9, note: 'late', lat: -37.8, __x: 1 }];
  assert.equal(csvExport({ tool: 'T' }, shownWide, [wide], facts).text.split('\n')[0],
    '"c1","c2","c3","c4","c5","c6","c7","c8","c9","c10","c11","c12"');
  assert.equal(csvExport({ tool: 'T' }, ['c1'], late, facts).text.split('\n').slice(-1)[0], '"9","late","-37.8"');
  assert.equal(csvField('-cmd'), '"\'-cmd"');
  assert.equal(csvField('+3'), '"+3"');
});

test('a table without declared columns keeps the ones it showed while empty', () => {
  const cases = [
    // [name, rows, list, columns]
    ['empty', [], 'activities', ['day', 'date', 'title', 'location', 'cost', 'notes']],
    ['a checklist item', [{ id: 'r1', done: false, title: 'Tent' }], 'activities',
      ['day', 'date', 'title', 'location', 'cost', 'notes', 'done']],
    ['costs in another order', [{ id: 'r1', amount: 5, status: 'Paid', vendor: 'Bunnings' }], 'expenses',
      ['date', 'vendor', 'category', 'amount', 'notes', 'status']],
    ['rows of their own shape', [{ id: 'r1', name: 'Ann', phone: '0400' }], 'people', ['name', 'phone']],
  ];
  for (const [name, rows, list, want] of cases) assert.deepEqual(shownColumns(grid(), rows, list), want, name);
  assert.deepEqual(shownColumns(grid({ columns: ['title'] }), [{ id: 1, title: 'a', done: true }], 'activities'), ['title', 'done'],
    'declared columns are the table\'s own');
});

test('what a column holds decides how its cells show', () => {
  const rows = [{ id: 1, done: false, paid: 'yes', amount: 1450, qty: 3 }, { id: 2, done: true, amount: '980.5' }];
  const facts = columnFacts(grid(), [], rows);
  assert.deepEqual(['done', 'paid', 'amount'].map(facts.tick), [true, false, false], 'only true and false make a tick column');
  assert.equal(columnFacts(grid({ number_columns: ['done'] }), [], rows).tick('done'), false, 'a declared kind wins');
  const money = (n) => `$${n.toFixed(2)}`;
  const cases = [
    // [value, column, facts, shown]
    [1450, 'amount', facts, '$1450.00'],
    ['980.5', 'amount', facts, '$980.50'],
    ['', 'amount', facts, ''],
    ['call back', 'amount', facts, 'call back'],
    [3, 'qty', facts, '3', 'a count is no money, in a table that declares nothing'],
    [12.5, 'fee_total', columnFacts(grid({ number_columns: ['qty'] }), []), '$12.50'],
    [12.5, 'hours', columnFacts(grid({ number_columns: ['hours'] }), []), '12.5'],
    [3, 'total', columnFacts(grid({ money_columns: ['price'] }), []), '3', 'declared money columns are the only money'],
    ['2026-06-01', 'date', facts, '01/06/2026'],
  ];
  for (const [value, column, f, want, why] of cases) assert.equal(cellShown(value, column, f, money), want, why ?? `${column} ${value}`);
  assert.equal(cellShown(1450, 'amount', facts), '$1,450.00', 'the page\'s own money form');
});

test('a banner counts the rows of the list the tool is about', () => {
  const table = { id: 't', widget_type: 'data.grid', binding_key: 'activities' };
  const list = { id: 'l', widget_type: 'data.checklist', binding_key: 'packing' };
  const data = { expenses: [], activities: [{ id: 1 }, { id: 2 }], packing: [{ id: 3 }], subtitle: 'x' };
  assert.equal(mainListKey(data, [list, table]), 'activities', 'the table\'s list first');
  assert.equal(mainListKey(data, [{ widget_type: 'text.banner', binding_key: 'subtitle' }, list]), 'packing');
  assert.equal(mainListKey(data, []), 'activities', 'else the first usual list with rows');
  assert.equal(mainListKey({ expenses: [] }, []), 'expenses');
  assert.equal(mainListKey({}, []), null);
  assert.equal(bannerBadge(data, [table]), '2 rows');
  assert.equal(bannerBadge({}, []), '0 rows');
  // A packing list counts while the stops' table holds none, as on the
  // tool's tile; its items are never added to the table's rows.
  assert.equal(bannerBadge({ ...data, activities: [] }, [table, list]), '1 row');
  assert.equal(bannerBadge(data, [table, list, { id: 'm', widget_type: 'data.map', binding_key: 'activities' }]), '2 rows');
  const costs = { expenses: Array.from({ length: 10 }, (_, i) => ({ id: i })), activities: [{ id: 'a' }, { id: 'b' }, { id: 'c' }] };
  const checklist = { id: 'c', widget_type: 'data.checklist', binding_key: 'activities' };
  assert.equal(bannerBadge(costs, [{ ...table, binding_key: 'expenses' }, checklist]), '10 rows');
});

test('a column the person added takes the kind of what is typed into it', () => {
  const now = new Date(2026, 5, 15, 9, 0);
  const empty = [{ id: 1, vendor: 'a', last_watered: '', ml: '' }, { id: 2, vendor: 'b', last_watered: '', ml: '' }];
  const open = columnFacts(grid(), [], empty);
  // Typed into an empty added column: a date written in full is kept as the
  // day it names, a plain number as a number; words stay words.
  const typed = [
    ['01/08/2026', 'last_watered', '2026-08-01'],
    ['12 March 2028', 'last_watered', '2028-03-12'],
    ['5/11', 'last_watered', '5/11'],
    ['250', 'ml', 250],
    ['about 250', 'ml', 'about 250'],
    ['01/08/2026', 'vendor', '01/08/2026'],
    ['0412 345 678', 'ml', '0412 345 678'],
  ];
  for (const [text, column, want] of typed) assert.equal(editedValue(text, column, open, now), want, `${column} ${text}`);

  // Once it holds dates it is a date column: shown as dates, sorted by date,
  // and what is typed later is kept as the day it names.
  const rows = [
    { id: 1, due: '2026-08-01', n: 4 }, { id: 2, due: '2024-05-05', n: 12 }, { id: 3, due: '2028-03-12', n: '' },
    { id: 4, due: '', n: 7 },
  ];
  const facts = columnFacts(grid(), [], rows);
  assert.equal(facts.date('due'), true);
  assert.equal(cellText('2026-08-01', 'due', facts), '01/08/2026');
  assert.deepEqual(sortRows(rows, { column: 'due', asc: true }, facts, now).map((r) => r.id), [4, 2, 1, 3]);
  assert.equal(editedValue('tomorrow', 'due', facts, now), '2026-06-16');
  // One that holds plain numbers is a number column: typed numbers are kept
  // as numbers, and they show as counts, not as money.
  assert.equal(facts.numberLike('n'), true);
  assert.equal(editedValue('1,200', 'n', facts, now), 1200);
  assert.equal(cellShown(12, 'n', facts), '12');
  const words = columnFacts(grid(), [], [{ id: 1, due: '2026-08-01' }, { id: 2, due: 'next spring' }]);
  assert.equal(words.date('due'), false, 'a column that holds words too is text');
  assert.equal(columnFacts(grid({ columns: ['due'] }), [], [{ id: 1, postcode: '3000' }]).numberLike('postcode'), false);
});

test('a figure, a date or a price typed as a column\'s name makes no column', () => {
  for (const typed of ['4.50', '$12', '12/03/2026', '10:30', ' 30 ', '-5', '100%']) {
    assert.match(columnNameProblem(typed), /reads as something to go in a cell/, typed);
  }
  for (const typed of ['dose', 'Due date', 'ml 2', 'Q3 sales']) assert.equal(columnNameProblem(typed), null, typed);
});
