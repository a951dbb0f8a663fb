import test from 'node:test';
import assert from 'node:assert/strict';
import {
  clockReading, clockButtons, clockText, startClock, endOfWait, stopClock, lapClock, keepRun, resetClock,
  setMinutes, tonesBetween, spaceBar, rowClocks, pressHandOver, handOverTick, startRow, stopRow, rowsTimedOut,
} from '../src/logic/clocks.js';

const T0 = new Date(2026, 4, 2, 14, 0, 0).getTime(); // a fake clock: 2 May 2026, 14:00 local
const sec = (s) => T0 + s * 1000;

function running(part, data = {}) {
  return startClock(part, data, T0).data;
}

test('clock texts', () => {
  const cases = [[0, false, '00:00'], [59999, false, '00:59'], [59001, true, '01:00'], [3599000, false, '59:59'], [3600000, false, '1:00:00'], [-5, true, '00:00']];
  for (const [ms, up, want] of cases) assert.equal(clockText(ms, up), want);
});

test('a countdown warns, then runs out', () => {
  const part = { id: 't', props: { count_down_minutes: 5, warn_minutes_left: 1 } };
  const data = running(part);
  const cases = [
    [0, '05:00', '', null],
    [239, '01:01', '', null],
    [240, '01:00', '1 minute to go.', 'amber'],
    [241.5, '00:59', '1 minute to go.', 'amber'],
    [300, '00:00', 'Time is up.', 'red'],
    [400, '00:00', 'Time is up.', 'red'],
  ];
  for (const [s, text, line, colour] of cases) {
    const r = clockReading(part, data, sec(s));
    assert.deepEqual([r.text, r.line, r.colour], [text, line, colour], `at ${s} s`);
  }
  const two = { id: 't', props: { count_down: true, count_down_minutes: 10, warn_minutes_left: 3 } };
  assert.equal(clockReading(two, running(two), sec(8 * 60)).line, '2 minutes to go.');
  assert.deepEqual(tonesBetween(part, data, sec(239.9), sec(240.1)), [{ hz: 1000, seconds: 0.25 }]);
  assert.deepEqual(tonesBetween(part, data, sec(299.9), sec(300.1)), [{ hz: 880, seconds: 0.2 }]);
  assert.deepEqual(tonesBetween(part, data, sec(100), sec(100.25)), []);
  const none = { id: 'n', props: { count_down: true } };
  assert.equal(clockReading(none, {}, T0).line, 'Type the minutes to count down from. With none it counts up.');
  assert.equal(setMinutes(none, {}, '0').data, null);
  assert.equal(clockReading(none, setMinutes(none, {}, '2').data, T0).text, '02:00');
});

test('rounds of work and rest', () => {
  const part = { id: 'r', props: { rounds: { count: 3, work_seconds: 40, rest_seconds: 20, warn_seconds: 5 } } };
  const start = startClock(part, {}, T0);
  assert.deepEqual(start.tone, { hz: 880, seconds: 0.2 }, 'a tone when the rounds begin');
  const data = start.data;
  const cases = [
    [0, '00:40', 'Round 1 of 3: work'],
    [45, '00:15', 'Round 1 of 3: rest'],
    [60, '00:40', 'Round 2 of 3: work'],
    [159.5, '00:01', 'Round 3 of 3: work'],
    [160, '00:00', 'All rounds done.'],
  ];
  for (const [s, text, line] of cases) {
    const r = clockReading(part, data, sec(s));
    assert.deepEqual([r.text, r.line], [text, line], `at ${s} s`);
  }
  assert.deepEqual(tonesBetween(part, data, sec(39.9), sec(40.1)), [{ hz: 440, seconds: 0.2 }]);
  assert.deepEqual(tonesBetween(part, data, sec(59.9), sec(60.1)), [{ hz: 880, seconds: 0.2 }]);
  assert.deepEqual(tonesBetween(part, data, sec(34.9), sec(35.1)), [{ hz: 1200, seconds: 0.12 }]);
  assert.deepEqual(tonesBetween(part, data, sec(35.1), sec(35.3)), [], 'the warning sounds once a stretch');
  assert.deepEqual(tonesBetween(part, data, sec(159.9), sec(160.1)), [{ hz: 660, seconds: 0.9 }]);
});

test('stages colour the clock and sound as they come', () => {
  const part = { id: 's', props: { stages: [{ at_seconds: 60, word: 'Wrap up', tone: 'warn' }, { at_seconds: 120, word: 'Stop now', tone: 'bad' }] } };
  const data = running(part);
  assert.equal(clockReading(part, data, sec(30)).stage, null);
  const r = clockReading(part, data, sec(61));
  assert.deepEqual([r.stage.word, r.colour], ['Wrap up', '#b45309']);
  assert.deepEqual(tonesBetween(part, data, sec(59.9), sec(60.1)), [{ hz: 880, seconds: 0.2 }]);
  assert.deepEqual(tonesBetween(part, data, sec(119.9), sec(120.1)), [{ hz: 520, seconds: 0.6 }]);
});

test('a wait before the start, buttons and the space bar', () => {
  const part = { id: 'w', props: { ready_seconds: 3, laps: true, log: { list: 'laps', duration: 'secs' } } };
  const waiting = startClock(part, {}, T0);
  assert.equal(waiting.reason, 'Getting ready');
  assert.equal(clockReading(part, waiting.data, sec(1.2)).text, '00:02');
  assert.equal(clockReading(part, waiting.data, sec(1.2)).line, 'Get ready.');
  assert.equal(clockButtons(part, waiting.data, sec(1)).main, 'Cancel');
  assert.equal(endOfWait(part, waiting.data, sec(2.9)), null);
  const started = endOfWait(part, waiting.data, sec(3.1));
  assert.equal(started.data.__timer_w.started, sec(3), 'it starts from the end of the wait');
  assert.deepEqual(clockButtons(part, started.data, sec(5)), { main: 'Stop', lap: true, keep: false, reset: true, fill: false });
  const memo = {};
  assert.equal(spaceBar('down', { running: true, waiting: false }, memo), 'stop');
  assert.equal(spaceBar('up', { running: false, waiting: false }, memo), null);
  assert.equal(spaceBar('down', { running: false, waiting: false, repeat: true }, memo), null);
  assert.equal(spaceBar('up', { running: false, waiting: false }, memo), 'start');
});

test('laps and stops are kept as rows', () => {
  const part = { id: 'k', props: { laps: true, log: { list: 'runs', date: 'day', start: 'from', end: 'to', duration: 'mins', number: 'lap', gap: 'since' } } };
  let data = running(part, { runs: [{ id: 'row-00000', day: '2026-05-02', from: '13:30' }] });
  data = lapClock(part, data, sec(90)).data;
  data = stopClock(part, data, sec(150)).data;
  const [, first, second] = data.runs;
  assert.deepEqual(
    { day: first.day, from: first.from, to: first.to, mins: first.mins, lap: first.lap, since: first.since },
    { day: '2026-05-02', from: '14:00', to: '14:01', mins: 1.5, lap: 1, since: '30:00' },
  );
  assert.deepEqual([second.mins, second.lap, second.since, second.began_at_ms], [1, 2, '01:30', sec(90)]);
  assert.notEqual(first.id, second.id);
  assert.equal(data.__picked_runs, second.id);
  assert.equal(data.__timer_k.started, null);
  assert.equal(data.__timer_k.ran, 0);

  const plain = { id: 'p', props: {} };
  let d = running(plain);
  d = stopClock(plain, d, sec(10)).data;
  assert.equal(d.__timer_p.ran, 10000);
  assert.equal(clockButtons(plain, d, sec(20)).main, 'Go on');
  assert.equal(resetClock(plain, d).data.__timer_p.ran, 0);
  const kept = { id: 'q', props: { log: { list: 'l', duration: 'd', unit: 'clock' } } };
  let e = stopClock({ id: 'q', props: {} }, running(kept), sec(75)).data;
  e = keepRun(kept, e, sec(80)).data;
  assert.equal(e.l[0].d, '01:15');
});

test('a log kept for the picked row needs one', () => {
  const part = { id: 'b', props: { log: { list: 'times', duration: 'secs', unit: 'seconds', by: { from: 'players', from_column: 'name', column: 'who' } } } };
  const data = { players: [{ id: 'p1', name: 'Ann' }] };
  assert.deepEqual(startClock(part, data, T0), { blocked: 'Pick a row first: what is timed is kept for it.' });
  assert.equal(clockReading(part, data, T0).line, 'Pick a row first: what is timed is kept for it.');
  const picked = { ...data, __picked_players: 'p1' };
  assert.equal(clockReading(part, picked, T0).line, 'Timing Ann.');
  const done = stopClock(part, startClock(part, picked, T0).data, sec(42)).data;
  assert.deepEqual([done.times[0].who, done.times[0].secs], ['Ann', 42]);
});

test('players\' clocks hand the turn on', () => {
  const rows = [{ id: 'a', name: 'Ann', mins: '1' }, { id: 'b', name: 'Bob', mins: '1 min' }];
  const part = { id: 'pc', props: { per_row: { list: 'players', minutes_column: 'mins', hand_over: true, add_seconds: 5 } } };
  let data = pressHandOver(part, {}, rows, 'a', T0).data;
  const passed = pressHandOver(part, data, rows, 'a', sec(30));
  assert.equal(passed.reason, 'Passed the turn on');
  data = passed.data;
  assert.equal(data.__timer_pc.rows.a.ran, 25000, '30 s less the 5 s handed back');
  let view = rowClocks(part, data, rows, sec(40));
  assert.deepEqual(view.lines.map((l) => [l.text, l.word]), [['00:35', 'Waiting'], ['00:50', 'Running: press when you have moved']]);
  const out = handOverTick(part, data, rows, sec(89), sec(91));
  assert.deepEqual([out.reason, out.tones], ['A clock ran out', [{ hz: 520, seconds: 0.9 }]]);
  assert.equal(out.data.__timer_pc.rows.b.ran, 60000);
  view = rowClocks(part, out.data, rows, sec(95));
  assert.equal(view.line, 'Bob is out of time.');
  assert.equal(view.lines[1].word, 'Out of time');
  assert.ok(view.lines.every((l) => l.disabled));

  const over = { id: 'ro', props: { per_row: { list: 'agenda', minutes_column: 'mins', hand_over: true, run_over: true } } };
  let d = pressHandOver(over, {}, rows, 'a', T0).data;
  view = rowClocks(over, d, rows, sec(20));
  assert.equal(view.line, `Finishes about 14:02 if the rest take what they are allowed.`);
  assert.deepEqual(handOverTick(over, d, rows, sec(59.9), sec(60.1)).tones, [{ hz: 660, seconds: 0.5 }]);
  view = rowClocks(over, d, rows, sec(70));
  assert.deepEqual([view.lines[0].text, view.lines[0].word], ['+00:10', 'Over its time: press for the next']);
  d = pressHandOver(over, d, rows, 'a', sec(70)).data;
  d = pressHandOver(over, d, rows, 'b', sec(100)).data;
  view = rowClocks(over, d, rows, sec(100));
  assert.deepEqual(view.lines.map((l) => l.word), ['Went over', 'Done']);
});

test('independent timers per row', () => {
  const rows = [{ id: 'x', name: 'Oven', mins: '2' }, { id: 'y', name: 'Tea' }];
  const part = { id: 'it', props: { per_row: { list: 'things', minutes_column: 'mins', minutes_into: 'took' } } };
  const state = { things: rows };
  let data = startRow(part, state, 'x', T0).data;
  data = startRow(part, data, 'y', T0).data;
  const view = rowClocks(part, data, rows, sec(130));
  assert.deepEqual(view.lines.map((l) => [l.text, l.timeUp, l.button]), [['00:00', true, 'Stop'], ['02:10', false, 'Stop']]);
  assert.deepEqual(rowsTimedOut(part, data, rows, sec(119), sec(121)), ['x']);
  data = stopRow(part, data, 'y', sec(90)).data;
  assert.equal(data.things[1].took, 1.5);
  assert.equal(rowClocks(part, {}, [], T0).line, 'No rows yet. Each row of the table gets a timer of its own here.');
});
