import test from 'node:test';
import assert from 'node:assert/strict';
import {
  cleanFrameRow, frameMessage, frameDataMessage, frameAddress, acceptFrameMessage, extensionKind, frameRowId, frameHeight,
} from '../src/logic/frames.js';

const part = { id: 'x1', widget_type: 'ext.habit_rings', title: 'Rings', binding_key: 'habits', props: { settings: { goal: 3 } } };
const parts = [{ id: 'g', widget_type: 'data.grid', binding_key: 'habits', props: { columns: ['name', 'done', 'cost', 'streak', 'photo'], tick_columns: ['done'], money_columns: ['cost'], worked_out: [{ key: 'streak' }], photo_columns: ['photo'] } }];
const data = () => ({ habits: [{ id: 'h1', name: 'Walk' }, { id: 2, name: 'Read' }], __picked_habits: 2 });

test('extension kinds and their frames', () => {
  assert.deepEqual([extensionKind('ext.habit_rings').label, extensionKind('ext.a.b_c').label], ['habit rings', 'a b c']);
  const addresses = [
    ['http://127.0.0.1:4100', 'ext.a b', 'http://127.0.0.1:4100/ext/ext.a%20b'],
    ['http://localhost', 'ext.x', 'http://localhost/ext/ext.x'],
    ['http://192.168.1.5:4100', 'ext.x', null],
    ['https://127.0.0.1:4100', 'ext.x', null],
    ['http://127.0.0.1:4100/', 'ext.x', null],
    ['http://127.0.0.1.evil.test', 'ext.x', null],
  ];
  for (const [url, kind, want] of addresses) assert.equal(frameAddress(url, kind), want, url);
  assert.equal(frameHeight({ frame_height: '300' }), 180);
  const mine = {};
  const other = {};
  assert.ok(acceptFrameMessage({ source: mine, data: { type: 'quorvel:ready' } }, mine));
  assert.ok(!acceptFrameMessage({ source: other, data: { type: 'quorvel:ready' } }, mine), 'another window');
  assert.ok(!acceptFrameMessage({ source: mine, data: 'quorvel:ready' }, mine), 'not an object');
  assert.ok(!acceptFrameMessage({ source: mine, data: { type: 'other' } }, mine));
  assert.ok(!acceptFrameMessage({ source: null, data: { type: 'quorvel:ready' } }, null));
});

test('rows from a frame are cleaned', () => {
  const long = 'é'.repeat(2100);
  const cases = [
    [{ id: 'x', Name: 'A', note: 'ok', n: 3 }, { note: 'ok', n: 3 }],
    [{ a: long }, { a: 'é'.repeat(2000) }],
    [{ a: NaN, b: Infinity, c: null, d: [1], e: { f: 1 }, g: true }, { g: true }],
    [{ ['x'.repeat(41)]: 1, ['y'.repeat(40)]: 2 }, { ['y'.repeat(40)]: 2 }],
    [JSON.parse('{"__proto__": {"polluted": 1}, "ok": 1}'), { ok: 1 }],
    [{ 'a-b': 1, 'a b': 2 }, null],
    [[1, 2], null],
    ['text', null],
    [Object.fromEntries(Array.from({ length: 25 }, (_, i) => [`k${i}`, i])), Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`k${i}`, i]))],
  ];
  for (const [input, want] of cases) assert.deepEqual(cleanFrameRow(input), want, JSON.stringify(input).slice(0, 60));
  assert.equal({}.polluted, undefined);
});

test('what each message from a frame does', () => {
  const d = data();
  const before = structuredClone(d);
  const run = (m) => frameMessage(m, part, d, { now: 1700000000000, random: () => 0.5 });
  assert.deepEqual(run({ type: 'quorvel:ready' }), { send: true });
  assert.deepEqual([run({ type: 'quorvel:height', height: 2000 }), run({ type: 'quorvel:height', height: 10 }), run({ type: 'quorvel:height', height: '200' })],
    [{ height: 800 }, { height: 60 }, null]);
  assert.equal(run({ type: 'quorvel:say', text: 'x'.repeat(400) }).say.length, 300);
  assert.deepEqual(run({ type: 'quorvel:say', text: 5 }), { say: '' });
  const added = run({ type: 'quorvel:add-row', row: { id: 'x', Name: 'A', note: 'ok', n: 3 } });
  assert.equal(added.reason, 'Added row');
  assert.deepEqual(added.data.habits[0], { id: `row-${(1700000000000).toString(36)}500`, note: 'ok', n: 3 });
  assert.equal(run({ type: 'quorvel:add-row', row: { Name: 'A' } }), null);
  const changed = run({ type: 'quorvel:change-row', id: 'h1', changes: { name: 'Run', id: 'zz' } });
  assert.deepEqual([changed.reason, changed.data.habits[0]], ['Changed a row', { id: 'h1', name: 'Run' }]);
  assert.equal(run({ type: 'quorvel:change-row', id: 'nope', changes: { name: 'Run' } }), null);
  assert.equal(run({ type: 'quorvel:change-row', id: { x: 1 }, changes: { name: 'Run' } }), null);
  assert.deepEqual(run({ type: 'quorvel:remove-row', id: '2' }).data.habits.map((r) => r.id), ['h1']);
  assert.equal(run({ type: 'quorvel:pick', id: '2' }), null, 'already picked');
  assert.equal(run({ type: 'quorvel:pick', id: 'h1' }).data.__picked_habits, 'h1');
  const kept = run({ type: 'quorvel:keep', state: { step: 1 } });
  assert.equal(kept.reason, 'A control kept its own state');
  assert.equal(frameMessage({ type: 'quorvel:keep', state: { step: 1 } }, part, kept.data), null, 'the same state twice saves once');
  assert.equal(run({ type: 'quorvel:keep', state: 'x'.repeat(20001) }), null);
  const cyclic = {};
  cyclic.self = cyclic;
  assert.equal(run({ type: 'quorvel:keep', state: cyclic }), null);
  assert.equal(run({ type: 'quorvel:keep', state: () => 1 }), null);
  assert.equal(run({ type: 'quorvel:unknown' }), null);
  assert.deepEqual(d, before, 'the data given is never changed');
});

test('the data message a frame is sent', () => {
  const many = { habits: Array.from({ length: 600 }, (_, i) => ({ id: i, name: `H${i}` })), __ext_x1: { step: 2 } };
  const msg = frameDataMessage(part, many, parts, { accent: '#123' });
  assert.equal(msg.rows.length, 500);
  assert.deepEqual([msg.type, msg.contract, msg.title, msg.picked, msg.kept, msg.settings], ['quorvel:data', 2, 'Rings', '', { step: 2 }, { goal: 3 }]);
  assert.deepEqual(msg.columns, [
    { name: 'name', holds: 'text' }, { name: 'done', holds: 'tick' }, { name: 'cost', holds: 'money' },
    { name: 'streak', holds: 'worked out' }, { name: 'photo', holds: 'photo' },
  ]);
  const fallback = frameDataMessage({ ...part, binding_key: 'missing' }, { items: [{ id: 1, a: 1, __b: 2 }], __picked_items: 1 }, []);
  assert.deepEqual([fallback.columns, fallback.picked, fallback.kept], [[{ name: 'a', holds: 'text' }], '1', null]);
  const ids = new Set();
  const rows = [];
  for (let i = 0; i < 30; i += 1) {
    const id = frameRowId(rows, 1700000000000, () => 0.1);
    rows.push({ id });
    ids.add(id);
  }
  assert.equal(ids.size, 30, 'new ids never repeat');
});
