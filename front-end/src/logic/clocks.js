// The stopwatch part's clock: counting up or down, rounds of work and rest, a
// wait before the start, stages, laps and timed stretches kept as rows, and
// one clock per row (independent timers or clocks that hand the turn on).
//
// Every function takes the time (`now`, milliseconds) from its caller, so a
// fake clock drives it in tests; the drawing calls tick() every 250 ms (200
// while waiting, 500 for per-row timers) and plays the tones it answers.
// State lives in the data under `__timer_<part id>`; nothing given is changed.

import { newRowId, idsOf } from '../core/ids.js';
import { localDate } from '../core/dates.js';
import { readNumber, pickedRow, rowLabel, props as propsOf } from './readers.js';
import { localTime, roundTo, plural } from '../core/values.js';
import { listRows } from './rows.js';

export const STAGE_COLOURS = Object.freeze({ good: '#15803d', warn: '#b45309', bad: '#b91c1c' });

const key = (part) => `__timer_${part.id}`;

export function timerState(data, part) {
  const s = data?.[key(part)];
  const o = s && typeof s === 'object' ? s : {};
  return {
    started: typeof o.started === 'number' ? o.started : null,
    ran: typeof o.ran === 'number' ? o.ran : 0,
    lap: typeof o.lap === 'number' ? o.lap : 0,
    laps: typeof o.laps === 'number' ? o.laps : 0,
    minutes: typeof o.minutes === 'number' ? o.minutes : null,
    stage_minutes: o.stage_minutes && typeof o.stage_minutes === 'object' ? o.stage_minutes : {},
    ready_from: typeof o.ready_from === 'number' ? o.ready_from : null,
    rows: o.rows && typeof o.rows === 'object' ? o.rows : {},
  };
}

function withState(data, part, state) {
  const next = structuredClone(data ?? {});
  next[key(part)] = state;
  return next;
}

export function timeRun(state, now) {
  return state.ran + (state.started !== null ? Math.max(0, now - state.started) : 0);
}

// "MM:SS", or "H:MM:SS" from an hour; `up` rounds part seconds up.
export function clockText(ms, up = false) {
  const total = Math.max(0, up ? Math.ceil(ms / 1000 - 1e-9) : Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const mmss = `${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}`;
  return h > 0 ? `${h}:${mmss}` : mmss;
}

export function countsDown(props) {
  return props.count_down === true || readNumber(props.warn_minutes_left) !== null;
}

// The minutes a countdown runs from: the typed ones, else the part's.
export function countdownMinutes(props, state) {
  if (!countsDown(props)) return null;
  const m = state.minutes ?? readNumber(props.count_down_minutes);
  return m !== null && m > 0 ? m : null;
}

function roundsOf(props) {
  const r = props.rounds;
  if (!r || typeof r !== 'object') return null;
  const count = Math.round(readNumber(r.count) ?? 0);
  const work = readNumber(r.work_seconds) ?? 0;
  if (count < 1 || work <= 0) return null;
  return { count, work: work * 1000, rest: Math.max(0, readNumber(r.rest_seconds) ?? 0) * 1000, warn: Math.max(0, readNumber(r.warn_seconds) ?? 0) * 1000 };
}

// Where a run of rounds is: {round (1-based), resting, left (ms), finished}.
export function roundAt(rounds, run) {
  const cycle = rounds.work + rounds.rest;
  const total = rounds.count * rounds.work + (rounds.count - 1) * rounds.rest;
  if (run >= total) return { round: rounds.count, resting: false, left: 0, finished: true };
  const r = Math.floor(run / cycle);
  const within = run - r * cycle;
  if (within < rounds.work) return { round: r + 1, resting: false, left: rounds.work - within, finished: false };
  return { round: r + 1, resting: true, left: cycle - within, finished: false };
}

export function stagesOf(props, state) {
  const list = Array.isArray(props.stages) ? props.stages : [];
  return list
    .map((s, i) => {
      const typed = readNumber(state.stage_minutes[i]);
      const at = typed !== null ? typed * 60 : readNumber(s?.at_seconds) ?? 0;
      return { index: i, at: at * 1000, word: String(s?.word ?? ''), tone: s?.tone === 'good' || s?.tone === 'bad' ? s.tone : 'warn' };
    });
}

function currentStage(stages, run) {
  let current = null;
  for (const s of stages) if (run >= s.at && (!current || s.at >= current.at)) current = s;
  return current;
}

// What the single clock shows at `now`: {text, line, colour, stage, round,
// finished, timeUp, warning, waiting, running, run}.
export function clockReading(part, data, now, { parts = [] } = {}) {
  const props = propsOf(part);
  const state = timerState(data, part);
  const run = timeRun(state, now);
  const running = state.started !== null;
  const waiting = state.ready_from !== null;
  const out = { running, waiting, run, text: '', line: '', colour: null, stage: null, round: null, finished: false, timeUp: false, warning: false };
  const rounds = roundsOf(props);
  const minutes = countdownMinutes(props, state);
  if (waiting) {
    const ready = (readNumber(props.ready_seconds) ?? 0) * 1000;
    out.text = clockText(Math.max(0, state.ready_from + ready - now), true);
    out.line = 'Get ready.';
    return out;
  }
  if (rounds) {
    const at = roundAt(rounds, run);
    out.round = at;
    out.finished = at.finished;
    out.text = clockText(at.left, true);
    out.line = at.finished ? 'All rounds done.' : `Round ${at.round} of ${rounds.count}: ${at.resting ? 'rest' : 'work'}`;
  } else if (minutes !== null) {
    const left = Math.max(0, minutes * 60000 - run);
    out.text = clockText(left, true);
    const warnMinutes = readNumber(props.warn_minutes_left);
    out.timeUp = left === 0;
    out.warning = !out.timeUp && warnMinutes !== null && left <= warnMinutes * 60000;
    if (out.timeUp) out.line = 'Time is up.';
    else if (out.warning) {
      const m = Math.ceil(left / 60000);
      out.line = `${plural(m, 'minute')} to go.`;
    }
  } else {
    out.text = clockText(run);
    if (countsDown(props)) out.line = 'Type the minutes to count down from. With none it counts up.';
  }
  const stages = stagesOf(props, state);
  if (stages.length) {
    out.stage = currentStage(stages, run);
    if (out.stage) out.colour = STAGE_COLOURS[out.stage.tone];
  } else if (out.timeUp) out.colour = 'red';
  else if (out.warning) out.colour = 'amber';
  if (!out.line) out.line = loggingLine(props, data, parts) || (props.space_bar ? 'Let go of the space bar to start, press it to stop.' : '');
  return out;
}

function logBy(props) {
  const by = props.log && typeof props.log === 'object' ? props.log.by : null;
  return by && typeof by === 'object' && by.from ? by : null;
}

function loggingLine(props, data, parts) {
  const by = logBy(props);
  if (!by) return '';
  const row = pickedRow(data, by.from);
  if (!row) return 'Pick a row first: what is timed is kept for it.';
  const name = by.from_column && row[by.from_column] !== undefined && String(row[by.from_column]).trim() !== ''
    ? String(row[by.from_column]).trim() : 'the picked row';
  return `Timing ${name}.`;
}

// The buttons the clock offers.
export function clockButtons(part, data, now) {
  const props = propsOf(part);
  const state = timerState(data, part);
  const run = timeRun(state, now);
  const running = state.started !== null;
  const main = state.ready_from !== null ? 'Cancel' : running ? 'Stop' : run > 0 ? 'Go on' : 'Start';
  const hasLog = Boolean(props.log && typeof props.log === 'object' && props.log.list);
  return {
    main,
    lap: Boolean(props.laps) && running,
    keep: hasLog && !running && run > 0,
    reset: run > 0 || running,
    fill: Boolean(props.large),
  };
}

// Starting: a wait first when the part has one and nothing has run yet.
// Answers {data, reason, tone} or {blocked: message}.
export function startClock(part, data, now) {
  const props = propsOf(part);
  const state = timerState(data, part);
  const by = logBy(props);
  if (by && !pickedRow(data, by.from)) return { blocked: 'Pick a row first: what is timed is kept for it.' };
  if (state.started !== null) return { data: null };
  const ready = readNumber(props.ready_seconds) ?? 0;
  if (ready > 0 && timeRun(state, now) === 0) {
    return { data: withState(data, part, { ...state, ready_from: now }), reason: 'Getting ready', tone: null };
  }
  const tone = roundsOf(props) && timeRun(state, now) === 0 ? { hz: 880, seconds: 0.2 } : null;
  return { data: withState(data, part, { ...state, started: now, ready_from: null }), reason: 'Started the stopwatch', tone };
}

export function cancelReady(part, data) {
  const state = timerState(data, part);
  return { data: withState(data, part, { ...state, ready_from: null }), reason: 'Stopped getting ready' };
}

// The end of the wait: the clock starts as from the moment the wait ended.
export function endOfWait(part, data, now) {
  const props = propsOf(part);
  const state = timerState(data, part);
  if (state.ready_from === null) return null;
  const end = state.ready_from + (readNumber(props.ready_seconds) ?? 0) * 1000;
  if (now < end) return null;
  return { data: withState(data, part, { ...state, ready_from: null, started: end }), reason: 'Started the stopwatch', tone: { hz: 880, seconds: 0.2 } };
}

function hasLog(props) {
  return Boolean(props.log && typeof props.log === 'object' && typeof props.log.list === 'string' && props.log.list);
}

function durationIn(unit, ms) {
  if (unit === 'seconds') return Math.round(ms / 1000);
  if (unit === 'hours') return roundTo(ms / 3600000, 2);
  if (unit === 'clock') return clockText(ms);
  return roundTo(ms / 60000, 1);
}

function startOf(row, log) {
  if (typeof row?.began_at_ms === 'number') return row.began_at_ms;
  const day = log.date ? row?.[log.date] : null;
  const time = log.start ? row?.[log.start] : null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day ?? ''));
  const t = /^(\d{1,2}):(\d{2})$/.exec(String(time ?? ''));
  if (!m || !t) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(t[1]), Number(t[2])).getTime();
}

// A timed stretch from `from` to `to` (ms) as a row of the log's list; the
// new row is picked.
export function keepStretch(part, data, from, to, { lapNumber = null } = {}) {
  const props = propsOf(part);
  const log = props.log;
  const next = structuredClone(data ?? {});
  if (!Array.isArray(next[log.list])) next[log.list] = [];
  const rows = next[log.list];
  const row = { id: newRowId(idsOf(rows), to) };
  const startDate = new Date(from);
  if (log.date) row[log.date] = localDate(startDate);
  if (log.start) row[log.start] = localTime(startDate);
  if (log.end) row[log.end] = localTime(new Date(to));
  if (log.duration) row[log.duration] = durationIn(log.unit, to - from);
  if (log.number) row[log.number] = lapNumber ?? 1;
  const by = logBy(props);
  let byValue;
  if (by && by.column) {
    const picked = pickedRow(data, by.from);
    byValue = picked && by.from_column ? picked[by.from_column] : undefined;
    if (byValue !== undefined) row[by.column] = byValue;
  }
  if (log.gap) {
    let latest = null;
    for (const r of rows) {
      if (by && by.column && String(r?.[by.column] ?? '') !== String(byValue ?? '')) continue;
      const s = startOf(r, log);
      if (s !== null && s < from && (latest === null || s > latest)) latest = s;
    }
    row[log.gap] = latest === null ? '' : clockText(from - latest);
  }
  row.began_at_ms = from;
  rows.push(row);
  next[`__picked_${log.list}`] = row.id;
  return next;
}

function resetState(state) {
  return { ...state, started: null, ran: 0, lap: 0, laps: 0, ready_from: null };
}

// Stop: with a log the stretch (or, with laps, the part since the last lap)
// is kept as a row and the clock starts afresh; otherwise the run is kept.
export function stopClock(part, data, now) {
  const props = propsOf(part);
  const state = timerState(data, part);
  if (state.started === null) return { data: null };
  const run = timeRun(state, now);
  if (hasLog(props)) {
    const since = props.laps ? state.lap : 0;
    const from = now - (run - since);
    const kept = keepStretch(part, data, from, now, { lapNumber: props.laps ? state.laps + 1 : null });
    return { data: withState(kept, part, resetState(state)), reason: 'Stopped the stopwatch and kept the time' };
  }
  return { data: withState(data, part, { ...state, started: null, ran: run }), reason: 'Stopped the stopwatch' };
}

export function lapClock(part, data, now) {
  const state = timerState(data, part);
  if (state.started === null) return { data: null };
  const run = timeRun(state, now);
  const kept = keepStretch(part, data, now - (run - state.lap), now, { lapNumber: state.laps + 1 });
  return { data: withState(kept, part, { ...state, lap: run, laps: state.laps + 1 }), reason: 'Kept a lap' };
}

export function keepRun(part, data, now) {
  const state = timerState(data, part);
  const run = timeRun(state, now);
  if (run <= 0) return { data: null };
  const kept = keepStretch(part, data, now - run, now, { lapNumber: state.laps + 1 });
  return { data: withState(kept, part, resetState(state)), reason: 'Kept the time' };
}

export function resetClock(part, data) {
  return { data: withState(data, part, resetState(timerState(data, part))), reason: 'Reset the stopwatch' };
}

export function setMinutes(part, data, value) {
  const n = readNumber(value);
  if (n === null || n <= 0) return { data: null };
  return { data: withState(data, part, { ...timerState(data, part), minutes: n }), reason: 'Changed the minutes to count down from' };
}

export function setStageMinute(part, data, index, value) {
  const n = readNumber(value);
  const state = timerState(data, part);
  const stageMinutes = { ...state.stage_minutes };
  if (n === null || n < 0) delete stageMinutes[index];
  else stageMinutes[index] = n;
  return { data: withState(data, part, { ...state, stage_minutes: stageMinutes }), reason: 'Changed when a stage comes' };
}

// The tones due between two checks of a running clock.
export function tonesBetween(part, data, before, now) {
  const props = propsOf(part);
  const state = timerState(data, part);
  if (state.started === null || now <= before) return [];
  const a = timeRun(state, before);
  const b = timeRun(state, now);
  const tones = [];
  const stages = stagesOf(props, state);
  const last = stages.reduce((m, s) => (m === null || s.at > m.at ? s : m), null);
  for (const s of stages) {
    if (s.at > a && s.at <= b) tones.push(s === last ? { hz: 520, seconds: 0.6 } : { hz: 880, seconds: 0.2 });
  }
  const rounds = roundsOf(props);
  if (rounds) {
    const pa = roundAt(rounds, a);
    const pb = roundAt(rounds, b);
    if (pb.finished && !pa.finished) tones.push({ hz: 660, seconds: 0.9 });
    else if (pa.resting !== pb.resting || pa.round !== pb.round) tones.push({ hz: pb.resting ? 440 : 880, seconds: 0.2 });
    if (!pb.finished && rounds.warn > 0 && pb.left <= rounds.warn
      && !(pa.round === pb.round && pa.resting === pb.resting && pa.left <= rounds.warn)) tones.push({ hz: 1200, seconds: 0.12 });
    return tones;
  }
  const minutes = countdownMinutes(props, state);
  if (minutes !== null) {
    const total = minutes * 60000;
    const warn = (readNumber(props.warn_minutes_left) ?? 0) * 60000;
    if (a < total && b >= total) tones.push({ hz: 880, seconds: 0.2 });
    else if (warn > 0 && total - a > warn && total - b <= warn) tones.push({ hz: 1000, seconds: 0.25 });
  }
  return tones;
}

// The space bar: a press stops a running clock, a release starts a stopped
// one, except the release of the press that stopped it. `memo` is kept by
// the drawing per part; key repeats are ignored.
export function spaceBar(kind, { running, waiting, repeat = false }, memo) {
  if (repeat) return null;
  if (kind === 'down') {
    if (running) {
      memo.stoppedByPress = true;
      return 'stop';
    }
    return null;
  }
  if (memo.stoppedByPress) {
    memo.stoppedByPress = false;
    return null;
  }
  return !running && !waiting ? 'start' : null;
}

// ---- One clock per row ----------------------------------------------------

function perRowOf(props) {
  const p = props.per_row;
  return p && typeof p === 'object' && typeof p.list === 'string' ? p : null;
}

// A row's allowance in ms: its minutes column (other characters than digits
// and "." dropped) when above 0, else the part's countdown minutes; null
// when neither.
export function rowAllowance(part, data, row) {
  const props = propsOf(part);
  const per = perRowOf(props) ?? {};
  if (per.minutes_column) {
    const text = String(row?.[per.minutes_column] ?? '').replace(/[^\d.]/g, '');
    const m = text === '' ? null : Number(text);
    if (m !== null && Number.isFinite(m) && m > 0) return m * 60000;
  }
  const fallback = readNumber(props.count_down_minutes);
  const typed = timerState(data, part).minutes;
  const m = typed ?? fallback;
  return m !== null && m > 0 ? m * 60000 : null;
}

function rowClock(state, id) {
  const c = state.rows[String(id)];
  return { started: typeof c?.started === 'number' ? c.started : null, ran: typeof c?.ran === 'number' ? c.ran : 0 };
}

function setRowClocks(data, part, rows) {
  const state = timerState(data, part);
  return withState(data, part, { ...state, rows });
}

export function handsOver(part, rows) {
  const per = perRowOf(propsOf(part));
  return Boolean(per && per.hand_over) && rows.length >= 2;
}

// The per-row clocks at `now`. `rows` is the part's view of the list.
export function rowClocks(part, data, rows, now, { parts = [] } = {}) {
  const props = propsOf(part);
  const per = perRowOf(props) ?? {};
  const state = timerState(data, part);
  const handing = handsOver(part, rows);
  const runOver = Boolean(per.run_over);
  const lines = rows.map((row) => {
    const c = rowClock(state, row.id);
    const run = timeRun(c, now);
    const allowance = rowAllowance(part, data, row);
    const left = allowance === null ? null : allowance - run;
    return {
      id: row.id, label: rowLabel(row, per.list, parts), running: c.started !== null, run, allowance, left,
      over: left !== null && left < 0, outOfTime: left !== null && left <= 0,
    };
  });
  const runningLine = lines.find((l) => l.running) ?? null;
  if (!handing) {
    for (const l of lines) {
      l.text = l.allowance !== null ? clockText(Math.max(0, l.left), true) : clockText(l.run);
      l.timeUp = l.allowance !== null && l.left <= 0;
      l.button = l.running ? 'Stop' : l.run > 0 ? 'Go on' : 'Start';
      l.reset = l.run > 0 || l.running;
    }
    return { handing: false, lines, line: rows.length ? '' : 'No rows yet. Each row of the table gets a timer of its own here.' };
  }
  const stopped = !runOver ? lines.find((l) => !l.running && l.allowance !== null && l.left <= 0 && l.run > 0) : null;
  for (const l of lines) {
    if (runOver && l.over) l.text = `+${clockText(-l.left)}`;
    else l.text = l.allowance !== null ? clockText(Math.max(0, l.left), true) : clockText(l.run);
    if (!runOver && l.allowance !== null && l.left <= 0 && l.run > 0) l.word = 'Out of time';
    else if (l.running && runOver && l.over) l.word = 'Over its time: press for the next';
    else if (l.running) l.word = runOver ? 'Running: press for the next' : 'Running: press when you have moved';
    else if (runOver && l.over) l.word = 'Went over';
    else if (runOver && l.run > 0) l.word = 'Done';
    else if (runningLine) l.word = 'Waiting';
    else l.word = 'Press to start this clock';
    l.disabled = Boolean(stopped);
  }
  let line = stopped ? `${stopped.label} is out of time.` : '';
  if (!stopped && runOver) {
    const from = runningLine ? lines.indexOf(runningLine) : -1;
    const pending = runningLine ? lines.slice(from) : lines.filter((l) => l.run === 0);
    const rest = pending.reduce((sum, l) => sum + (l.allowance === null ? 0 : Math.max(0, l.left)), 0);
    if (rest > 0 || runningLine) line = `Finishes about ${localTime(new Date(now + rest))} if the rest take what they are allowed.`;
  }
  return { handing: true, lines, line };
}

export function startRow(part, data, rowId, now) {
  const state = timerState(data, part);
  const c = rowClock(state, rowId);
  if (c.started !== null) return { data: null };
  return { data: setRowClocks(data, part, { ...state.rows, [rowId]: { started: now, ran: c.ran } }), reason: 'Started a timer' };
}

export function stopRow(part, data, rowId, now) {
  const props = propsOf(part);
  const per = perRowOf(props) ?? {};
  const state = timerState(data, part);
  const c = rowClock(state, rowId);
  if (c.started === null) return { data: null };
  const run = timeRun(c, now);
  let next = setRowClocks(data, part, { ...state.rows, [rowId]: { started: null, ran: run } });
  if (per.minutes_into) {
    const row = listRows(next, per.list).find((r) => String(r?.id) === String(rowId));
    if (row) row[per.minutes_into] = roundTo(run / 60000, 1);
  }
  return { data: next, reason: 'Stopped a timer' };
}

export function resetRow(part, data, rowId) {
  const state = timerState(data, part);
  const rows = { ...state.rows };
  delete rows[rowId];
  return { data: setRowClocks(data, part, rows), reason: 'Reset a timer' };
}

export function resetAllRows(part, data) {
  return { data: setRowClocks(data, part, {}), reason: 'Reset every timer' };
}

// Pressing a clock that hands over: starts it when none runs; the running one
// stops (less `add_seconds`) and the next row's starts; with `run_over` the
// last row finishes.
export function pressHandOver(part, data, rows, rowId, now) {
  const per = perRowOf(propsOf(part)) ?? {};
  const state = timerState(data, part);
  const running = rows.find((r) => rowClock(state, r.id).started !== null);
  if (!running) {
    if (rowClocks(part, data, rows, now).lines.some((l) => l.disabled)) return { data: null };
    const c = rowClock(state, rowId);
    return { data: setRowClocks(data, part, { ...state.rows, [rowId]: { started: now, ran: c.ran } }), reason: 'Started a clock' };
  }
  if (String(running.id) !== String(rowId)) return { data: null };
  const c = rowClock(state, running.id);
  const credit = Math.max(0, readNumber(per.add_seconds) ?? 0) * 1000;
  const run = Math.max(0, timeRun(c, now) - credit);
  const clocks = { ...state.rows, [running.id]: { started: null, ran: run } };
  const at = rows.indexOf(running);
  if (per.run_over && at === rows.length - 1) return { data: setRowClocks(data, part, clocks), reason: 'Finished the last one' };
  const next = rows[(at + 1) % rows.length];
  clocks[next.id] = { started: now, ran: rowClock(state, next.id).ran };
  return { data: setRowClocks(data, part, clocks), reason: 'Passed the turn on' };
}

export function pauseClocks(part, data, now) {
  const state = timerState(data, part);
  const rows = {};
  for (const [id, c] of Object.entries(state.rows)) rows[id] = { started: null, ran: timeRun(rowClock(state, id), now) };
  return { data: setRowClocks(data, part, rows), reason: 'Paused the clocks' };
}

export function resetClocks(part, data) {
  return { data: setRowClocks(data, part, {}), reason: 'Reset the clocks' };
}

// A check of clocks that hand over: without `run_over` a clock whose time
// runs out stops at its allowance (520 Hz); with it, the first moment over
// sounds 660 Hz. `before` is the time of the previous check.
export function handOverTick(part, data, rows, before, now) {
  const per = perRowOf(propsOf(part)) ?? {};
  const state = timerState(data, part);
  const running = rows.find((r) => rowClock(state, r.id).started !== null);
  if (!running) return { data: null, tones: [] };
  const c = rowClock(state, running.id);
  const allowance = rowAllowance(part, data, running);
  if (allowance === null) return { data: null, tones: [] };
  const runBefore = timeRun(c, before);
  const runNow = timeRun(c, now);
  if (!per.run_over) {
    if (runNow < allowance) return { data: null, tones: [] };
    const clocks = { ...state.rows, [running.id]: { started: null, ran: allowance } };
    return { data: setRowClocks(data, part, clocks), reason: 'A clock ran out', tones: [{ hz: 520, seconds: 0.9 }] };
  }
  return { data: null, tones: runBefore <= allowance && runNow > allowance ? [{ hz: 660, seconds: 0.5 }] : [] };
}

// Independent per-row timers whose time ran out since the last check: each
// sounds 880 Hz once while shown.
export function rowsTimedOut(part, data, rows, before, now) {
  const state = timerState(data, part);
  return rows.filter((row) => {
    const c = rowClock(state, row.id);
    const allowance = rowAllowance(part, data, row);
    return c.started !== null && allowance !== null && timeRun(c, before) < allowance && timeRun(c, now) >= allowance;
  }).map((r) => r.id);
}
