// Planning and people parts: who owes whom, the wheel to spin, steps one at a
// time and cards (flash cards, drawn names). Each takes the part, the tool's
// data, the part's view of its list (`rows`) and the tool's parts, and answers
// what to show, or a new data object with a reason.

import { localDate } from '../core/dates.js';
import { newRowId, idsOf } from '../core/ids.js';
import { splitNames } from './button-draws.js';
import { runActions, usableActions } from './buttons.js';
import { readNumber, isTicked, formatMoney, tableFor, rowLabel, props as propsOf } from './readers.js';
import { blanks, capitalise, joinAnd, localTime } from '../core/values.js';
import { tableColumns, columnsOfKind, sameId, pickedKey, listRows } from './rows.js';

const tableTitle = (parts, list) => tableFor(list, parts)?.title || 'the table';

function isBlank(v) {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

// ---- Who owes whom, in whole cents ------------------------------------------

export function settleUp(part, rows, data = {}) {
  const props = propsOf(part);
  const { payer_column: payerCol, amount_column: amountCol, among_column: amongCol } = props;
  if (!payerCol || !amountCol) return { empty: 'This needs a list that says who paid and how much. Describe it and build again.' };
  const people = [];
  const index = new Map();
  const known = (name) => {
    const key = name.trim().toLowerCase();
    if (!key) return null;
    if (!index.has(key)) {
      index.set(key, people.length);
      people.push({ name: name.trim(), paid: 0, share: 0 });
    }
    return index.get(key);
  };
  if (props.people_list && props.people_column) {
    for (const r of listRows(data, props.people_list)) for (const n of splitNames(r?.[props.people_column])) known(n);
  }
  for (const r of rows) {
    const payer = splitNames(r?.[payerCol])[0];
    if (payer) known(payer);
    if (amongCol) for (const n of splitNames(r?.[amongCol])) known(n);
  }
  if (!people.length) return { empty: 'Nothing to share out yet. Add what was paid, with who paid it.' };
  let total = 0;
  let leftOut = 0;
  for (const r of rows) {
    const amount = readNumber(r?.[amountCol]);
    const c = amount === null ? 0 : Math.round(amount * 100);
    if (c === 0) continue;
    const payer = splitNames(r?.[payerCol])[0];
    if (!payer) {
      leftOut += 1;
      continue;
    }
    total += c;
    people[index.get(payer.toLowerCase())].paid += c;
    const named = amongCol ? splitNames(r?.[amongCol]).map((n) => index.get(n.toLowerCase())) : [];
    const sharers = named.length ? [...new Set(named)] : people.map((_, i) => i);
    const each = Math.trunc(c / sharers.length);
    let rest = c - each * sharers.length;
    for (const i of sharers) {
      people[i].share += each;
      if (rest !== 0) {
        people[i].share += Math.sign(rest);
        rest -= Math.sign(rest);
      }
    }
  }
  for (const p of people) p.balance = p.paid - p.share;
  const bySize = (list) => list.sort((a, b) => Math.abs(b.left) - Math.abs(a.left));
  const debtors = bySize(people.filter((p) => p.balance < 0).map((p) => ({ p, left: -p.balance })));
  const creditors = bySize(people.filter((p) => p.balance > 0).map((p) => ({ p, left: p.balance })));
  const payments = [];
  let d = 0;
  let c = 0;
  while (d < debtors.length && c < creditors.length) {
    const amount = Math.min(debtors[d].left, creditors[c].left);
    payments.push({ from: debtors[d].p.name, to: creditors[c].p.name, cents: amount, text: `${debtors[d].p.name} pays ${creditors[c].p.name} ${formatMoney(amount / 100)}` });
    debtors[d].left -= amount;
    creditors[c].left -= amount;
    if (debtors[d].left === 0) d += 1;
    if (creditors[c].left === 0) c += 1;
  }
  const head = `${formatMoney(total / 100)} in all, shared ${amongCol ? 'among the people each cost names, or everyone when it names nobody' : `evenly among ${people.length}`}.`;
  return {
    empty: null,
    head,
    payments,
    square: payments.length ? null : 'Everyone is square.',
    people: people.map((p) => ({
      name: p.name, paid: formatMoney(p.paid / 100), share: formatMoney(p.share / 100), cents: p.balance,
      comes: p.balance === 0 ? 'square' : p.balance > 0 ? `is owed ${formatMoney(p.balance / 100)}` : `owes ${formatMoney(-p.balance / 100)}`,
    })),
    leftOut: leftOut === 0 ? null : leftOut === 1
      ? '1 cost has nobody down as having paid, and is left out.'
      : `${leftOut} costs have nobody down as having paid, and are left out.`,
  };
}

// ---- The wheel ----------------------------------------------------------------

export const WHEEL_COLOURS = [
  ['#0072B2', 'white'], ['#E69F00', 'dark'], ['#009E73', 'white'], ['#CC79A7', 'dark'],
  ['#D55E00', 'white'], ['#56B4E9', 'dark'], ['#F0E442', 'dark'],
];

export function wheelState(data, part) {
  const s = data?.[`__wheel_${part.id}`];
  return { angle: typeof s?.angle === 'number' ? s.angle : 0, id: s?.id ?? '', halved: s?.halved ?? '' };
}

// The slices: {id, label, shown, weight, start, end (degrees), colour, text}.
export function wheelSlices(part, rows, data = {}, parts = [], list = part?.binding_key) {
  const props = propsOf(part);
  const state = wheelState(data, part);
  const unless = Array.isArray(props.unless_ticked) ? props.unless_ticked : props.unless_ticked ? [props.unless_ticked] : [];
  const entries = [];
  for (const r of rows) {
    if (!r || unless.some((c) => isTicked(r[c]))) continue;
    const label = rowLabel(r, list, parts);
    if (!label) continue;
    let weight = props.weight_column ? readNumber(r[props.weight_column]) ?? 1 : 1;
    if (weight <= 0) continue;
    if (props.half_last && state.id !== '' && sameId(r.id, state.id)) weight *= 0.5;
    const chars = Array.from(label);
    entries.push({ id: r.id, label, shown: chars.length > 16 ? `${chars.slice(0, 15).join('')}\u2026` : label, weight });
  }
  if (entries.length < 2) {
    return { empty: 'The wheel needs at least two rows with a name. Add them to the table and they appear here as slices.', slices: entries };
  }
  const sum = entries.reduce((s, e) => s + e.weight, 0);
  let at = 0;
  entries.forEach((e, i) => {
    e.start = at;
    at += (e.weight / sum) * 360;
    e.end = i === entries.length - 1 ? 360 : at;
    let colour = WHEEL_COLOURS[i % WHEEL_COLOURS.length];
    if (i === entries.length - 1 && i % WHEEL_COLOURS.length === 0) colour = WHEEL_COLOURS[3];
    [e.colour, e.text] = colour;
  });
  return { empty: null, slices: entries };
}

export const SPIN = Object.freeze({ ms: 4200, fallbackMs: 4700, easing: 'cubic-bezier(0.12, 0.62, 0.08, 1)', turns: 5 });

// A spin: the winner (chances in proportion to the slices) and the angle the
// wheel turns to so that the pointer at the top lands 15%-85% across it.
export function spinWheel(slices, fromAngle, random = Math.random) {
  const r = random() * 360;
  const winner = slices.find((s) => r >= s.start && r < s.end) ?? slices[slices.length - 1];
  const point = winner.start + (0.15 + 0.7 * random()) * (winner.end - winner.start);
  const bring = (((-point - fromAngle) % 360) + 360) % 360;
  const to = fromAngle + SPIN.turns * 360 + bring;
  return { winner, to };
}

// After the spin: the winner is marked and picked and the wheel remembers
// where it stopped.
export function wheelStopped(part, data, list, winner, to) {
  const props = propsOf(part);
  const state = wheelState(data, part);
  const next = structuredClone(data ?? {});
  const row = listRows(next, list).find((r) => sameId(r?.id, winner.id));
  if (row && props.marks) row[props.marks] = true;
  next[`__wheel_${part.id}`] = { angle: ((to % 360) + 360) % 360, id: winner.id, halved: props.half_last ? state.id : '' };
  next[pickedKey(list)] = winner.id;
  return { data: next, reason: `The wheel stopped on ${winner.label}` };
}

// ---- Steps, one at a time -------------------------------------------------------

export function runState(part, data, now = new Date()) {
  const props = propsOf(part);
  const s = data?.[`__run_${part.id}`];
  const today = localDate(now);
  const fresh = { at: 0, done: [], skipped: [], day: today };
  if (!s || typeof s !== 'object') return fresh;
  if (props.fresh_daily && s.day !== today) return fresh;
  return {
    at: Math.max(0, Math.round(Number(s.at) || 0)),
    done: Array.isArray(s.done) ? s.done.map(String) : [],
    skipped: Array.isArray(s.skipped) ? s.skipped.map(String) : [],
    day: typeof s.day === 'string' ? s.day : today,
  };
}

function shownColumns(props, fallback) {
  if (Array.isArray(props.show) && props.show.length) return props.show.filter((c) => typeof c === 'string');
  return fallback;
}

export function stepsView(part, rows, data = {}, parts = [], list = part?.binding_key, now = new Date()) {
  const props = propsOf(part);
  if (!rows.length) return { empty: `No steps yet. Add them to ${tableTitle(parts, list)}, one row for each step, in the order they are done.` };
  const state = runState(part, data, now);
  const table = tableFor(list, parts);
  const ticks = new Set(columnsOfKind(table, 'tick_columns'));
  const photos = new Set([...columnsOfKind(table, 'photo_columns'), ...(Array.isArray(props.photo_columns) ? props.photo_columns : [])]);
  const label = (r) => rowLabel(r, list, parts);
  const n = rows.length;
  const started = state.at > 0 || state.done.length > 0 || state.skipped.length > 0;
  if (state.at >= n) {
    const skipped = rows.filter((r) => state.skipped.includes(String(r.id))).map(label);
    const log = props.log && typeof props.log === 'object' ? props.log : null;
    return {
      empty: null,
      finished: true,
      lines: [`All ${n} steps passed.`, 'Finished.', ...(skipped.length ? [`Skipped: ${skipped.join(', ')}.`] : [])],
      fields: { who: Boolean(log?.who), note: Boolean(log?.note) },
      keepButton: log?.list ? 'Keep this run and start again' : 'Start again',
    };
  }
  const row = rows[state.at];
  const cols = shownColumns(props, tableColumns(table).slice(1))
    .filter((c) => !ticks.has(c) && !isBlank(row[c]))
    .map((c) => ({ column: c, name: blanks(c), value: row[c], picture: photos.has(c) }));
  return {
    empty: null,
    finished: false,
    heading: `Step ${state.at + 1} of ${n}`,
    share: state.done.length / n,
    label: label(row),
    columns: cols,
    buttons: { done: state.at === n - 1 ? 'Done' : 'Done, next', skip: 'Skip', back: state.at > 0, again: started },
  };
}

function withRun(part, data, state) {
  const next = structuredClone(data ?? {});
  next[`__run_${part.id}`] = state;
  return next;
}

// Done or Skip: the step is recorded (moving between done and skipped when
// pressed again) and the run moves on.
export function stepOn(part, data, rows, how, parts = [], list = part?.binding_key, now = new Date()) {
  const state = runState(part, data, now);
  const row = rows[state.at];
  if (!row) return { data: null };
  const id = String(row.id);
  const done = state.done.filter((x) => x !== id);
  const skipped = state.skipped.filter((x) => x !== id);
  (how === 'skip' ? skipped : done).push(id);
  const label = rowLabel(row, list, parts);
  return {
    data: withRun(part, data, { ...state, at: state.at + 1, done, skipped, day: localDate(now) }),
    reason: how === 'skip' ? `Skipped the step ${label}` : `Did the step ${label}`,
  };
}

export function stepBack(part, data, now = new Date()) {
  const state = runState(part, data, now);
  if (state.at === 0) return { data: null };
  return { data: withRun(part, data, { ...state, at: state.at - 1, day: localDate(now) }), reason: 'Went back a step' };
}

export function stepsAgain(part, data, now = new Date()) {
  return { data: withRun(part, data, { at: 0, done: [], skipped: [], day: localDate(now) }), reason: 'Started the steps again' };
}

// Keeping a finished run as a row of the log, then starting again.
export function keepStepsRun(part, data, rows, { who = '', note = '' } = {}, parts = [], list = part?.binding_key, now = new Date()) {
  const props = propsOf(part);
  const log = props.log && typeof props.log === 'object' ? props.log : null;
  if (!log?.list) return stepsAgain(part, data, now);
  const state = runState(part, data, now);
  const next = withRun(part, data, { at: 0, done: [], skipped: [], day: localDate(now) });
  if (!Array.isArray(next[log.list])) next[log.list] = [];
  const row = { id: newRowId(idsOf(next[log.list]), now.getTime()) };
  if (log.date) row[log.date] = localDate(now);
  if (log.time) row[log.time] = localTime(now);
  if (log.who) row[log.who] = String(who).trim();
  if (log.note) row[log.note] = String(note).trim();
  if (log.skipped) {
    row[log.skipped] = rows.filter((r) => state.skipped.includes(String(r.id))).map((r) => rowLabel(r, list, parts)).join(', ');
  }
  next[log.list].push(row);
  return { data: next, reason: 'Kept the run and started again' };
}

// ---- Cards ----------------------------------------------------------------------

function cardLines(text) {
  const t = String(text ?? '').trim();
  let lines = t.split(/\r?\n/).map((s) => s.trim()).filter(Boolean);
  if (lines.length > 1) return lines;
  lines = t.split(/(?=\b\d+[.)]\s)/).map((s) => s.trim()).filter(Boolean);
  if (lines.length > 1) return lines.map((s) => s.replace(/^\d+[.)]\s*/, ''));
  lines = t.split(';').map((s) => s.trim()).filter(Boolean);
  return lines.length > 1 ? lines : t ? [t] : [];
}

// An answer as compared: no accents, lower case, other characters as one blank.
export function normaliseAnswer(text) {
  return String(text ?? '').normalize('NFD').replace(/\p{M}/gu, '').toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
}

export function cardView(part, data, parts = [], list = part?.binding_key) {
  const props = propsOf(part);
  const picked = listRows(data, list).find((r) => sameId(r?.id, data?.[pickedKey(list)]));
  if (!picked) return { empty: 'Nothing is picked yet. Press a button that picks a row, or pick one in the table.' };
  const table = tableFor(list, parts);
  const photos = new Set([...columnsOfKind(table, 'photo_columns'), ...(Array.isArray(props.photo_columns) ? props.photo_columns : [])]);
  const firstField = Object.keys(picked).find((k) => k !== 'id' && !k.startsWith('__'));
  const show = Array.isArray(props.show) && props.show.length ? props.show : firstField ? [firstField] : [];
  const front = show.filter((c) => !photos.has(c)).map((c, i) => ({ column: c, text: i === 0 ? String(picked[c] ?? '') : `${capitalise(blanks(c))}: ${picked[c] ?? ''}` }));
  const pictures = [...photos].filter((c) => typeof picked[c] === 'string' && /^data:image\//.test(picked[c])).map((c) => picked[c]);
  const reveal = Array.isArray(props.reveal) ? props.reveal.filter((c) => typeof c === 'string') : [];
  const shownState = data?.[`__shown_${list}`];
  const turns = shownState && sameId(shownState.id, picked.id) ? Number(shownState.n) || 0 : 0;
  const checked = data?.[`__checked_${list}`];
  const view = { empty: null, id: picked.id, front, pictures, back: [], turnButton: null, allShown: false, check: null, verdict: null };
  if (checked && sameId(checked.id, picked.id)) view.verdict = checked.ok ? 'Right.' : `Not quite. You typed: ${checked.given}`;
  const lines = props.line_by_line && reveal.length === 1 ? cardLines(picked[reveal[0]]) : [];
  if (lines.length > 1) {
    const n = Math.min(turns, lines.length);
    view.back = [{ column: reveal[0], lines: lines.slice(0, n), count: `${n} of ${lines.length}` }];
    view.allShown = n >= lines.length;
    if (!view.allShown) view.turnButton = n === 0 ? 'Show the first line' : 'Show the next line';
  } else if (props.reveal_in_turn && reveal.length > 1) {
    const n = Math.min(turns, reveal.length);
    view.back = reveal.slice(0, n).map((c) => ({ column: c, name: blanks(c), text: picked[c] ?? '' }));
    view.allShown = n >= reveal.length;
    if (!view.allShown) view.turnButton = `Show the ${blanks(reveal[n])}`;
  } else if (reveal.length) {
    view.allShown = turns >= 1;
    if (view.allShown) view.back = reveal.map((c) => ({ column: c, name: blanks(c), text: picked[c] ?? '' }));
    else view.turnButton = `Show the ${joinAnd(reveal.map(blanks))}`;
  } else {
    view.allShown = true;
  }
  const check = props.check && typeof props.check === 'object' && props.check.column ? props.check : null;
  if (check && !view.allShown) view.check = { field: 'Your answer', button: 'Check' };
  const mark = props.mark && typeof props.mark === 'object' ? props.mark : null;
  view.mark = !check && mark && view.allShown ? ['Got it', 'Missed it'] : null;
  return view;
}

function revealCount(props, picked) {
  const reveal = Array.isArray(props.reveal) ? props.reveal : [];
  if (props.line_by_line && reveal.length === 1) return Math.max(1, cardLines(picked[reveal[0]]).length);
  if (props.reveal_in_turn && reveal.length > 1) return reveal.length;
  return 1;
}

export function turnCard(part, data, list = part?.binding_key) {
  const picked = listRows(data, list).find((r) => sameId(r?.id, data?.[pickedKey(list)]));
  if (!picked) return { data: null };
  const next = structuredClone(data);
  const s = next[`__shown_${list}`];
  next[`__shown_${list}`] = { id: picked.id, n: s && sameId(s.id, picked.id) ? (Number(s.n) || 0) + 1 : 1 };
  return { data: next, reason: 'Turned the card' };
}

function score(row, column, table, good) {
  if (!column) return;
  if (columnsOfKind(table, 'tick_columns').includes(column)) row[column] = good;
  else row[column] = (readNumber(row[column]) ?? 0) + 1;
}

export function checkAnswer(part, data, answer, parts = [], list = part?.binding_key) {
  const props = propsOf(part);
  const check = props.check;
  const next = structuredClone(data);
  const row = listRows(next, list).find((r) => sameId(r?.id, next[pickedKey(list)]));
  if (!row || !check?.column) return { data: null };
  const given = normaliseAnswer(answer);
  const ok = given !== '' && given === normaliseAnswer(row[check.column]);
  const table = tableFor(list, parts);
  score(row, ok ? check.right : check.wrong, table, true);
  next[`__checked_${list}`] = { id: row.id, ok, given: String(answer ?? '').trim() };
  next[`__shown_${list}`] = { id: row.id, n: revealCount(props, row) };
  return { data: next, reason: ok ? 'Checked an answer: right' : 'Checked an answer: not right' };
}

// "Got it" / "Missed it": scored, a missed card comes back after a few picks,
// and the next card is picked by the tool's own picking button, else the next row.
export async function markCard(part, data, got, parts = [], list = part?.binding_key, ctx = {}) {
  const props = propsOf(part);
  const mark = props.mark && typeof props.mark === 'object' ? props.mark : {};
  const next = structuredClone(data);
  const row = listRows(next, list).find((r) => sameId(r?.id, next[pickedKey(list)]));
  if (!row) return { data: null };
  const table = tableFor(list, parts);
  const ticks = columnsOfKind(table, 'tick_columns');
  score(row, got ? mark.right : mark.wrong, table, true);
  if (got && mark.wrong && ticks.includes(mark.wrong)) row[mark.wrong] = false;
  const after = Math.round(readNumber(mark.again_after) ?? 0);
  if (!got && after > 0) {
    const key = `__again_${list}`;
    const again = Array.isArray(next[key]) ? next[key].filter((e) => !sameId(e?.id, row.id)) : [];
    again.push({ id: row.id, in: after });
    next[key] = again;
  }
  const picker = parts.find((p) => p?.widget_type === 'action.press' && usableActions(p.props?.actions).length
    && usableActions(p.props.actions).every((a) => ['pick_random', 'pick_next', 'draw'].includes(a.do) && a.list === list));
  const actions = picker ? usableActions(picker.props.actions) : [{ do: 'pick_next', list }];
  const r = await runActions(actions, next, { parts, ...ctx });
  return { data: r.data, reason: got ? 'Marked a card as got' : 'Marked a card as missed', message: r.message };
}

