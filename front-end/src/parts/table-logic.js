// The table part's computations, apart from its drawing: worked-out
// columns, the columns shown, filtering and sorting, cell texts, making many
// rows at once, sums typed in plain words, footer sums and the CSV export.

import { csvText } from '../core/csv.js';
import { freshId, uniqueId } from '../core/ids.js';
import { localDate } from '../core/dates.js';
import { dayNumber, isTicked, props, readDate, readNumber, cents, showDate } from './readers.js';
import { rowPasses } from './row-tests.js';

export const MAX_NEW_ROWS = 5000;
export const MAX_COLUMNS = 10;

const ARITHMETIC = new Set(['multiply', 'add', 'subtract', 'divide']);
export const OPS = new Set([
  'multiply', 'add', 'subtract', 'divide', 'date_plus_days', 'days_between', 'next_yearly', 'days_until_yearly',
  'years_between', 'running_total', 'running_balance', 'letters', 'words', 'time_in', 'km_to_next', 'from_list',
  'kept_count',
]);
const RUNNING = new Set(['running_total', 'running_balance']);
const NUMBER_NAMES = new Set(['amount', 'cost', 'value', 'price', 'total', 'hours', 'watts']);
const MONEY_WORDS = /amount|cost|price|total|paid|fee|charge|rate|owed|value/;
const DOLLAR_SUMS = new Set(['amount', 'cost', 'price', 'total']);

function list(value) {
  return Array.isArray(value) ? value.filter((v) => typeof v === 'string') : [];
}

// ---- worked-out columns -------------------------------------------------

export function isArithmetic(def) {
  return Boolean(def) && ARITHMETIC.has(def.op);
}

export function isComplete(def) {
  if (!def || typeof def !== 'object' || typeof def.key !== 'string' || !def.key || !OPS.has(def.op)) return false;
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

function anniversary(date, year) {
  const last = new Date(year, date.getMonth() + 1, 0).getDate();
  return new Date(year, date.getMonth(), Math.min(date.getDate(), last));
}

function nextYearly(date, today) {
  const thisYear = anniversary(date, today.getFullYear());
  return dayNumber(thisYear) >= dayNumber(today) ? thisYear : anniversary(date, today.getFullYear() + 1);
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

function fromList(def, row, context) {
  const name = String(row[def.name] ?? '').trim().toLowerCase();
  if (!name) return '';
  const others = Array.isArray(context.data && context.data[def.list]) ? context.data[def.list] : [];
  let rows = others.filter((r) => r && String(r[def.by] ?? '').trim().toLowerCase() === name);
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
  return v === undefined || v === null ? '' : v;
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
      running[def.key] = cents((running[def.key] || 0) + a - b);
      return running[def.key];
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
      return '';
  }
}

// The list with every worked-out cell filled in (new row objects where a
// cell changed). `context`: {data, today, now}.
export function workOutRows(rows, defs, context = {}) {
  if (!Array.isArray(rows) || !defs.length) return rows;
  const ctx = { data: context.data || {}, today: context.today || new Date(), now: context.now || new Date() };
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

// ---- columns ------------------------------------------------------------

const HIDDEN_KEYS = new Set(['id', 'lat', 'lng', 'tz']);

export function shownColumns(part, rows, listKey, defs = []) {
  const p = props(part);
  const declared = list(p.columns).filter((c) => c !== 'id');
  const seen = new Set(declared);
  const out = [...declared];
  const add = (key) => {
    if (!seen.has(key) && !HIDDEN_KEYS.has(key) && !key.startsWith('__')) {
      seen.add(key);
      out.push(key);
    }
  };
  for (const def of defs) add(def.key);
  for (const row of (Array.isArray(rows) ? rows : []).slice(0, 8)) {
    if (row && typeof row === 'object') for (const key of Object.keys(row)) add(key);
  }
  if (!out.length) {
    return listKey === 'activities'
      ? ['day', 'date', 'title', 'location', 'cost', 'notes']
      : ['date', 'vendor', 'category', 'amount', 'notes'];
  }
  return out.slice(0, MAX_COLUMNS);
}

// What the table knows of its columns.
export function columnFacts(part, defs) {
  const p = props(part);
  const byKey = new Map(defs.map((d) => [d.key, d]));
  const money = new Set(list(p.money_columns));
  const numbers = new Set(list(p.number_columns));
  const dates = new Set(list(p.date_columns));
  const ticks = new Set(list(p.tick_columns));
  const photos = new Set(list(p.photo_columns));
  const choices = p.choice_columns && typeof p.choice_columns === 'object' ? p.choice_columns : {};
  return {
    worked: (c) => byKey.has(c),
    def: (c) => byKey.get(c) || null,
    money: (c) => money.has(c),
    hasMoney: money.size > 0,
    hasNumbers: numbers.size > 0,
    tick: (c) => ticks.has(c),
    photo: (c) => photos.has(c),
    choices: (c) => (Array.isArray(choices[c]) && !byKey.has(c) ? choices[c] : null),
    date: (c) => c === 'date' || dates.has(c) || (byKey.has(c) && isDateLike(byKey.get(c))),
    numberLike: (c) => numbers.has(c) || NUMBER_NAMES.has(c)
      || (byKey.has(c) && !isDateLike(byKey.get(c)) && !isTextLike(byKey.get(c))),
    running: (c) => byKey.has(c) && RUNNING.has(byKey.get(c).op),
    typed: (c) => numbers.has(c) || money.has(c) || dates.has(c) || ticks.has(c) || photos.has(c),
  };
}

// The text a cell shows.
export function cellText(value, column, facts) {
  if (value === null || value === undefined) return '';
  if (facts.date(column) && typeof value === 'string') return showDate(value);
  const numeric = typeof value === 'number' || (facts.numberLike(column) && readNumber(value) !== null);
  if (numeric && !(typeof value === 'string' && value.trim() === '')) {
    const n = typeof value === 'number' ? value : readNumber(value);
    if (n === null) return String(value);
    const twoPlaces = (!facts.hasMoney && !facts.hasNumbers) || facts.money(column)
      || (!facts.hasMoney && MONEY_WORDS.test(column));
    return twoPlaces ? n.toFixed(2) : String(cents(n));
  }
  return String(value);
}

// What an edited field stores: the trimmed text, or its number in a
// number-like column.
export function editedValue(text, column, facts) {
  const t = String(text ?? '').trim();
  if (facts.numberLike(column)) {
    const n = readNumber(t);
    if (n !== null) return n;
  }
  return t;
}

// ---- filtering and sorting ----------------------------------------------

// The texts kept per row by parts linked per row to this list.
export function perRowTexts(data, parts, listKey) {
  const linked = (Array.isArray(parts) ? parts : []).filter((p) => {
    const link = props(p).link;
    return link && link.kind === 'per_row' && link.list === listKey;
  });
  return (row) => linked.map((p) => {
    const per = data && data[`__per_${p.id}`];
    const values = per && row ? per[String(row.id)] : null;
    return values && typeof values === 'object'
      ? Object.values(values).filter((v) => typeof v === 'string').join(' ')
      : '';
  }).join(' ');
}

export function filterRows(rows, text, extraText = () => '') {
  const needle = String(text ?? '').trim().toLowerCase();
  if (!needle) return rows;
  return rows.filter((row) => {
    if (!row || typeof row !== 'object') return false;
    for (const v of Object.values(row)) {
      if (v !== null && v !== undefined && typeof v !== 'object' && String(v).toLowerCase().includes(needle)) return true;
    }
    return extraText(row).toLowerCase().includes(needle);
  });
}

// The sort in force: {column, asc} or null.
export function sortOf(part, data) {
  const user = data ? data[`__sort_${part.id}`] : null;
  if (typeof user === 'string' && user) return { column: user, asc: data[`__sort_asc_${part.id}`] !== false };
  const s = props(part).sort;
  if (s && typeof s === 'object' && typeof s.column === 'string' && s.column) return { column: s.column, asc: s.order !== 'desc' };
  return null;
}

const COLLATOR = new Intl.Collator();

export function sortRows(rows, sort, facts, today = new Date()) {
  if (!sort) return rows;
  const { column, asc } = sort;
  const sign = asc ? 1 : -1;
  let compare;
  let keyed;
  if (facts.date(column)) {
    keyed = rows.map((row, index) => {
      const d = row ? readDate(String(row[column] ?? ''), today) : null;
      return { row, index, day: d ? dayNumber(d) : null };
    });
    compare = (a, b) => {
      if (a.day === b.day) return 0;
      if (a.day === null) return -sign;
      if (b.day === null) return sign;
      return (a.day - b.day) * sign;
    };
  } else {
    keyed = rows.map((row, index) => {
      const v = row ? row[column] : null;
      return { row, index, num: readNumber(v), text: String(v ?? '') };
    });
    compare = (a, b) => {
      if (a.num !== null && b.num !== null) return (a.num - b.num) * sign;
      return COLLATOR.compare(a.text, b.text) * sign;
    };
  }
  keyed.sort((a, b) => compare(a, b) || a.index - b.index);
  return keyed.map((k) => k.row);
}

// ---- adding rows and columns ----------------------------------------------

function dateByName(column) {
  return column === 'date' || column.endsWith('_date') || column.startsWith('date_');
}

export function newRow(columns, facts, taken, now = new Date()) {
  const row = { id: uniqueId('row-', taken, 5, now.getTime()) };
  for (const c of columns) if (!facts.worked(c)) row[c] = dateByName(c) ? localDate(now) : '';
  return row;
}

export function columnName(text) {
  return String(text ?? '').trim().toLowerCase().replace(/[^a-z0-9_]+/g, '_');
}

// A column added to every row. An empty table's columns live in no row
// yet, so its first row keeps the columns it shows (`shown`) beside the new
// one; without them the new column would be the only one left.
export function addColumn(rows, name, facts, shown = []) {
  const filler = facts.numberLike(name) || NUMBER_NAMES.has(name) ? 0 : '';
  if (!rows.length) {
    const row = { id: uniqueId('row-', new Set(), 5) };
    for (const c of shown) if (c !== 'id' && c !== name && !facts.worked(c)) row[c] = '';
    row[name] = filler;
    return [row];
  }
  return rows.map((row) => (row && typeof row === 'object' && !(name in row) ? { ...row, [name]: filler } : row));
}

// ---- making many rows at once ---------------------------------------------

const RUN_SEPARATOR = String.raw`\s*(?:-|–|\.\.)\s*|\s+(?:to|through|until)\s+`;
const RUN_STEP = String.raw`(?:\s+(?:by|in steps of|every)\s+(\d+))?`;
const NUMBER_RUN = new RegExp(String.raw`^(.*?)(\d+)(?:${RUN_SEPARATOR})(.*?)(\d+)${RUN_STEP}$`, 'i');
const LETTER_RUN = new RegExp(String.raw`^(.*?)\b([A-Za-z])(?:${RUN_SEPARATOR})(.*?)\b([A-Za-z])${RUN_STEP}$`);

function expandRun(item, out) {
  let m = NUMBER_RUN.exec(item);
  if (m && (m[3] === '' || m[3] === m[1])) {
    const [, prefix, a, , b, by] = m;
    const from = Number(a);
    const to = Number(b);
    const step = Math.max(1, Number(by || 1));
    const width = a.length > 1 && a.startsWith('0') ? a.length : 0;
    const dir = to < from ? -1 : 1;
    for (let n = from; dir > 0 ? n <= to : n >= to; n += dir * step) {
      if (out.length >= MAX_NEW_ROWS) return true;
      out.push(`${prefix}${width ? String(n).padStart(width, '0') : n}`);
    }
    return true;
  }
  m = LETTER_RUN.exec(item);
  if (m && (m[3] === '' || m[3] === m[1])) {
    const [, prefix, a, , b, by] = m;
    const lower = a === a.toLowerCase();
    const from = a.toUpperCase().charCodeAt(0);
    const to = b.toUpperCase().charCodeAt(0);
    const step = Math.max(1, Number(by || 1));
    const dir = to < from ? -1 : 1;
    for (let c = from; dir > 0 ? c <= to : c >= to; c += dir * step) {
      if (out.length >= MAX_NEW_ROWS) return true;
      const letter = String.fromCharCode(c);
      out.push(`${prefix}${lower ? letter.toLowerCase() : letter}`);
    }
    return true;
  }
  return false;
}

// The items of a list typed for "Add several": split at line breaks, commas
// and semicolons; runs such as "A1 to A12" or "01 to 10" spelt out; at most
// 5,000 items.
export function readItems(text) {
  const out = [];
  for (const raw of String(text ?? '').split(/[\n\r,;]+/)) {
    const item = raw.trim();
    if (!item) continue;
    if (out.length >= MAX_NEW_ROWS) break;
    if (!expandRun(item, out)) out.push(item);
  }
  return out.slice(0, MAX_NEW_ROWS);
}

export function severalCount(first, second) {
  const n = first.length * (second.length || 1);
  return { count: Math.min(n, MAX_NEW_ROWS), capped: n > MAX_NEW_ROWS };
}

export function severalButtonText(first, second) {
  if (!first.length) return 'Say what there is a row for each of';
  const { count, capped } = severalCount(first, second);
  return `Add ${count} row${count === 1 ? '' : 's'}${capped ? ' (the most at once)' : ''}`;
}

// The two columns "Add several" starts with.
export function severalDefaults(columns, facts) {
  const plain = columns.filter((c) => !facts.numberLike(c) && !facts.typed(c) && c !== 'date' && !c.endsWith('_date'));
  const first = plain[0] ?? columns[0] ?? '';
  const second = plain.find((c) => c !== first) ?? columns.find((c) => c !== first) ?? first;
  return [first, second];
}

function itemValue(item) {
  return /^[1-9]\d*(\.\d+)?$/.test(item) ? Number(item) : item;
}

export function makeSeveralRows(first, second, firstColumn, secondColumn, columns, facts, taken, now = Date.now()) {
  const rows = [];
  const used = new Set(taken);
  const passes = second.length && firstColumn !== secondColumn ? second : [null];
  let counter = 0;
  const stamp = now.toString(36);
  for (const other of passes) {
    for (const item of first) {
      if (rows.length >= MAX_NEW_ROWS) return rows;
      const id = freshId(`row-${stamp}-${counter.toString(36)}`, used);
      counter += 1;
      used.add(id);
      const row = { id };
      for (const c of columns) if (!facts.worked(c)) row[c] = '';
      row[firstColumn] = itemValue(item);
      if (other !== null) row[secondColumn] = other;
      rows.push(row);
    }
  }
  return rows;
}

// ---- sums typed in words ----------------------------------------------------

export const SUM_ERRORS = {
  write: 'Write the sum with x, /, + or - between the columns and numbers.',
  itself: 'A column cannot be worked out from itself.',
  twoThings: 'A sum needs at least two things with a sign between them, such as hours x rate.',
};
const SIGN_OPS = { '*': 'multiply', '/': 'divide', '+': 'add', '-': 'subtract' };

function normColumn(text) {
  return String(text).trim().toLowerCase().replace(/[\s_]+/g, '_');
}

function readTerm(term, columns) {
  const t = term.trim();
  const num = /^\$?(\d[\d,.]*|\.\d+)(%?)$/.exec(t);
  if (num) {
    const n = Number(num[1].replace(/,/g, ''));
    if (Number.isFinite(n)) return { number: num[2] ? n / 100 : n };
  }
  const want = normColumn(t);
  const column = columns.find((c) => normColumn(c) === want);
  return column ? { column } : { unknown: t };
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
  t = t.replace(/[()[\]]/g, ' ')
    .replace(/×/g, ' * ').replace(/\s(x|times)\s/g, ' * ')
    .replace(/÷/g, ' / ').replace(/\sdivided by\s/g, ' / ')
    .replace(/−/g, ' - ').replace(/\s(minus|less)\s/g, ' - ')
    .replace(/\splus\s/g, ' + ');
  // Words next to each other need their blanks kept for the next pass.
  t = t.replace(/\s(x|times)\s/g, ' * ').replace(/\s(minus|less)\s/g, ' - ').replace(/\splus\s/g, ' + ');
  const pieces = t.split(/\s*([*/+])\s*|\s+(-)\s+/).filter((p) => p !== undefined);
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
  const brackets = (def.op === 'add' || def.op === 'subtract')
    && steps.some((s) => s && (s.do === 'multiply' || s.do === 'divide'));
  if (brackets) pieces.push({ text: '(' });
  def.of.forEach((value, i) => {
    if (i > 0) pieces.push({ text: ` ${SIGN_SHOWN[def.op]} ` });
    pieces.push(entry(value, `${def.key}.of.${i}`));
  });
  if (brackets) pieces.push({ text: ')' });
  steps.forEach((step, i) => {
    if (!step) return;
    if (step.do === 'round_up') pieces.push({ text: ', rounded up' });
    else if (step.do === 'round') pieces.push({ text: ', rounded' });
    else if (SIGN_SHOWN[step.do]) {
      pieces.push({ text: ` ${SIGN_SHOWN[step.do]} ` });
      pieces.push(entry(step.by, `${def.key}.step.${i}`));
    }
  });
  return pieces;
}

// The line in the form the sum field takes.
export function typedForm(def) {
  return sumLine(def).map((p) => ('slot' in p ? String(p.value) : p.text.replace(/[×÷−]/g, (c) => SIGN_TYPED[c])))
    .join('').replace(/[()]/g, '').trim();
}

// The column "Work a column out" can fill in, if any.
export function freeColumns(columns, facts) {
  return columns.filter((c, i) => i > 0 && !facts.worked(c) && !facts.tick(c) && !facts.photo(c) && !facts.date(c)
    && (facts.numberLike(c) || facts.money(c)));
}

// ---- footer and export --------------------------------------------------------

// The sum under each number-like column other than the first and running
// totals: {column: text}.
export function footerSums(rows, columns, facts, formatMoney) {
  const out = {};
  columns.forEach((c, i) => {
    if (i === 0 || !facts.numberLike(c) || facts.running(c)) return;
    const sum = rows.reduce((a, r) => a + (readNumber(r && r[c]) ?? 0), 0);
    out[c] = DOLLAR_SUMS.has(c) ? formatMoney(sum) : cents(sum).toFixed(2);
  });
  return out;
}

export function csvExport(appId, listKey, columns, rows, facts) {
  const lines = [columns];
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    lines.push(columns.map((c) => {
      const v = row[c];
      if (facts.photo(c)) return typeof v === 'string' && v ? 'photo' : '';
      if (facts.tick(c)) return isTicked(v) ? 'yes' : 'no';
      return v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : v;
    }));
  }
  return { name: `${appId}-${listKey}.csv`, type: 'text/csv', text: csvText(lines) };
}


