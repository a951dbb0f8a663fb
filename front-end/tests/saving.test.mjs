import test from 'node:test';
import assert from 'node:assert/strict';
import { DataSync } from '../src/pages/tools/saving.js';

// One disk, and windows that each keep their page data and base.
function disk(initial) {
  const d = { data: structuredClone(initial), saves: 0, failNext: null };
  d.load = async () => structuredClone(d.data);
  d.save = async (data) => {
    if (d.failNext) {
      const err = d.failNext;
      d.failNext = null;
      throw err;
    }
    d.saves += 1;
    d.data = structuredClone(data);
    return data;
  };
  return d;
}

function windowOn(store, { merged = true } = {}) {
  const w = { data: null, base: null, shown: 0, typing: false, failures: [] };
  w.sync = new DataSync({
    load: () => store.load(),
    save: (data) => store.save(data),
    mine: () => w.data,
    base: () => w.base,
    setBase: (data) => { w.base = data; },
    show: (data) => { w.data = data; w.shown += 1; },
    typing: () => w.typing,
    hidden: () => false,
    onFailure: (err) => w.failures.push(err.message),
  }, { merged });
  w.open = async () => {
    w.data = await store.load();
    w.base = w.data;
  };
  // A change a part makes: a new data object.
  w.change = (fn) => {
    w.data = fn(structuredClone(w.data));
    return w.sync.save();
  };
  return w;
}

const rows = (data) => data.expenses.map((r) => `${r.id}:${r.amount}`).join(' ');

test('two windows changing different rows both keep their changes', async () => {
  const store = disk({ expenses: [{ id: 'a', amount: 1 }, { id: 'b', amount: 2 }, { id: 'c', amount: 3 }] });
  const one = windowOn(store);
  const two = windowOn(store);
  await one.open();
  await two.open();
  await one.change((d) => { d.expenses[0].amount = 10; return d; });
  await two.change((d) => { d.expenses[1].amount = 20; return d; });
  assert.equal(rows(store.data), 'a:10 b:20 c:3');
  // The second window took the first one's change in when it saved.
  assert.equal(rows(two.data), 'a:10 b:20 c:3');
  // The first window sees the second one's change at its next check.
  await one.sync.check();
  assert.equal(rows(one.data), 'a:10 b:20 c:3');
  assert.equal(one.shown, 1);
  await one.sync.check();
  assert.equal(one.shown, 1); // nothing new on disk: nothing drawn again
});

test('a row deleted in one window and unchanged in the other stays deleted', async () => {
  const store = disk({ expenses: [{ id: 'a', amount: 1 }, { id: 'b', amount: 2 }] });
  const one = windowOn(store);
  const two = windowOn(store);
  await one.open();
  await two.open();
  await one.change((d) => { d.expenses = d.expenses.filter((r) => r.id !== 'b'); return d; });
  await two.change((d) => { d.expenses.push({ id: 'n', amount: 9 }); return d; });
  assert.equal(rows(store.data), 'a:1 n:9');
});

test('saves run one after another, and a change made meanwhile is kept', async () => {
  const store = disk({ expenses: [{ id: 'a', amount: 1 }] });
  const w = windowOn(store);
  await w.open();
  const first = w.change((d) => { d.expenses.push({ id: 'b', amount: 2 }); return d; });
  const second = w.change((d) => { d.expenses.push({ id: 'c', amount: 3 }); return d; });
  await Promise.all([first, second]);
  assert.equal(rows(store.data), 'a:1 b:2 c:3');
  assert.equal(rows(w.data), 'a:1 b:2 c:3');
  assert.equal(store.saves, 2);
});

test('a failed save is reported and the next one goes on', async () => {
  for (const merged of [true, false]) {
    const store = disk({ expenses: [{ id: 'a', amount: 1 }] });
    const w = windowOn(store, { merged });
    await w.open();
    store.failNext = new Error('disk full');
    await w.change((d) => { d.expenses[0].amount = 5; return d; });
    assert.deepEqual(w.failures, ['disk full'], `merged ${merged}`);
    await w.change((d) => { d.expenses[0].amount = 6; return d; });
    assert.equal(rows(store.data), 'a:6', `merged ${merged}`);
  }
});

test('a check waits while the person types, and never runs twice at once', async () => {
  const store = disk({ expenses: [{ id: 'a', amount: 1 }] });
  const w = windowOn(store);
  await w.open();
  store.data = { expenses: [{ id: 'a', amount: 1 }, { id: 'x', amount: 7 }] };
  w.typing = true;
  await w.sync.check();
  assert.equal(rows(w.data), 'a:1');
  // A change typed meanwhile is merged with the disk when it is saved.
  await w.change((d) => { d.expenses[0].amount = 2; return d; });
  assert.equal(rows(store.data), 'a:2 x:7');
  w.typing = false;
  store.data = { expenses: [{ id: 'a', amount: 2 }, { id: 'x', amount: 8 }] };
  await Promise.all([w.sync.check(), w.sync.check()]);
  assert.equal(rows(w.data), 'a:2 x:8');
  assert.equal(w.shown, 2);
});
