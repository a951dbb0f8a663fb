// Worked-out columns of a table, as the page computes them: the entries in
// use (built ones, sums the person typed, numbers the person changed), the
// value of each entry in every row, and the sum editor that turns a typed
// line into an entry and an entry back into a line. Pure: rows and the
// tool's data in, new rows out; "today" and "now" come in as arguments.

import { localDate } from '../core/dates.js';
import { cents } from '../core/values.js';
import { dayNumber, nextYearly, props, readDate, readNumber } from './readers.js';
import { rowPasses } from '../parts/row-tests.js';

const ARITHMETIC = new Set(['multiply', 'add', 'subtract', 'divide']);
export const OPS = new Set([
  'multiply', 'add', 'subtract', 'divide', 'date_plus_days', 'days_between', 'next_yearly', 'days_until_yearly',
  'years_between', 'running_total', 'running_balance', 'letters', 'words', 'time_in', 'km_to_next', 'from_list',
  'kept_count',
]);
export const RUNNING = new Set(['running_total', 'running_balance']);


export function isArithmetic(def) {
  return Boolean(def) && ARITHMETIC.has(def.op);
}

export function isComplete(def) {
  if (!def || typeof def !== 'object' || typeof def.key !== 'string') return false;
  const of = Array.isArray(def.of) ? def.of : [];
  if (of.length >= 2) return true;
  switch (def.op) {
    case 'from_list': return Boolean(def.list && def.by && def.name);
    case 'kept_count': return Boolean(def.part);
    case 'time_in': return of.length === 1;
    case 'next_yearly':
    case 'days_until_yearly': return of.length >= 1;
    case 'letters':
    case 'words': return of.length >= 1 || Boolean(def.part);
    case 'km_to_next': return true;
    default: return false;
  }
}

export function isDateLike(def) {
  return def.op === 'date_plus_days' || def.op === 'next_yearly'
    || (def.op === 'from_list' && (def.take === 'latest' || def.take === 'earliest'));
}

export function isTextLike(def) {
  return def.op === 'time_in' || (def.op === 'from_list' && !['count', 'sum', 'average', 'latest', 'earliest'].includes(def.take));
}

function isNumberEntry(entry) {
  return typeof entry === 'number' || (typeof entry === 'string' && /^\s*-?\d+(\.\d+)?\s*$/.test(entry));
}

function figure(text) {
  return readNumber(typeof text === 'string' ? text.replace(/\s+/g, '') : text);
}

// The definitions in use: the built ones, each replaced by a sum typed for
// its column, then typed sums for new columns; numbers replaced slot by slot
// by the figures the user changed; only complete definitions are kept.
export function effectiveWorkedOut(part, data) {
  const p = props(part);
  const typed = data && data[`__sums_${part.id}`] && typeof data[`__sums_${part.id}`] === 'object' ? data[`__sums_${part.id}`] : {};
  const figures = data && data[`__figures_${part.id}`] && typeof data[`__figures_${part.id}`] === 'object' ? data[`__figures_${part.id}`] : {};
  const built = Array.isArray(p.worked_out) ? p.worked_out.filter((d) => d && typeof d === 'object') : [];
  const defs = built.map((d) => (typed[d.key] && typeof typed[d.key] === 'object' ? { ...typed[d.key], key: d.key } : d));
  for (const [key, d] of Object.entries(typed)) {
    if (d && typeof d === 'object' && !built.some((b) => b.key === key)) defs.push({ ...d, key });
  }
  return defs.map((d) => {
    if (!isArithmetic(d) && d.op !== 'date_plus_days') return d;
    const out = { ...d };
    if (Array.isArray(d.of)) {
      out.of = d.of.map((entry, i) => {
        const slot = figure(figures[`${d.key}.of.${i}`]);
        return isNumberEntry(entry) && slot !== null ? slot : entry;
      });
    }
    if (Array.isArray(d.steps)) {
      out.steps = d.steps.map((step, i) => {
        const slot = figure(figures[`${d.key}.step.${i}`]);
        return step && isNumberEntry(step.by) && slot !== null ? { ...step, by: slot } : step;
      });
    }
    return out;
  }).filter(isComplete);
}

// A built definition of the table, by column (before typed sums).
export function builtDefinition(part, key) {
  const p = props(part);
  return (Array.isArray(p.worked_out) ? p.worked_out : []).find((d) => d && d.key === key) || null;
}

function inputNumber(entry, row) {
  if (typeof entry === 'number') return Number.isFinite(entry) ? entry : null;
  if (typeof entry !== 'string') return null;
  if (row && Object.prototype.hasOwnProperty.call(row, entry)) return readNumber(row[entry]);
  return isNumberEntry(entry) ? Number(entry) : null;
}

function inputDate(entry, row, today) {
  if (typeof entry !== 'string') return null;
  if (entry.trim().toLowerCase() === 'today') return today;
  if (row && Object.prototype.hasOwnProperty.call(row, entry)) return readDate(String(row[entry] ?? ''), today);
  return readDate(entry, today);
}

function applySign(op, a, b) {
  switch (op) {
    case 'multiply': return a * b;
    case 'add': return a + b;
    case 'subtract': return a - b;
    case 'divide': return b === 0 ? null : a / b;
    default: return null;
  }
}

function arithmetic(def, row) {
  const of = def.of;
  const a = inputNumber(of[0], row);
  const b = inputNumber(of[1], row);
  if (a === null || b === null) return '';
  let result = applySign(def.op, a, b);
  if (result === null) return '';
  if (def.op !== 'divide') {
    for (const entry of of.slice(2)) {
      const n = inputNumber(entry, row);
      if (def.op === 'multiply') result *= n === null ? 1 : n;
      else if (def.op === 'add') result += n === null ? 0 : n;
      else result -= n === null ? 0 : n;
    }
  }
  for (const step of Array.isArray(def.steps) ? def.steps : []) {
    if (!step || typeof step !== 'object') continue;
    if (step.do === 'round_up') result = Math.ceil(result - 1e-9);
    else if (step.do === 'round') result = Math.round(result);
    else if (ARITHMETIC.has(step.do)) {
      const by = inputNumber(step.by, row);
      if (by === null) return '';
      result = applySign(step.do, result, by);
      if (result === null) return '';
    }
  }
  return Number.isFinite(result) ? cents(result) : '';
}

function coordinates(row) {
  const lat = readNumber(row.lat ?? row.latitude);
  const lng = readNumber(row.lng ?? row.lon ?? row.long ?? row.longitude);
  if (lat === null || lng === null || Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return { lat, lng };
}

function placeOf(row, def, data) {
  if (!row || typeof row !== 'object') return null;
  const own = coordinates(row);
  if (own) return own;
  const column = Array.isArray(def.of) && typeof def.of[0] === 'string' ? def.of[0] : null;
  const text = column ? String(row[column] ?? '').trim().toLowerCase() : '';
  const places = data && data.__places && typeof data.__places === 'object' ? data.__places : {};
  const hit = text ? places[text] : null;
  if (hit && typeof hit === 'object') {
    const lat = readNumber(hit.lat);
    const lng = readNumber(hit.lng);
    if (lat !== null && lng !== null) return { lat, lng };
  }
  return null;
}

function kilometres(a, b) {
  const rad = (d) => (d * Math.PI) / 180;
  const dLat = rad(b.lat - a.lat);
  const dLng = rad(b.lng - a.lng);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLng / 2) ** 2;
  return 6371 * 2 * Math.atan2(Math.sqrt(h), Math.sqrt(1 - h));
}

function perRowValues(data, partId, row) {
  const per = data && data[`__per_${partId}`];
  const values = per && row ? per[String(row.id)] : null;
  return values && typeof values === 'object' ? values : {};
}

function keptTexts(data, partId, row) {
  return Object.values(perRowValues(data, partId, row)).filter((v) => typeof v === 'string').join('\n');
}

// The rows of another list by their "by" value (trimmed, lower-cased),
// made once a pass: a table of thousands of rows against a list of
// thousands would otherwise scan the list again for every row.
function listIndex(def, context) {
  const key = `${def.list}\u0000${def.by}`;
  let index = context.lists.get(key);
  if (!index) {
    index = new Map();
    const others = Array.isArray(context.data && context.data[def.list]) ? context.data[def.list] : [];
    for (const r of others) {
      if (!r || typeof r !== 'object') continue;
      const by = String(r[def.by] ?? '').trim().toLowerCase();
      if (!index.has(by)) index.set(by, []);
      index.get(by).push(r);
    }
    context.lists.set(key, index);
  }
  return index;
}

function fromList(def, row, context) {
  const name = String(row[def.name] ?? '').trim().toLowerCase();
  if (!name) return '';
  let rows = listIndex(def, context).get(name) || [];
  if (def.when && typeof def.when === 'object') rows = rows.filter((r) => rowPasses(r, def.when, context));
  const take = def.take;
  if (take === 'count') return rows.length;
  if (take === 'sum' || take === 'average') {
    const nums = rows.map((r) => readNumber(r[def.column])).filter((n) => n !== null);
    const sum = nums.reduce((a, b) => a + b, 0);
    if (take === 'sum') return cents(sum);
    return nums.length ? cents(sum / nums.length) : '';
  }
  const dateColumn = def.date || def.column;
  if (take === 'latest' || take === 'earliest') {
    const dates = rows.map((r) => readDate(String(r[dateColumn] ?? ''), context.today)).filter(Boolean);
    if (!dates.length) return '';
    const pick = dates.reduce((a, b) => ((take === 'latest' ? dayNumber(b) > dayNumber(a) : dayNumber(b) < dayNumber(a)) ? b : a));
    return localDate(pick);
  }
  if (!rows.length) return '';
  let best = null;
  let bestDay = null;
  for (const r of rows) {
    const d = def.date ? readDate(String(r[def.date] ?? ''), context.today) : null;
    if (d && (bestDay === null || dayNumber(d) >= bestDay)) {
      best = r;
      bestDay = dayNumber(d);
    }
  }
  const chosen = best || rows[rows.length - 1];
  const v = chosen[def.column];
  if (v === undefined || v === null) return '';
  return typeof v === 'number' ? v : String(v);
}

function timeIn(zone, now) {
  if (typeof zone !== 'string' || !zone.trim()) return '';
  try {
    const parts = new Intl.DateTimeFormat(undefined, {
      timeZone: zone.trim(), weekday: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
    });
    return parts.format(now);
  } catch {
    return '';
  }
}

// One worked-out value. `running` holds the running value of each
// definition for this pass over the list.
function workOne(def, row, index, rows, context, running) {
  const today = context.today;
  switch (def.op) {
    case 'multiply':
    case 'add':
    case 'subtract':
    case 'divide':
      return arithmetic(def, row);
    case 'date_plus_days': {
      const d = inputDate(def.of[0], row, today);
      const n = inputNumber(def.of[1], row);
      if (!d || n === null) return '';
      return localDate(new Date(d.getFullYear(), d.getMonth(), d.getDate() + Math.round(n)));
    }
    case 'days_between': {
      const a = inputDate(def.of[0], row, today);
      const b = inputDate(def.of[1], row, today);
      return a && b ? dayNumber(a) - dayNumber(b) : '';
    }
    case 'years_between': {
      const a = inputDate(def.of[0], row, today);
      const b = inputDate(def.of[1], row, today);
      if (!a || !b) return '';
      let years = a.getFullYear() - b.getFullYear();
      if (a.getMonth() < b.getMonth() || (a.getMonth() === b.getMonth() && a.getDate() < b.getDate())) years -= 1;
      return years;
    }
    case 'next_yearly':
    case 'days_until_yearly': {
      const d = inputDate(def.of[0], row, today);
      if (!d) return '';
      const next = nextYearly(d, today);
      return def.op === 'next_yearly' ? localDate(next) : dayNumber(next) - dayNumber(today);
    }
    case 'running_total':
    case 'running_balance': {
      const a = inputNumber(def.of[0], row) ?? 0;
      const b = def.op === 'running_balance' ? inputNumber(def.of[1], row) ?? 0 : 0;
      // The sum runs on unrounded; only what the row shows is rounded.
      running[def.key] = (running[def.key] || 0) + a - b;
      return cents(running[def.key]);
    }
    case 'letters':
    case 'words': {
      let text;
      if (def.part) text = keptTexts(context.data, def.part, row);
      else text = Array.isArray(def.of) && typeof def.of[0] === 'string' ? String(row[def.of[0]] ?? '') : '';
      if (def.op === 'letters') return Array.from(text).length;
      const words = text.trim().split(/\s+/).filter(Boolean);
      return words.length;
    }
    case 'time_in':
      return timeIn(typeof def.of[0] === 'string' ? row[def.of[0]] : '', context.now || new Date());
    case 'km_to_next': {
      const here = placeOf(row, def, context.data);
      const there = placeOf(rows[index + 1], def, context.data);
      return here && there ? Math.round(kilometres(here, there) * 10) / 10 : '';
    }
    case 'from_list':
      return fromList(def, row, context);
    case 'kept_count': {
      const values = perRowValues(context.data, def.part, row);
      const clips = Object.entries(values).find(([k, v]) => k.startsWith('clips__') && Array.isArray(v));
      return clips ? clips[1].length : 0;
    }
    default:
      // Any other operation with two operands is worked out as a sum.
      return Array.isArray(def.of) && def.of.length >= 2 ? arithmetic({ ...def, op: 'add' }, row) : '';
  }
}

// The list with every worked-out cell filled in (new row objects where a
// cell changed). `context`: {data, today, now}.
export function workOutRows(rows, defs, context = {}) {
  if (!Array.isArray(rows) || !defs.length) return rows;
  const ctx = {
    data: context.data || {}, today: context.today || new Date(), now: context.now || new Date(), lists: new Map(),
  };
  const running = {};
  const out = [];
  for (let i = 0; i < rows.length; i += 1) {
    const row = rows[i];
    if (!row || typeof row !== 'object') {
      out.push(row);
      continue;
    }
    let copy = row;
    for (const def of defs) {
      const value = workOne(def, copy, i, rows, ctx, running);
      if (copy[def.key] !== value) {
        if (copy === row) copy = { ...row };
        copy[def.key] = value;
      }
    }
    out.push(copy);
  }
  return out;
}

export function workedOutDiffers(before, after) {
  if (before === after) return false;
  return before.some((row, i) => row !== after[i]);
}

// ---- sums typed in words ----------------------------------------------------

export const SUM_ERRORS = {
  write: 'Write the sum with x, /, + or - between the columns and numbers.',
  itself: 'A column cannot be worked out from itself.',
  twoThings: 'A sum needs at least two things with a sign between them, such as hours x rate.',
  brackets: 'The sum is worked out from left to right, so these brackets would change it. '
    + 'Write it so that it reads from left to right, such as (price - discount) x quantity.',
  order: 'The sum is worked out from left to right, so the x or / would take in the + or - before it. '
    + 'Write it so that it reads from left to right, such as hours x rate + bonus, or put brackets round what comes '
    + 'first, such as (price - discount) x quantity.',
  unpaired: 'A bracket in the sum has no partner.',
};
const SIGN_OPS = { '*': 'multiply', '/': 'divide', '+': 'add', '-': 'subtract' };

function normColumn(text) {
  return String(text).trim().toLowerCase().replace(/[\s_]+/g, '_');
}

function readTerm(term, columns) {
  const t = term.trim();
  const num = /^\$?(\d[\d,.]*|\.\d+)(%?)$/.exec(t);
  if (num) {
    // A figure as the one reader of written values reads it: "1,5" is 1.5.
    const n = readNumber(num[1]);
    if (n !== null) return { number: num[2] ? n / 100 : n };
  }
  const want = normColumn(t);
  const column = columns.find((c) => normColumn(c) === want);
  return column ? { column } : { unknown: t };
}

const SIGN_SPLIT = /\s*([*/+])\s*|\s+(-)\s+/;

// The sum is worked out strictly from left to right, so brackets are kept
// only where they say the same: around the start of the sum (or of a
// bracket), or around one thing alone. Brackets that group a later part, as
// in hours x (rate + bonus), would be lost without a word, so they are
// refused; so is an x or / that follows a + or - in the same bracket, as in
// bonus + hours x rate, which a person reads as bonus + (hours x rate) and
// left to right would be (bonus + hours) x rate. The pieces are the terms
// and signs of the line with its brackets standing apart; an error text, or
// null when the line means the same read either way.
function orderError(pieces) {
  const groups = [{ things: 0, signs: 0, late: false, loose: false }];
  for (let i = 0; i < pieces.length; i += 1) {
    if (i % 2 === 1) {
      const group = groups[groups.length - 1];
      const sign = pieces[i];
      if ((sign === '*' || sign === '/') && group.loose) return SUM_ERRORS.order;
      if (sign === '+' || sign === '-') group.loose = true;
      group.signs += 1;
      continue;
    }
    const words = pieces[i].trim().split(/\s+/).filter(Boolean);
    let at = 0;
    while (words[at] === '(') {
      const outer = groups[groups.length - 1];
      groups.push({ things: 0, signs: 0, late: outer.things > 0 || outer.signs > 0, loose: false });
      at += 1;
    }
    let end = words.length;
    while (end > at && words[end - 1] === ')') end -= 1;
    const inner = words.slice(at, end);
    if (inner.includes('(') || inner.includes(')')) return SUM_ERRORS.write;
    if (inner.length) groups[groups.length - 1].things += 1;
    for (let k = end; k < words.length; k += 1) {
      const group = groups.pop();
      if (!groups.length) return SUM_ERRORS.unpaired;
      if (group.late && group.signs > 0) return SUM_ERRORS.brackets;
      groups[groups.length - 1].things += 1;
    }
  }
  return groups.length === 1 ? null : SUM_ERRORS.unpaired;
}

// A sum typed for `target` read into a definition, or {error}.
export function readTypedSum(text, target, columns) {
  let t = ` ${String(text ?? '').toLowerCase()} `;
  const steps = [];
  let rounding = null;
  const up = /,?\s*(and\s+)?round(ed)?\s+up\s*$/;
  const plain = /,?\s*(and\s+)?rounded\s*$/;
  if (up.test(t)) {
    rounding = 'round_up';
    t = t.replace(up, ' ');
  } else if (plain.test(t)) {
    rounding = 'round';
    t = t.replace(plain, ' ');
  }
  t = t.replace(/[([]/g, ' ( ').replace(/[)\]]/g, ' ) ')
    .replace(/×/g, ' * ').replace(/\s(x|times)\s/g, ' * ')
    .replace(/÷/g, ' / ').replace(/\sdivided by\s/g, ' / ')
    .replace(/−/g, ' - ').replace(/\s(minus|less)\s/g, ' - ')
    .replace(/\splus\s/g, ' + ');
  // Words next to each other need their blanks kept for the next pass.
  t = t.replace(/\s(x|times)\s/g, ' * ').replace(/\s(minus|less)\s/g, ' - ').replace(/\splus\s/g, ' + ');
  const orderProblem = orderError(t.split(SIGN_SPLIT).filter((p) => p !== undefined));
  if (orderProblem) return { error: orderProblem };
  t = t.replace(/[()]/g, ' ');
  const pieces = t.split(SIGN_SPLIT).filter((p) => p !== undefined);
  const terms = [];
  const signs = [];
  pieces.forEach((p, i) => (i % 2 === 0 ? terms.push(p.trim()) : signs.push(p)));
  const filled = terms.filter(Boolean);
  if (!signs.length) {
    if (filled.length === 1 && !readTerm(filled[0], columns).unknown) return { error: SUM_ERRORS.twoThings };
    if (filled.length === 1) return { error: `There is no column called “${filled[0]}” in this table.` };
    return { error: SUM_ERRORS.write };
  }
  if (filled.length < 2) return { error: SUM_ERRORS.twoThings };
  if (filled.length !== terms.length) return { error: SUM_ERRORS.write };
  const read = [];
  for (const term of terms) {
    const r = readTerm(term, columns);
    if (r.unknown !== undefined) return { error: `There is no column called “${r.unknown}” in this table.` };
    if (r.column !== undefined && r.column === target) return { error: SUM_ERRORS.itself };
    read.push(r.column !== undefined ? r.column : r.number);
  }
  const op = SIGN_OPS[signs[0]];
  const of = [read[0], read[1]];
  for (let i = 2; i < read.length; i += 1) {
    const sign = SIGN_OPS[signs[i - 1]];
    if (sign === op && (op === 'add' || op === 'multiply') && typeof read[i] === 'string' && !steps.length) of.push(read[i]);
    else steps.push({ do: sign, by: read[i] });
  }
  if (rounding) steps.push({ do: rounding });
  const def = { key: target, op, of };
  if (steps.length) def.steps = steps;
  return { def };
}

const SIGN_SHOWN = { multiply: '×', divide: '÷', add: '+', subtract: '−' };
const SIGN_TYPED = { '×': 'x', '÷': '/', '−': '-', '+': '+' };

// The line shown for a definition: a list of pieces {text} | {slot, value}.
export function sumLine(def) {
  const pieces = [];
  const blanks = (s) => String(s).replace(/_/g, ' ');
  const entry = (value, slot) => (isNumberEntry(value) ? { slot, value: Number(value) } : { text: blanks(value) });
  if (def.op === 'date_plus_days') {
    pieces.push(entry(def.of[0], `${def.key}.of.0`), { text: ' + ' }, entry(def.of[1], `${def.key}.of.1`), { text: ' days' });
    return pieces;
  }
  const steps = Array.isArray(def.steps) ? def.steps : [];
  def.of.forEach((value, i) => {
    if (i > 0) pieces.push({ text: ` ${SIGN_SHOWN[def.op]} ` });
    pieces.push(entry(value, `${def.key}.of.${i}`));
  });
  // Each step works on all that came before it: a × or ÷ after a + or −
  // brackets what it takes in (the roundings since the last sign stay after
  // the bracket), so the line reads as it is worked out.
  let loose = def.op === 'add' || def.op === 'subtract';
  let roundingsFrom = null;
  steps.forEach((step, i) => {
    if (!step) return;
    if (step.do === 'round_up' || step.do === 'round') {
      if (roundingsFrom === null) roundingsFrom = pieces.length;
      pieces.push({ text: step.do === 'round_up' ? ', rounded up' : ', rounded' });
    } else if (SIGN_SHOWN[step.do]) {
      const takesAll = step.do === 'multiply' || step.do === 'divide';
      if (takesAll && loose) {
        pieces.splice(roundingsFrom ?? pieces.length, 0, { text: ')' });
        pieces.unshift({ text: '(' });
      }
      pieces.push({ text: ` ${SIGN_SHOWN[step.do]} ` });
      pieces.push(entry(step.by, `${def.key}.step.${i}`));
      roundingsFrom = null;
      loose = !takesAll;
    }
  });
  return pieces;
}

// The line in the form the sum field takes; its brackets stay, so that it
// reads back as the same sum.
export function typedForm(def) {
  return sumLine(def).map((p) => ('slot' in p ? String(p.value) : p.text.replace(/[×÷−]/g, (c) => SIGN_TYPED[c])))
    .join('').trim();
}

