import test from 'node:test';
import assert from 'node:assert/strict';
import {
  settleUp, wheelSlices, spinWheel, wheelStopped, stepsView, stepOn, keepStepsRun, runState,
  cardView, turnCard, checkAnswer, markCard, normaliseAnswer,
} from '../src/logic/people.js';

const settle = { id: 's', props: { payer_column: 'who', amount_column: 'amount' } };

test('who owes whom, in whole cents', () => {
  const rows = [
    { id: 1, who: 'A', amount: 10 },
    { id: 2, who: 'b', amount: '$0' },
    { id: 3, who: '', amount: 5 },
  ];
  const people = { id: 's', props: { ...settle.props, people_list: 'crew', people_column: 'name' } };
  const r = settleUp(people, rows, { crew: [{ name: 'A' }, { name: 'B' }, { name: 'C' }] });
  assert.equal(r.head, '$10.00 in all, shared evenly among 3.');
  assert.deepEqual(r.people.map((p) => [p.name, p.paid, p.share, p.comes]), [
    ['A', '$10.00', '$3.34', 'is owed $6.66'], ['B', '$0.00', '$3.33', 'owes $3.33'], ['C', '$0.00', '$3.33', 'owes $3.33'],
  ]);
  assert.deepEqual(r.payments.map((p) => p.text), ['B pays A $3.33', 'C pays A $3.33']);
  assert.equal(r.leftOut, '1 cost has nobody down as having paid, and is left out.');

  const among = { id: 's', props: { ...settle.props, among_column: 'for' } };
  const r2 = settleUp(among, [
    { who: 'Ann', amount: 30, for: 'Ann, Bob and Cy' },
    { who: 'Bob', amount: 7, for: 'Cy' },
    { who: 'cy', amount: 1.01, for: '' },
  ]);
  assert.equal(r2.head, '$38.01 in all, shared among the people each cost names, or everyone when it names nobody.');
  const cents = Object.fromEntries(r2.people.map((p) => [p.name, p.cents]));
  assert.deepEqual(cents, { Ann: 30 * 100 - 1000 - 34, Bob: 700 - 1000 - 34, Cy: 101 - 1000 - 700 - 33 });
  assert.equal(r2.people.reduce((s, p) => s + p.cents, 0), 0, 'balances add up to nothing');
  assert.deepEqual(r2.payments.map((p) => p.text), ['Cy pays Ann $16.32', 'Bob pays Ann $3.34']);
  assert.equal(settleUp(settle, []).empty, 'Nothing to share out yet. Add what was paid, with who paid it.');
  assert.equal(settleUp({ props: {} }, rows).empty, 'This needs a list that says who paid and how much. Describe it and build again.');
  assert.equal(settleUp(settle, [{ who: 'A', amount: 5 }, { who: '', amount: 1 }, { who: ' ', amount: 2 }]).leftOut,
    '2 costs have nobody down as having paid, and are left out.');
  assert.equal(settleUp(settle, [{ who: 'A', amount: 5 }]).square, 'Everyone is square.');
});

test('the wheel: slices, colours and a spin', () => {
  const part = { id: 'wh', props: { weight_column: 'w', marks: 'won', half_last: true, unless_ticked: 'away' } };
  const rows = [{ id: 'a', name: 'Ann', w: 3 }, { id: 'b', name: 'Bob' }, { id: 'c', name: 'Cy', away: 'yes' }, { id: 'd', name: '' }, { id: 'e', name: 'Eve', w: 0 }];
  let { slices } = wheelSlices(part, rows);
  assert.deepEqual(slices.map((s) => [s.id, s.start, s.end]), [['a', 0, 270], ['b', 270, 360]]);
  ({ slices } = wheelSlices(part, rows, { __wheel_wh: { angle: 10, id: 'a' } }));
  assert.deepEqual(slices.map((s) => [s.start, s.end]), [[0, 216], [216, 360]], 'the last winner gets half a slice');
  const eight = Array.from({ length: 8 }, (_, i) => ({ id: i, name: i === 0 ? 'A very long name for a slice' : `P${i}` }));
  const many = wheelSlices({ id: 'x', props: {} }, eight).slices;
  assert.equal(many[0].shown, 'A very long nam\u2026');
  assert.equal(many[7].colour, '#CC79A7', 'the last slice never repeats the first colour next to it');
  assert.match(wheelSlices(part, rows.slice(1)).empty, /^The wheel needs at least two rows/);

  ({ slices } = wheelSlices(part, rows));
  const spin = spinWheel(slices, 100, (() => { const v = [0.9, 0.5]; let i = 0; return () => v[i++]; })());
  assert.equal(spin.winner.id, 'b');
  const landed = ((spin.to % 360) + 360) % 360;
  const under = (((360 - landed) % 360) + 360) % 360;
  assert.ok(spin.to - 100 >= 1800 && spin.to - 100 < 2160);
  assert.ok(Math.abs(under - (270 + 0.5 * 90)) < 1e-9, 'the pointer lands in the middle of the winning slice');
  const stopped = wheelStopped(part, { people: rows, __wheel_wh: { angle: 0, id: 'a' } }, 'people', spin.winner, spin.to);
  assert.equal(stopped.reason, 'The wheel stopped on Bob');
  assert.deepEqual(stopped.data.__wheel_wh, { angle: landed, id: 'b', halved: 'a' });
  assert.equal(stopped.data.people[1].won, true);
  assert.equal(stopped.data.__picked_people, 'b');
});

test('steps one at a time, afresh each day', () => {
  const part = { id: 'st', binding_key: 'steps', props: { fresh_daily: true, log: { list: 'runs', date: 'day', who: 'who', skipped: 'missed' } } };
  const parts = [{ id: 'g', widget_type: 'data.grid', binding_key: 'steps', title: 'Morning', props: { columns: ['step', 'note', 'ok'], tick_columns: ['ok'] } }];
  const rows = [{ id: 1, step: 'Wake', note: 'Early', ok: true }, { id: 2, step: 'Stretch', note: '' }, { id: 3, step: 'Run' }];
  const day1 = new Date(2026, 0, 5, 8);
  let view = stepsView(part, rows, {}, parts, 'steps', day1);
  assert.deepEqual([view.heading, view.label, view.columns.map((c) => c.column), view.buttons.back, view.buttons.again], ['Step 1 of 3', 'Wake', ['note'], false, false]);
  let data = stepOn(part, {}, rows, 'done', parts, 'steps', day1).data;
  const skipped = stepOn(part, data, rows, 'skip', parts, 'steps', day1);
  assert.equal(skipped.reason, 'Skipped the step Stretch');
  data = stepOn(part, skipped.data, rows, 'done', parts, 'steps', day1).data;
  view = stepsView(part, rows, data, parts, 'steps', day1);
  assert.deepEqual(view.lines, ['All 3 steps passed.', 'Finished.', 'Skipped: Stretch.']);
  assert.equal(view.keepButton, 'Keep this run and start again');
  const kept = keepStepsRun(part, data, rows, { who: ' Sam ' }, parts, 'steps', day1).data;
  assert.deepEqual({ ...kept.runs[0], id: undefined }, { id: undefined, day: '2026-01-05', who: 'Sam', missed: 'Stretch' });
  assert.equal(kept.__run_st.at, 0);
  assert.equal(runState(part, data, new Date(2026, 0, 6, 7)).at, 0, 'the next day starts at step 1');
  assert.equal(stepsView(part, [], {}, parts, 'steps', day1).empty, 'No steps yet. Add them to Morning, one row for each step, in the order they are done.');
});

test('cards: turning, checking and marking', async () => {
  const parts = [{ id: 'g', widget_type: 'data.grid', binding_key: 'words', props: { columns: ['word', 'meaning'], tick_columns: ['known'] } }];
  const part = { id: 'c', binding_key: 'words', props: { show: ['word'], reveal: ['meaning', 'example'], reveal_in_turn: true } };
  const data = { words: [{ id: 'w1', word: 'café', meaning: 'coffee place', example: 'We met at the café.' }, { id: 'w2', word: 'pain' }], __picked_words: 'w1' };
  let view = cardView(part, data, parts, 'words');
  assert.equal(view.turnButton, 'Show the meaning');
  let next = turnCard(part, data, 'words').data;
  view = cardView(part, next, parts, 'words');
  assert.deepEqual([view.back.map((b) => b.column), view.turnButton], [['meaning'], 'Show the example']);
  next = turnCard(part, next, 'words').data;
  assert.equal(cardView(part, next, parts, 'words').allShown, true);

  const lines = { id: 'c', binding_key: 'words', props: { reveal: ['steps'], line_by_line: true } };
  const recipe = { words: [{ id: 'r', name: 'Pancakes', steps: '1. Mix 2. Rest 3. Fry' }], __picked_words: 'r', __shown_words: { id: 'r', n: 2 } };
  view = cardView(lines, recipe, parts, 'words');
  assert.deepEqual(view.back[0].lines, ['Mix', 'Rest']);
  assert.equal(view.back[0].count, '2 of 3');
  assert.equal(view.turnButton, 'Show the next line');

  assert.equal(normaliseAnswer('  Café!! au-lait '), 'cafe au lait');
  const quiz = { id: 'q', binding_key: 'words', props: { reveal: ['meaning'], check: { column: 'word', right: 'known', wrong: 'misses' } } };
  const right = checkAnswer(quiz, data, 'CAFE', parts, 'words');
  assert.equal(right.reason, 'Checked an answer: right');
  assert.equal(right.data.words[0].known, true);
  assert.equal(cardView(quiz, right.data, parts, 'words').verdict, 'Right.');
  const wrong = checkAnswer(quiz, data, 'tea', parts, 'words');
  assert.equal(wrong.data.words[0].misses, 1);
  assert.equal(cardView(quiz, wrong.data, parts, 'words').verdict, 'Not quite. You typed: tea');
  assert.equal(checkAnswer(quiz, data, '  ', parts, 'words').data.__checked_words.ok, false);

  const marking = { id: 'm', binding_key: 'words', props: { reveal: ['meaning'], mark: { right: 'known', wrong: 'missed', again_after: 2 } } };
  const missed = await markCard(marking, { ...data, __shown_words: { id: 'w1', n: 1 } }, false, parts, 'words');
  assert.equal(missed.reason, 'Marked a card as missed');
  // Due again after two picks: the pick of the next card is the first.
  assert.deepEqual(missed.data.__again_words, [{ id: 'w1', in: 1 }]);
  assert.equal(missed.data.__picked_words, 'w2');
  assert.equal(missed.data.words[0].missed, 1);
  assert.equal(cardView(part, { words: [] }, parts, 'words').empty, 'Nothing is picked yet. Press a button that picks a row, or pick one in the table.');
});
