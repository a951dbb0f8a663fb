// Worked-out columns as the page computes them, held to the cases the
// builder's C++ tests read too (testing/data/formula-vectors.json), and the
// sum editor's brackets.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { SUM_ERRORS, readTypedSum, workOutRows } from '../src/logic/worked-out.js';

const vectors = JSON.parse(readFileSync(new URL('../../testing/data/formula-vectors.json', import.meta.url), 'utf8'));
const today = new Date(2026, 5, 15, 9, 0);

test('the values the page saves for the builder\'s stored entries', () => {
  for (const c of vectors.worked_out.cases) {
    const rows = c.rows.map((cells, i) => ({ id: i + 1, ...cells }));
    const out = workOutRows(rows, [c.entry], { data: { rows }, today });
    assert.deepEqual(out.map((row) => row[c.key]), c.page, c.what);
  }
});

test('every kind of worked-out column, as the tile and the notices work them out too', () => {
  const shared = JSON.parse(readFileSync(new URL('../../testing/data/worked-out-rows.json', import.meta.url), 'utf8'));
  const [y, m, d] = shared.today.split('-').map(Number);
  for (const c of shared.cases) {
    const out = workOutRows(c.rows, c.entries, { data: { ...(c.data || {}), rows: c.rows }, today: new Date(y, m - 1, d, 9) });
    for (const [key, values] of Object.entries(c.values)) assert.deepEqual(out.map((row) => row[key]), values, `${c.what}: ${key}`);
  }
});

test('typed lines read into the entries the builder would store for the same sum', () => {
  const { columns, target } = vectors.sum_lines;
  for (const c of vectors.sum_lines.cases) {
    const answer = readTypedSum(c.line, target, columns);
    if (c.entry === null) assert.ok(answer.error, `${c.line} is refused`);
    else assert.deepEqual(answer.def, c.entry, c.line);
  }
});

test('brackets are kept only where reading left to right means the same', () => {
  const columns = ['a', 'b', 'c', 'd', 'total'];
  const cases = [
    ['((a + b) x c) - d', { key: 'total', op: 'add', of: ['a', 'b'], steps: [{ do: 'multiply', by: 'c' }, { do: 'subtract', by: 'd' }] }],
    ['[a + b] x c', { key: 'total', op: 'add', of: ['a', 'b'], steps: [{ do: 'multiply', by: 'c' }] }],
    ['(a) x ((b))', { key: 'total', op: 'multiply', of: ['a', 'b'] }],
    ['(a + b) x (c - d)', SUM_ERRORS.brackets],
    ['(a + (b x c))', SUM_ERRORS.brackets],
    ['a x (b', SUM_ERRORS.unpaired],
    ['(a + b)) x c', SUM_ERRORS.unpaired],
    ['a) x b', SUM_ERRORS.unpaired],
    ['a x b (c)', SUM_ERRORS.write],
  ];
  for (const [line, want] of cases) {
    const answer = readTypedSum(line, 'total', columns);
    if (typeof want === 'string') assert.equal(answer.error, want, line);
    else assert.deepEqual(answer.def, want, line);
  }
});

test('an unknown operation over two operands adds; running sums run on unrounded', () => {
  const rows = [{ id: 1, a: 0.005, b: 2 }, { id: 2, a: 0.005, b: 3 }, { id: 3, a: 0.004 }];
  const out = workOutRows(rows, [
    { key: 'sum', op: 'combine', of: ['a', 'b'] },
    { key: 'run', op: 'running_total', of: ['a', 'none'] },
    { key: 'odd', op: 'combine', of: ['a'] },
  ], { data: { rows }, today });
  assert.deepEqual(out.map((r) => r.sum), [2.01, 3.01, '']);
  assert.deepEqual(out.map((r) => r.run), [0.01, 0.01, 0.01], 'the sum is 0.005, 0.01, 0.014, not 0.01, 0.02, 0.02');
  assert.deepEqual(out.map((r) => r.odd), ['', '', '']);
});

test('29 February falls on 1 March in a year without one', () => {
  const rows = [{ id: 1, born: '2024-02-29' }];
  const defs = [{ key: 'next', op: 'next_yearly', of: ['born'] }, { key: 'days', op: 'days_until_yearly', of: ['born'] }];
  const [row] = workOutRows(rows, defs, { data: { rows }, today: new Date(2027, 1, 20) });
  assert.equal(row.next, '2027-03-01');
  assert.equal(row.days, 9);
});

test('rows of another list are found by their name however many rows there are', () => {
  const visits = Array.from({ length: 3000 }, (_, i) => ({ who: `p${i % 1000}`, cost: 1 }));
  const people = Array.from({ length: 1000 }, (_, i) => ({ id: i, name: ` P${i} ` }));
  const def = { key: 'spent', op: 'from_list', list: 'visits', by: 'who', name: 'name', take: 'sum', column: 'cost' };
  const out = workOutRows(people, [def], { data: { visits, people }, today });
  assert.ok(out.every((r) => r.spent === 3));
  const [odd] = workOutRows([{ id: 1, name: 'x' }], [{ ...def, take: 'last' }], {
    data: { visits: [{ who: 'x', cost: true }] }, today,
  });
  assert.equal(odd.spent, 'true', 'a value that is not a number becomes text');
});
