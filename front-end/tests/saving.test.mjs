import test from 'node:test';
import assert from 'node:assert/strict';
import {
  DataSync, ECHO_WAIT_MS, REAPPLY_TRIES, isRefusal, mergeNeedsWord, revisionOf, withoutReserved,
} from '../src/pages/tools/saving.js';
import { mergeData } from '../src/pages/tools/merge.js';

// A stand-in for the store: each write makes a revision; a save from an
// older revision is merged with what was written since (the store's own
// merge is tested beside it; the page's three-way merge stands in here),
// one from a revision it no longer keeps (`forget`) is refused, and every
// write is told to the listeners in order, when `deliver()` is called
// (events travel apart from answers).
function store(initial) {
  const s = { revision: 1, texts: new Map(), listeners: [], pending: [], saves: 0, failNext: null, refusing: 0 };
  s.texts.set('r1', structuredClone(initial));
  s.current = () => ({ ...structuredClone(s.texts.get(`r${s.revision}`)), __revision: `r${s.revision}` });
  s.load = async () => s.current();
  s.write = (data, source) => {
    s.revision += 1;
    s.texts.set(`r${s.revision}`, structuredClone(withoutReserved(data)));
    const told = s.current();
    s.pending.push(...s.listeners.filter((l) => l.source !== source).map((l) => () => l.onEvent({
      event_type: 'MiniAppStateMutated', payload: { app_id: 'tool', updated_state: structuredClone(told) },
    })));
    // Its own echo too: the page must pass it over.
    s.pending.push(...s.listeners.filter((l) => l.source === source).map((l) => () => l.onEvent({
      event_type: 'MiniAppStateMutated', payload: { app_id: 'tool', updated_state: structuredClone(told) },
    })));
    return told;
  };
  s.save = async (data, source) => {
    await null;
    if (s.failNext) {
      const err = s.failNext;
      s.failNext = null;
      throw err;
    }
    s.saves += 1;
    const base = data.__revision;
    const current = !base || base === `r${s.revision}`;
    if (s.refusing > 0 || (!current && !s.texts.has(base))) {
      s.refusing -= 1;
      const err = new Error('Not saved: this tool\'s data was changed elsewhere after this copy of it was read.');
      err.refused = true;
      err.current = s.current();
      throw err;
    }
    if (current) return s.write(data, source);
    const merged = mergeData(s.texts.get(base), withoutReserved(data), s.texts.get(`r${s.revision}`));
    const answer = s.write(merged, source);
    return { ...answer, __merged: { base, kept_later: s.conflict ? [['rows', 'a']] : [], kept_removed: [], note: 'Saved together.' } };
  };
  // The texts of every revision but the newest go out of the store's book.
  s.forget = () => {
    for (const key of [...s.texts.keys()]) if (key !== `r${s.revision}`) s.texts.delete(key);
  };
  s.deliver = () => {
    const calls = s.pending;
    s.pending = [];
    for (const call of calls) call();
  };
  return s;
}

// A page on the store: its data, its base, what it was told.
function pageOn(s, name) {
  const timers = [];
  const w = { data: null, base: null, shown: 0, typing: false, failures: [], refusals: [], marked: [], notes: [], clock: 0 };
  w.sync = new DataSync({
    appId: 'tool',
    load: () => s.load(),
    save: (data) => s.save(data, name),
    mine: () => w.data,
    base: () => w.base,
    setBase: (data) => { w.base = data; },
    show: (data) => { w.data = data; w.shown += 1; },
    typing: () => w.typing,
    hidden: () => false,
    onFailure: (err) => w.failures.push(err.message),
    onRefused: (err) => {
      w.refusals.push(err.message);
      w.marked.push(err.refused === true);
    },
    onMerged: (note) => w.notes.push(note.note),
    onKept: (text) => w.notes.push(text),
    now: () => w.clock,
    later: (fn) => {
      timers.push(fn);
      return () => timers.splice(timers.indexOf(fn), 1);
    },
  });
  w.runTimers = () => timers.splice(0).forEach((fn) => fn());
  // Once every save, and each save made again after a refusal, is done.
  w.settled = async () => {
    for (let chain = null; chain !== w.sync.chain;) {
      chain = w.sync.chain;
      await chain;
    }
  };
  w.open = async () => {
    w.data = await s.load();
    w.base = w.data;
    w.sync.revision = revisionOf(w.data);
    s.listeners.push({ source: name, onEvent: (event) => w.sync.onEvent(event) });
  };
  // A change a part makes: a new data object, saved at once.
  w.change = (fn) => {
    w.data = fn(structuredClone(w.data));
    return w.sync.save();
  };
  return w;
}

// The rows, in id order (where the stand-in's merge puts a row is not at
// stake here).
// Two pages open on one store, the first opened first.
async function twoPages(initial) {
  const s = store(initial);
  const page = pageOn(s, 'page');
  const other = pageOn(s, 'other');
  await page.open();
  await other.open();
  return { s, page, other };
}

const ids = (data) => data.rows.map((r) => `${r.id}${r.n === undefined ? '' : `:${r.n}`}`).sort().join(' ');
const addRow = (id) => (d) => { d.rows.push({ id }); return d; };

test('two pages adding a row at once both keep it, and each page shows the other one\'s row', async () => {
  const s = store({ rows: [{ id: 'a' }] });
  const one = pageOn(s, 'one');
  const two = pageOn(s, 'two');
  await one.open();
  await two.open();
  // Both saves leave from revision r1.
  await Promise.all([one.change(addRow('x')), two.change(addRow('y'))]);
  assert.equal(ids(s.current()), 'a x y');
  // The second answer was the merge: that page shows both rows already.
  assert.equal(ids(two.data), 'a x y');
  s.deliver();
  assert.equal(ids(one.data), 'a x y');
  assert.equal(ids(two.data), 'a x y');
  // Saves name the revision they came from; what is sent carries no note.
  await one.change((d) => { d.rows[0].n = 1; return d; });
  assert.equal(ids(s.current()), 'a:1 x y');
  assert.equal(s.texts.get('r4').__merged, undefined);
});

test('an event older than the page\'s own save is passed over, and one after its echo is taken', async () => {
  const { s, page, other } = await twoPages({ rows: [{ id: 'a' }] });
  await other.change(addRow('o1')); // r2, its event not delivered yet
  await page.change(addRow('p1')); // merged: r3 holds o1 and p1
  assert.equal(ids(page.data), 'a o1 p1');
  const shown = page.shown;
  // r2 comes now: it lacks p1, and taking it would drop that row.
  s.deliver();
  assert.equal(ids(page.data), 'a o1 p1');
  assert.equal(page.shown, shown);
  await other.change(addRow('o2'));
  s.deliver();
  assert.equal(ids(page.data), 'a o1 o2 p1');
});

test('events are passed over while the own save\'s echo is awaited, until it is too late to come', async () => {
  const s = store({ rows: [{ id: 'a' }] });
  const page = pageOn(s, 'page');
  await page.open();
  await page.change(addRow('p1')); // r2
  s.pending = []; // its echo is lost
  page.sync.onEvent({ event_type: 'MiniAppStateMutated', payload: { app_id: 'tool', updated_state: { rows: [{ id: 'a' }], __revision: 'r1' } } });
  assert.equal(ids(page.data), 'a p1');
  page.clock = ECHO_WAIT_MS + 1;
  page.sync.onEvent({ event_type: 'MiniAppStateMutated', payload: { app_id: 'tool', updated_state: { rows: [{ id: 'a' }, { id: 'p1' }, { id: 'z' }], __revision: 'r9' } } });
  assert.equal(ids(page.data), 'a p1 z');
  // Another tool's events and other kinds are not this page's.
  page.sync.onEvent({ event_type: 'MiniAppStateMutated', payload: { app_id: 'else', updated_state: { rows: [], __revision: 'q' } } });
  page.sync.onEvent({ event_type: 'BlueprintUpdated', payload: { app_id: 'tool', updated_state: { rows: [] } } });
  assert.equal(ids(page.data), 'a p1 z');
});

test('a change made elsewhere waits while the person types, then joins the page\'s own unsaved change', async () => {
  const { s, page, other } = await twoPages({ rows: [{ id: 'a', n: 1 }] });
  page.typing = true;
  await other.change(addRow('o'));
  s.deliver();
  assert.equal(ids(page.data), 'a:1');
  page.runTimers();
  assert.equal(ids(page.data), 'a:1');
  // Unsaved on the page (its save not yet made) when the typing stops.
  page.data = { ...page.data, rows: [{ id: 'a', n: 2 }] };
  page.typing = false;
  page.runTimers();
  assert.equal(ids(page.data), 'a:2 o');
  await page.sync.save();
  assert.equal(ids(s.current()), 'a:2 o');
});

test('saves run one after another, a change made meanwhile is kept, and a save outdates a pending change from elsewhere', async () => {
  const { s, page, other } = await twoPages({ rows: [{ id: 'a' }] });
  await other.change(addRow('o'));
  page.typing = true;
  s.deliver(); // waits behind the typing
  const first = page.change(addRow('b'));
  const second = page.change(addRow('c'));
  await Promise.all([first, second]);
  assert.equal(ids(s.current()), 'a b c o');
  assert.equal(ids(page.data), 'a b c o');
  // The change from elsewhere (r2) is older than the answers: never taken.
  page.typing = false;
  page.runTimers();
  s.deliver();
  assert.equal(ids(page.data), 'a b c o');
});

test('a save the store refuses is made again on the data as it is now, and a merge that kept a later change says so', async () => {
  const { s, page, other } = await twoPages({ rows: [{ id: 'a', n: 1 }, { id: 'b' }] });
  // Elsewhere: row a changed, row b removed, and the page's copy goes out
  // of the store's book.
  await other.change((d) => { d.rows = [{ id: 'a', n: 2 }]; return d; });
  s.forget();
  await page.change(addRow('p'));
  await page.settled();
  assert.equal(ids(s.current()), 'a:2 p');
  assert.equal(ids(page.data), 'a:2 p');
  assert.deepEqual([page.refusals, page.failures, page.notes], [[], [], []]);

  // Refused for another reason, the change goes on the data as it is now too.
  await other.change(addRow('o'));
  s.refusing = 1;
  await page.change(addRow('q'));
  await page.settled();
  assert.equal(ids(s.current()), 'a:2 o p q');

  await other.change((d) => { d.rows[0].n = 5; return d; });
  s.conflict = true;
  await page.change((d) => { d.rows[0].n = 6; return d; });
  assert.deepEqual(page.notes, ['Saved together.']);
  assert.equal(mergeNeedsWord({ kept_later: [], kept_removed: [] }), false);
  assert.equal(mergeNeedsWord({ kept_later: [['rows', 'a']], kept_removed: [] }), true);
});

test('what cannot be put onto the data as it is now is named, the rest is saved, and endless refusals end', async () => {
  const { s, page, other } = await twoPages({ rows: [{ id: 'a', n: 1 }], tags: ['x'] });
  await other.change((d) => { d.tags.push('there'); d.rows[0].n = 2; return d; });
  s.forget();
  await page.change((d) => { d.tags.push('here'); d.rows[0].n = 3; d.rows.push({ id: 'p' }); return d; });
  await page.settled();
  assert.deepEqual(s.current().tags, ['x', 'there']);
  assert.equal(ids(s.current()), 'a:3 p');
  assert.deepEqual(page.data.tags, ['x', 'there']);
  assert.deepEqual(page.refusals, ['Not saved: your change to \u201ctags\u201d could not be put together with the change '
    + 'made to it elsewhere, so it shows as it is now there; make that change again.']);
  // The page's own refusal is marked as one, as the store's is.
  assert.deepEqual(page.marked, [true]);
  assert.deepEqual(page.failures, []);

  // A store that refuses every save: tried again a few times, then said.
  const before = s.saves;
  s.refusing = Infinity;
  await page.change(addRow('z'));
  await page.settled();
  assert.equal(s.saves - before, REAPPLY_TRIES + 1);
  assert.equal(page.refusals.length, 2);
  assert.ok(isRefusal({ message: page.refusals[1] }));
  s.refusing = 0;
  await page.change(addRow('y'));
  assert.equal(ids(s.current()), 'a:3 p y z');
});

test('a save that kept an unreadable data file aside tells the person, and the note is never sent back', async () => {
  const s = store({ rows: [{ id: 'a' }] });
  const page = pageOn(s, 'page');
  await page.open();
  const saving = s.save;
  const note = 'The tool\'s earlier data file could not be read (EOF), so it was kept as /t/data.json.unreadable-1 before this was saved in its place.';
  s.save = async (data, source) => ({ ...(await saving(data, source)), __kept_aside: { file: '/t/data.json.unreadable-1', note } });
  await page.change(addRow('b'));
  assert.deepEqual(page.notes, [note]);
  assert.equal('__kept_aside' in page.base, false);
  s.save = saving;
  let sent = null;
  s.save = async (data, source) => { sent = data; return saving(data, source); };
  await page.change(addRow('c'));
  assert.equal('__kept_aside' in sent, false);
  assert.equal(ids(s.current()), 'a b c');
  assert.deepEqual(page.notes, [note]);
});

test('a failed save is reported and the next one goes on', async () => {
  const s = store({ rows: [{ id: 'a', n: 1 }] });
  const page = pageOn(s, 'page');
  await page.open();
  s.failNext = new Error('disk full');
  await page.change((d) => { d.rows[0].n = 5; return d; });
  assert.deepEqual(page.failures, ['disk full']);
  await page.change((d) => { d.rows[0].n = 6; return d; });
  assert.equal(ids(s.current()), 'a:6');
});

test('the page reads the data again without the stream, never twice at once, and drops a read a save or an event overtook', async () => {
  const { s, page, other } = await twoPages({ rows: [{ id: 'a' }] });
  await other.change(addRow('o'));
  s.pending = [];
  page.sync.setStreaming(true);
  await page.sync.check();
  assert.equal(ids(page.data), 'a');
  page.sync.setStreaming(false);
  await Promise.all([page.sync.check(), page.sync.check()]);
  assert.equal(ids(page.data), 'a o');
  assert.equal(page.shown, 1);
  await page.sync.check();
  assert.equal(page.shown, 1); // nothing new: nothing drawn again

  // A read answered after a save of the page began is older than its answer.
  await other.change(addRow('o2'));
  const load = s.load;
  let release;
  s.load = () => new Promise((resolve) => { release = resolve; });
  const checked = page.sync.check();
  await new Promise((resolve) => setImmediate(resolve));
  const stale = await load();
  s.load = load;
  await page.change(addRow('p'));
  release(stale);
  await checked;
  assert.equal(ids(page.data), 'a o o2 p');

  // A read (the one made as the stream opens) answered after an event was
  // taken in may have found the data before that event's write.
  s.deliver();
  page.sync.setStreaming(true);
  s.load = () => new Promise((resolve) => { release = resolve; });
  const reading = page.sync.check({ always: true });
  await new Promise((resolve) => setImmediate(resolve));
  const before = await load();
  await other.change(addRow('o3'));
  s.deliver();
  assert.equal(ids(page.data), 'a o o2 o3 p');
  release(before);
  await reading;
  s.load = load;
  assert.equal(ids(page.data), 'a o o2 o3 p');
});

test('a read asked for as the stream opens while an older read is out is made once that one ends', async () => {
  const { s, page, other } = await twoPages({ rows: [{ id: 'a' }] });
  const load = s.load;
  let release;
  s.load = () => new Promise((resolve) => { release = resolve; });
  const older = page.sync.check(); // the timer's read
  await new Promise((resolve) => setImmediate(resolve));
  const before = await load(); // what it found
  s.load = load;
  // Written after that read and before the page listened: no event tells it.
  await other.change(addRow('o'));
  s.pending = [];
  page.sync.setStreaming(true);
  const opened = page.sync.check({ always: true });
  const again = page.sync.check({ always: true }); // asked twice: read once more
  release(before);
  await Promise.all([older, opened, again]);
  assert.equal(ids(page.data), 'a o');
  assert.equal(page.shown, 1);
});
