import test from 'node:test';
import assert from 'node:assert/strict';
import { canonicalJson, isViewKey, mergeData, reapplyChange } from '../src/pages/tools/merge.js';

const r = (id, fields = {}) => ({ id, ...fields });

test('three-way merge of a tool data object', () => {
  // [name, base, mine, theirs, merged]
  const cases = [
    ['nothing changed', { a: 1 }, { a: 1 }, { a: 1 }, { a: 1 }],
    ['only theirs changed a value', { a: 1 }, { a: 1 }, { a: 2 }, { a: 2 }],
    ['only mine changed a value', { a: 1 }, { a: 3 }, { a: 1 }, { a: 3 }],
    ['both changed a value: mine', { a: 1 }, { a: 3 }, { a: 2 }, { a: 3 }],
    ['a key only theirs added', {}, {}, { b: 1 }, { b: 1 }],
    ['a key only mine added', {}, { b: 1 }, {}, { b: 1 }],
    ['a key they removed that I left alone', { a: 1, b: 2 }, { a: 1, b: 2 }, { a: 1 }, { a: 1 }],
    ['a key I removed that they left alone', { a: 1, b: 2 }, { a: 1 }, { a: 1, b: 2 }, { a: 1 }],
    ['key order never counts as a change', { o: { x: 1, y: 2 } }, { o: { y: 2, x: 1 } }, { o: { x: 1, y: 3 } }, { o: { x: 1, y: 3 } }],
    ['numbers: 5 and "5" differ', { a: 5 }, { a: '5' }, { a: 5 }, { a: '5' }],
    ['view keys: each side keeps its own', { __picked_expenses: 'r1' },
      { __picked_expenses: 'r2', __filter_w1: 'tile' }, { __picked_expenses: 'r3', __sort_w1: 'amount' },
      { __picked_expenses: 'r2', __filter_w1: 'tile', __sort_w1: 'amount' }],
    ['objects merge member by member against the base object',
      { s: { a: 1, b: 1 } }, { s: { a: 2, b: 1 } }, { s: { a: 1, b: 2 } }, { s: { a: 2, b: 2 } }],
    ['an object against a base that is not one', { s: 4 }, { s: { a: 2 } }, { s: { b: 3 } }, { s: { a: 2, b: 3 } }],
    ['lists that are not row lists: mine', { l: [1] }, { l: [1, 2] }, { l: [1, 3] }, { l: [1, 2] }],
  ];
  for (const [name, base, mine, theirs, merged] of cases) {
    assert.deepEqual(mergeData(base, mine, theirs), merged, name);
  }
});

test('rows are merged by id', () => {
  const base = { expenses: [r('a', { amount: 1, vendor: 'A' }), r('b', { amount: 2 }), r('c', { amount: 3 })] };
  // [name, mine, theirs, merged]
  const cases = [
    ['two windows change different rows: both kept',
      [r('a', { amount: 10, vendor: 'A' }), r('b', { amount: 2 }), r('c', { amount: 3 })],
      [r('a', { amount: 1, vendor: 'A' }), r('b', { amount: 20 }), r('c', { amount: 3 })],
      [r('a', { amount: 10, vendor: 'A' }), r('b', { amount: 20 }), r('c', { amount: 3 })]],
    ['two windows change different fields of one row: field by field',
      [r('a', { amount: 10, vendor: 'A' }), r('b', { amount: 2 }), r('c', { amount: 3 })],
      [r('a', { amount: 1, vendor: 'Z' }), r('b', { amount: 2 }), r('c', { amount: 3 })],
      [r('a', { amount: 10, vendor: 'Z' }), r('b', { amount: 2 }), r('c', { amount: 3 })]],
    ['a row deleted there and unchanged here stays deleted',
      [r('a', { amount: 10, vendor: 'A' }), r('b', { amount: 2 }), r('c', { amount: 3 })],
      [r('a', { amount: 1, vendor: 'A' }), r('c', { amount: 3 })],
      [r('a', { amount: 10, vendor: 'A' }), r('c', { amount: 3 })]],
    ['a row deleted there but changed here is kept',
      [r('a', { amount: 1, vendor: 'A' }), r('b', { amount: 99 }), r('c', { amount: 3 })],
      [r('a', { amount: 1, vendor: 'A' }), r('c', { amount: 4 })],
      [r('a', { amount: 1, vendor: 'A' }), r('b', { amount: 99 }), r('c', { amount: 4 })]],
    ['a row deleted here and unchanged there stays deleted',
      [r('a', { amount: 1, vendor: 'A' }), r('c', { amount: 30 })],
      [r('a', { amount: 1, vendor: 'A' }), r('b', { amount: 2 }), r('c', { amount: 3 })],
      [r('a', { amount: 1, vendor: 'A' }), r('c', { amount: 30 })]],
    ['rows added in both windows are all kept, mine first',
      [...base.expenses, r('m1', { amount: 5 })],
      [...base.expenses, r('t1', { amount: 6 }), r('t2', { amount: 7 })],
      [...base.expenses, r('m1', { amount: 5 }), r('t1', { amount: 6 }), r('t2', { amount: 7 })]],
    ['ids are compared as text',
      [r(1, { amount: 10 })],
      [r('1', { amount: 1, note: 'x' })],
      [r(1, { amount: 10, note: 'x' })]],
  ];
  for (const [name, mine, theirs, merged] of cases) {
    assert.deepEqual(mergeData(base, { expenses: mine }, { expenses: theirs }).expenses, merged, name);
  }
  // Against a base row, an id field left alone takes theirs like any field.
  const numericBase = { expenses: [r(1, { amount: 1 })] };
  assert.deepEqual(mergeData(numericBase, { expenses: [r(1, { amount: 10 })] }, { expenses: [r('1', { amount: 1, note: 'x' })] }).expenses,
    [r('1', { amount: 10, note: 'x' })]);
});

test('a list with a row without an id is merged as a value', () => {
  const base = { l: [r('a')] };
  const merged = mergeData(base, { l: [r('a'), { name: 'no id' }] }, { l: [r('a'), r('b')] });
  assert.deepEqual(merged.l, [r('a'), { name: 'no id' }]);
});

test('view keys and canonical text', () => {
  for (const key of ['__picked_expenses', '__filter_w1', '__sort_w1', '__sort_asc_w1', '__chosen_w2', '__all_w3',
    '__shown_cards', '__wide_w1', '__checked_cards', '__again_cards', '__resume_list']) {
    assert.ok(isViewKey(key), key);
  }
  for (const key of ['__day_expenses', '__figures_w1', '__per_w1', 'picked', '__pickedx', 'expenses']) {
    assert.ok(!isViewKey(key), key);
  }
  assert.equal(canonicalJson({ b: [1, { d: 1, c: 2 }], a: null }), '{"a":null,"b":[1,{"c":2,"d":1}]}');
});

test('lists of rows inside a row merge by id at any depth', () => {
  const card = (fields) => ({ cards: [{ id: 'c1', title: 'Pack', ...fields }] });
  // [name, base, mine, theirs, merged]
  const cases = [
    ['each side adds an item to one card\'s checklist',
      card({ checklist: [r('i0')] }), card({ checklist: [r('i0'), r('m')] }), card({ checklist: [r('i0'), r('t')] }),
      card({ checklist: [r('i0'), r('m'), r('t')] })],
    ['two lists down, the card renamed here',
      card({ items: [r('i', { steps: [] })] }), { cards: [{ id: 'c1', title: 'B', items: [r('i', { steps: [r('m')] })] }] },
      card({ items: [r('i', { steps: [r('t')] })] }), { cards: [{ id: 'c1', title: 'B', items: [r('i', { steps: [r('m'), r('t')] })] }] }],
    ['an item removed here, another added there',
      card({ checklist: [r('a'), r('b')] }), card({ checklist: [r('b')] }), card({ checklist: [r('a'), r('b'), r('t')] }),
      card({ checklist: [r('b'), r('t')] })],
  ];
  for (const [name, base, mine, theirs, merged] of cases) {
    assert.deepEqual(mergeData(base, mine, theirs), merged, name);
    assert.deepEqual(reapplyChange(base, mine, theirs), { data: merged, later: [], unsound: [] }, name);
  }
});

test('a change put onto the data as it is now names the places both changed and those it could not join', () => {
  const base = { cards: [{ id: 'c1', tags: ['x'], n: 1 }], note: 'a' };
  const mine = { cards: [{ id: 'c1', tags: ['x', 'm'], n: 2 }], note: 'b', added: [r('p')] };
  const theirs = { cards: [{ id: 'c1', tags: ['x', 't'], n: 3 }], note: 'a' };
  assert.deepEqual(reapplyChange(base, mine, theirs), {
    data: { cards: [{ id: 'c1', tags: ['x', 't'], n: 2 }], note: 'b', added: [r('p')] },
    later: [['cards', 'c1', 'n']],
    unsound: [['cards', 'c1', 'tags']],
  });
  // A value turned into another kind on both sides stays as it is now.
  assert.deepEqual(reapplyChange({ v: 1 }, { v: [1] }, { v: { a: 1 } }), { data: { v: { a: 1 } }, later: [], unsound: [['v']] });
  // Plain merges (a remote change taken in) keep the page's own there.
  assert.deepEqual(mergeData(base, mine, theirs).cards[0].tags, ['x', 'm']);
});
