// The table part's computations, apart from its drawing: the columns shown,
// filtering and sorting, cell texts, making many rows at once, footer sums
// and the CSV export. Worked-out columns and the sum editor are the page's
// working out (logic/worked-out.js); they are re-exported here for the
// drawing.

import { csvText } from '../core/csv.js';
import { freshId, newRowId } from '../core/ids.js';
import { localDate } from '../core/dates.js';
import { fileStem, formatMoneyIn } from '../core/values.js';
import { daysAhead, measureColumn, measureIn, readAmount, readMeasure, rowCurrency, typedDate } from '../logic/readers.js';

export { daysAhead, typedDate };
import { addDays, dayNumber, formatMoney, isTicked, props, readDate, readNumber, cents, showDate, startOfDay } from './readers.js';
import { RUNNING, effectiveWorkedOut, isDateLike, isTextLike } from '../logic/worked-out.js';

export {
  OPS, SUM_ERRORS, builtDefinition, effectiveWorkedOut, isArithmetic, isComplete, isDateLike, isTextLike,
  readTypedSum, sumLine, typedForm, workOutRows, workedOutDiffers,
} from '../logic/worked-out.js';

export const MAX_NEW_ROWS = 5000;
export const MAX_COLUMNS = 10;

const NUMBER_NAMES = new Set(['amount', 'cost', 'value', 'price', 'total', 'hours', 'watts']);
// Words of a column name (between underscores) that show its figures with cents.
const MONEY_WORDS = /(^|_)(amounts?|costs?|prices?|totals?|paid|fees?|charges?|rates?|owed|values?)(_|$)/;

function list(value) {
  return Array.isArray(value) ? value.filter((v) => typeof v === 'string') : [];
}

// ---- columns ------------------------------------------------------------

// A row's "currency" says what money its figures are in (shown with them);
// it is no column of its own.
const HIDDEN_KEYS = new Set(['id', 'lat', 'lng', 'tz', 'currency']);

// The columns the person added to the table while it had no rows (kept in
// the tool's data, since they live in no row yet).
export function addedColumns(data, partId) {
  return list(data && data[`__columns_${partId}`]);
}

// The columns a table shows before it declares any: those of its list's
// usual rows.
export function defaultColumns(listKey) {
  return listKey === 'activities'
    ? ['day', 'date', 'title', 'location', 'cost', 'notes']
    : ['date', 'vendor', 'category', 'amount', 'notes'];
}

// A table that declares no columns keeps the ones it showed while empty
// once rows come whose fields are among them (a checklist adding {title,
// done} to a trip's list does not cut the table down to two columns); rows
// of quite another shape show their own fields. The columns added by hand
// come before other fields of the rows, in the order they were added.
export function shownColumns(part, rows, listKey, defs = [], added = []) {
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
  const first = (Array.isArray(rows) ? rows : []).slice(0, 8).filter((row) => row && typeof row === 'object');
  const keys = first.flatMap((row) => Object.keys(row));
  if (!declared.length) {
    const usual = defaultColumns(listKey);
    if (!keys.length && !defs.length) usual.forEach(add);
    if (keys.some((k) => usual.includes(k))) usual.forEach(add);
  }
  for (const def of defs) add(def.key);
  // The columns the person added come in the order they were added: the
  // rows as stored hold their keys in another (byte) order.
  added.forEach(add);
  keys.forEach(add);
  return out.slice(0, MAX_COLUMNS);
}

// A column that holds only true and false in the rows is a tick column,
// declared or not: it shows tick boxes, never the words.
function tickedColumns(rows) {
  const seen = new Map();
  for (const row of (Array.isArray(rows) ? rows : []).slice(0, 50)) {
    if (!row || typeof row !== 'object') continue;
    for (const [key, value] of Object.entries(row)) {
      if (value === null || value === undefined || value === '') continue;
      seen.set(key, (seen.get(key) ?? true) && typeof value === 'boolean');
    }
  }
  return new Set([...seen].filter(([, onlyTicks]) => onlyTicks).map(([key]) => key));
}

// Names whose figures are codes or counts of their own, never added up: a
// phone number, a postcode, a seat number.
const CODE_NAME = /(^|_)(phone|mobile|postcode|zip|code|pin|id|ref|number|no|year)(_|$)/;
// Names of columns that hold words, whatever is typed into them.
const WORD_NAMES = new Set(['vendor', 'title', 'name', 'notes', 'note', 'description', 'category', 'location', 'item', 'who', 'status']);
const PLAIN_NUMBER = /^\s*-?\$?\s*\d[\d,]*(\.\d+)?\s*$/;
const STORED_DATE = /^\d{4}-\d{1,2}-\d{1,2}$/;
const WRITTEN_DATE = /^\d{1,2}\/\d{1,2}\/\d{4}$/;

// What the cells of the columns that the table does not type hold: a
// column whose filled cells are all dates is a date column, one whose
// filled cells are all plain numbers a number column (columns named for
// codes aside), and one with nothing in it yet takes the kind of what is
// typed first (`open`), unless its name says it holds words.
function cellKinds(rows, typed) {
  const seen = new Map();
  for (const row of (Array.isArray(rows) ? rows : []).slice(0, 50)) {
    if (!row || typeof row !== 'object') continue;
    for (const [key, value] of Object.entries(row)) {
      if (key === 'id' || key.startsWith('__') || typed(key)) continue;
      const kind = seen.get(key) ?? { filled: 0, dates: 0, numbers: 0 };
      seen.set(key, kind);
      if (value === null || value === undefined || value === '') continue;
      kind.filled += 1;
      if (typeof value === 'string' && (STORED_DATE.test(value.trim()) || WRITTEN_DATE.test(value.trim()))) kind.dates += 1;
      if ((typeof value === 'number' && Number.isFinite(value)) || (typeof value === 'string' && PLAIN_NUMBER.test(value))) kind.numbers += 1;
    }
  }
  const dates = new Set();
  const numbers = new Set();
  const open = new Set();
  for (const [key, kind] of seen) {
    if (!kind.filled) {
      if (!WORD_NAMES.has(key) && !NUMBER_NAMES.has(key)) open.add(key);
    } else if (kind.dates === kind.filled) {
      dates.add(key);
    } else if (kind.numbers === kind.filled && !CODE_NAME.test(key) && !WORD_NAMES.has(key)) {
      numbers.add(key);
    }
  }
  return { dates, numbers, open };
}

// The number columns of a table's rows that it does not declare: those the
// person added (or a file brought) whose cells hold numbers; not the usual
// columns of the list or those named for money, which are numbers anyway.
export function addedNumberColumns(part, rows, listKey) {
  const p = props(part);
  const declared = new Set([...list(p.number_columns), ...list(p.money_columns), ...list(p.date_columns),
    ...list(p.tick_columns), ...list(p.photo_columns)]);
  const usual = new Set(defaultColumns(listKey));
  const { numbers } = cellKinds(rows, (c) => declared.has(c));
  return [...numbers].filter((c) => !usual.has(c) && !NUMBER_NAMES.has(c));
}

// What the table knows of its columns.
export function columnFacts(part, defs, rows = [], parts = []) {
  const p = props(part);
  const listKey = part && part.binding_key;
  // Rows a comparator sets side by side are things weighed against each
  // other: their figures do not add up to anything.
  const compared = Array.isArray(parts) && parts.some((q) => q && q !== part && q.widget_type === 'data.comparator'
    && q.binding_key === listKey);
  const byKey = new Map(defs.map((d) => [d.key, d]));
  const money = new Set(list(p.money_columns));
  const numbers = new Set(list(p.number_columns));
  const dates = new Set(list(p.date_columns));
  const ticks = new Set(list(p.tick_columns));
  const photos = new Set(list(p.photo_columns));
  const choices = p.choice_columns && typeof p.choice_columns === 'object' ? p.choice_columns : {};
  // Whether a column adds up, as the tool was built to say from what the
  // column holds and the words it was asked with; other columns by name.
  const sums = p.sums && typeof p.sums === 'object' && !Array.isArray(p.sums) ? p.sums : {};
  for (const key of tickedColumns(rows)) {
    if (!byKey.has(key) && !money.has(key) && !numbers.has(key) && !dates.has(key) && !photos.has(key)) ticks.add(key);
  }
  const declaredKind = (c) => byKey.has(c) || money.has(c) || numbers.has(c) || dates.has(c) || ticks.has(c) || photos.has(c)
    || Boolean(choices[c]) || c === 'date';
  const cells = cellKinds(rows, declaredKind);
  // The columns some row holds something in: any other is still empty.
  const filled = new Set();
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!row || typeof row !== 'object') continue;
    for (const [key, value] of Object.entries(row)) {
      if (value !== null && value !== undefined && String(value).trim() !== '') filled.add(key);
    }
  }
  const own = typeof p.currency === 'string' && /^[a-z]{3}$/i.test(p.currency.trim()) ? p.currency.trim().toUpperCase() : 'AUD';
  return {
    // The money the table counts: its part's currency, else AUD.
    currency: own,
    worked: (c) => byKey.has(c),
    def: (c) => byKey.get(c) || null,
    money: (c) => money.has(c),
    hasMoney: money.size > 0,
    hasNumbers: numbers.size > 0,
    tick: (c) => ticks.has(c),
    photo: (c) => photos.has(c),
    choices: (c) => (Array.isArray(choices[c]) && !byKey.has(c) ? choices[c] : null),
    date: (c) => c === 'date' || dates.has(c) || cells.dates.has(c) || (byKey.has(c) && isDateLike(byKey.get(c))),
    numberLike: (c) => numbers.has(c) || NUMBER_NAMES.has(c) || cells.numbers.has(c) ||
        (byKey.has(c) && !isDateLike(byKey.get(c)) && !isTextLike(byKey.get(c))),
    // A column of plain numbers that the table does not declare: a count,
    // shown as it is (12, not 12.00) unless its name is one of money.
    counted: (c) => cells.numbers.has(c),
    // A column with nothing in it yet that takes the kind of what is typed.
    open: (c) => cells.open.has(c),
    // A column no row holds anything in yet, such as one just added.
    unfilled: (c) => !filled.has(c),
    running: (c) => byKey.has(c) && RUNNING.has(byKey.get(c).op),
    typed: (c) => numbers.has(c) || money.has(c) || dates.has(c) || ticks.has(c) || photos.has(c),
    declaredNumber: (c) => numbers.has(c),
    compared,
    sums: (c) => (typeof sums[c] === 'boolean' ? sums[c] : null),
    columns: list(p.columns),
  };
}

// A view of rows added over a table (from the row of parts or the parts
// gallery) reads that table's rows: a checklist its list, labelled by its
// first column of words and ticking its tick column; a timeline its list,
// by its first date column. {binding_key, props} for the new part, or null
// for another kind or without a table.
const VIEWS_OVER_A_TABLE = new Set(['data.checklist', 'data.timeline']);
export function viewOverTable(type, defaultProps, table, data = {}) {
  const key = table && typeof table.binding_key === 'string' ? table.binding_key : '';
  if (!VIEWS_OVER_A_TABLE.has(type) || !key) return null;
  const rows = Array.isArray(data?.[key]) ? data[key] : [];
  const defs = effectiveWorkedOut(table, data);
  const columns = shownColumns(table, rows, key, defs, addedColumns(data, table.id));
  const facts = columnFacts(table, defs, rows);
  const words = columns.filter((c) => !facts.numberLike(c) && !facts.date(c) && !facts.tick(c) && !facts.photo(c) && !facts.worked(c));
  const next = { ...(defaultProps && typeof defaultProps === 'object' ? defaultProps : {}) };
  if (type === 'data.checklist') {
    if (words.length) next.label_field = words[0];
    const tick = columns.find((c) => facts.tick(c));
    if (tick) next.checked_field = tick;
  } else {
    const date = columns.find((c) => facts.date(c));
    if (date) next.date_field = date;
    if (words.length) next.title_field = words[0];
  }
  return { binding_key: key, props: next };
}

// Whether a column holds money: declared so, or (when the table declares no
// money columns) named for an amount of money.
const MONEY_NAME = /(^|_)(amount|cost|price|total|paid|fee|fees|charge|owed|spent|budget|balance)(_|$)/;
export function isMoneyColumn(column, facts) {
  return facts.money(column) || (!facts.hasMoney && !facts.declaredNumber(column) && MONEY_NAME.test(column));
}

// The text a cell shows while it is not being edited: money as money
// ($1,450.00; €25.00 in a row in euros), everything else as cellText gives
// it for editing.
export function cellShown(value, column, facts, money = formatMoney, currency = null) {
  const text = cellText(value, column, facts);
  if (text === '' || facts.date(column) || !isMoneyColumn(column, facts)) return text;
  const n = typeof value === 'number' ? value : readNumber(value);
  if (n === null) return text;
  return currency && currency !== facts.currency ? formatMoneyIn(n, currency) : money(n);
}

// Why a cell of a number or money column counts for nothing: it holds text
// that reads as no figure. '' for a cell that counts (or is empty).
export function unreadCell(value, column, facts) {
  if (!facts.numberLike(column) || facts.worked(column) || facts.date(column) || facts.tick(column)) return '';
  if (typeof value !== 'string' || value.trim() === '' || readNumber(value) !== null) return '';
  return isMoneyColumn(column, facts)
    ? `Quorvel cannot count “${value.trim()}” as an amount, so it is left out of the total. Type a figure, such as 12.50 or €12.50.`
    : `Quorvel cannot count “${value.trim()}” as a number, so it is left out of the total. Type a figure, such as 12.`;
}

// The text a cell holds for editing.
export function cellText(value, column, facts) {
  if (value === null || value === undefined) return '';
  if (facts.date(column) && typeof value === 'string') return showDate(value);
  const numeric = typeof value === 'number' || (facts.numberLike(column) && readNumber(value) !== null);
  if (numeric && !(typeof value === 'string' && value.trim() === '')) {
    const n = typeof value === 'number' ? value : readNumber(value);
    if (n === null) return String(value);
    const counted = typeof facts.counted === 'function' && facts.counted(column);
    const twoPlaces = (!facts.hasMoney && !facts.hasNumbers && !counted) || facts.money(column)
      || (!facts.hasMoney && MONEY_WORDS.test(column));
    return twoPlaces ? n.toFixed(2) : String(cents(n));
  }
  return String(value);
}

// What an edited field stores: the trimmed text; in a date column the day
// it names in the stored form (YYYY-MM-DD), whatever form it was typed in;
// in a number-like column its number.
// A column with nothing in it yet becomes a date column with a day written
// in full (a year in it) and a number column with a plain number.
const FULL_DATE = /^(\d{1,2}[./-]\d{1,2}[./-](\d{2}|\d{4})|\d{4}[-/]\d{1,2}[-/]\d{1,2}|\d{1,2}(st|nd|rd|th)?\s+[a-z]+\.?,?\s+\d{4}|[a-z]+\.?\s+\d{1,2}(st|nd|rd|th)?,?\s+\d{4})$/i;

// A figure in a number or money column is read as a person types it:
// "12,50" is 12.50 (as files are read), "1.250,50" and "1 250" group
// thousands, "(15.00)" and "-€20" are below zero; in a money column the
// currency written with it ("€25", "25 EUR") goes to the row (editedRow).
// Text that reads as no figure is kept as typed (unreadCell marks it).
export function editedValue(text, column, facts, today = new Date()) {
  const t = String(text ?? '').trim();
  const open = typeof facts.open === 'function' && facts.open(column);
  if (facts.date(column) || (open && FULL_DATE.test(t))) {
    const d = typedDate(t, today, daysAhead(column));
    return d ? localDate(d) : t;
  }
  if (facts.numberLike(column) || (open && PLAIN_NUMBER.test(t) && !CODE_NAME.test(column))) {
    const money = isMoneyColumn(column, facts);
    const read = readAmount(t, { money });
    if (read && (money || read.currency === null || read.currency === '$')) return read.value;
    // A measure in a column of that measure, in the column's unit: "82.3 kg"
    // and "180 lb" in weight_kg.
    const unit = money ? null : measureColumn(column);
    const measured = unit ? measureIn(readMeasure(t), unit) : null;
    if (measured !== null) return measured;
  }
  return t;
}

const DOLLARS = new Set(['AUD', 'USD', 'NZD', 'CAD', 'SGD', 'HKD']);

// The row with one cell edited: its value as editedValue reads it, and, for
// money typed with a currency, the row's currency: kept only when it is not
// the table's own, so that a row in the table's money stays as rows always
// were. A bare "$" is the table's dollar; a figure typed with no currency
// keeps the row's.
export function editedRow(row, column, text, facts, today = new Date()) {
  const value = editedValue(text, column, facts, today);
  const next = { ...row, [column]: value };
  if (typeof value !== 'number' || facts.date(column) || !isMoneyColumn(column, facts)) return next;
  const typed = readAmount(String(text ?? '').trim(), { money: true })?.currency;
  if (!typed) return next;
  const code = typed === '$' ? (DOLLARS.has(facts.currency) ? facts.currency : 'USD') : typed;
  if (code === facts.currency) delete next.currency;
  else next.currency = code;
  return next;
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
  const row = { id: newRowId(taken, now.getTime()) };
  for (const c of columns) if (!facts.worked(c)) row[c] = dateByName(c) ? localDate(now) : '';
  return row;
}

// Why a text typed as a new column's name is none: a number, an amount, a
// date or a time is what a cell holds. Null for a name.
export function columnNameProblem(text) {
  const t = String(text ?? '').trim();
  if (!/^[-+$€£]?\s*[\d.,:/\s%-]+$/.test(t)) return null;
  return `“${t}” reads as something to go in a cell, not a column’s name. Type the name the column should have, such as “dose”.`;
}

export function columnName(text) {
  return String(text ?? '').trim().toLowerCase().replace(/[^a-z0-9_]+/g, '_');
}

// A column added to every row. An empty table keeps it among its added
// columns instead (addedColumns): a row made for it would be a row the
// person never typed.
export function addColumn(rows, name, facts) {
  const filler = facts.numberLike(name) || NUMBER_NAMES.has(name) ? 0 : '';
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

// The columns "Work a column out" can fill in: number columns, and a
// column still empty (one added for it) unless its name says it holds
// words.
export function freeColumns(columns, facts) {
  const empty = (c) => typeof facts.unfilled === 'function' && facts.unfilled(c) && !WORD_NAMES.has(c);
  return columns.filter((c, i) => i > 0 && !facts.worked(c) && !facts.tick(c) && !facts.photo(c) && !facts.date(c)
    && (facts.numberLike(c) || facts.money(c) || empty(c)));
}

// The column "Work a column out" starts with: the last one still empty (the
// one just added for it), else the first it can fill in.
export function columnToWorkOut(columns, facts) {
  const free = freeColumns(columns, facts);
  const empty = free.filter((c) => typeof facts.unfilled === 'function' && facts.unfilled(c));
  return empty.length ? empty.at(-1) : free[0];
}

// ---- footer and export --------------------------------------------------------

// Figures that do not add up, by their column's name: rates and figures per
// something, prices of one, averages, ratings, scores, levels, readings,
// measurements of a body or a place (a weight, a blood pressure, a
// temperature) and ages, intervals ("water every 7 days"), and days until
// or since a day.
const NOT_ADDED_NAME = new RegExp([
  '(^|_)(rate|rates|per|each|unit_price|avg|average|mean|ratio|rating|ratings|star|stars|score|scores|mood|grade',
  '|rank|level|percent|percentage|pct|age|temperature|temp|pulse|bpm|bmi|speed|pace|reading|readings',
  '|measurement|measurements|weight|weights|height|heights|systolic|diastolic|bp|pressure|glucose|sugar',
  '|cholesterol|oxygen|spo2|saturation|humidity|odometer',
  '|every|interval|intervals|frequency|often)(_|$)',
  '|(^|_)days?_(until|till|left|to|since|ago|remaining)(_|$)',
].join(''));
// A price beside a count of things is the price of one of them.
const PRICE_NAME = /^(price|prices|unit_cost|cost_price|sale_price|retail_price)$/;
const QUANTITY_NAME = /(^|_)(quantity|quantities|qty|count|stock|on_hand|in_stock|units|how_many|number|left|pieces)(_|$)/;

// Quantities beside a column of their units (2 kg, 6 tins, 12 eggs) are
// of unlike things.
const UNIT_NAME = /^(unit|units|measure|unit_of_measure|uom)$/;

function quantitiesOfUnlikeThings(column, facts) {
  return QUANTITY_NAME.test(column) && !UNIT_NAME.test(column)
    && facts.columns.some((c) => c !== column && UNIT_NAME.test(String(c).toLowerCase()));
}

function priceOfOne(column, facts) {
  if (!PRICE_NAME.test(column)) return false;
  if (facts.columns.some((c) => c !== column && QUANTITY_NAME.test(String(c).toLowerCase()))) return true;
  // A price that a worked-out column multiplies by something else.
  return facts.columns.some((c) => {
    const def = facts.def(c);
    return def && def.op === 'multiply' && Array.isArray(def.of) && def.of.includes(column);
  });
}

// Worked-out figures that do not add up: shares (one figure divided by
// another), days from or to today, years between two days, averages and
// latest values taken from another list.
function workedAddsUp(def) {
  if (['divide', 'years_between', 'days_until_yearly', 'next_yearly', 'time_in'].includes(def.op)) return false;
  if (def.op === 'days_between') return !(Array.isArray(def.of) && def.of.includes('today'));
  if (def.op === 'from_list') return def.take === 'count' || def.take === 'sum';
  return true;
}

// Whether a column's figures add up to something that means anything: an
// amount, a count, a quantity or a duration, not a rate, a price of one, a
// reading, quantities in different units, an interval, a rating or a
// days-until, nor any figure of rows compared side by side. A table whose
// props "sums" says so for the column is taken at its word.
export function addsUp(column, facts) {
  if (facts.compared) return false;
  const said = facts.sums ? facts.sums(column) : null;
  if (said !== null) return said && (!facts.def(column) || workedAddsUp(facts.def(column)));
  if (NOT_ADDED_NAME.test(String(column).toLowerCase())) return false;
  if (priceOfOne(String(column).toLowerCase(), facts)) return false;
  if (quantitiesOfUnlikeThings(String(column).toLowerCase(), facts)) return false;
  const def = facts.def(column);
  return !def || workedAddsUp(def);
}

// The sum under each number-like column other than the first, running
// totals and figures that do not add up, in the form of the column's cells:
// {column: text}.
export function footerSums(rows, columns, facts, formatMoney) {
  const out = {};
  columns.forEach((c, i) => {
    if (i === 0 || !facts.numberLike(c) || facts.running(c) || !addsUp(c, facts)) return;
    if (!isMoneyColumn(c, facts)) {
      out[c] = cellText(cents(rows.reduce((a, r) => a + (readNumber(r && r[c]) ?? 0), 0)), c, facts);
      return;
    }
    // Money in another currency is added up apart: "$1,250.00 + €480.00".
    let own = 0;
    let owned = false;
    const others = new Map();
    for (const r of rows) {
      const n = readNumber(r && r[c]);
      if (n === null) continue;
      const code = rowCurrency(r, facts.currency);
      if (code) others.set(code, (others.get(code) ?? 0) + n);
      else {
        own += n;
        owned = true;
      }
    }
    const sums = owned || !others.size ? [formatMoney(cents(own))] : [];
    for (const [code, sum] of others) sums.push(formatMoneyIn(cents(sum), code));
    out[c] = sums.join(' + ');
  });
  return out;
}

// The file is named for the tool and the table: "<tool>-<table>.csv", the
// table's name left out when it is the tool's. It says which rows are in
// another currency, as the table does. It holds every column of the rows:
// the shown ones first, then those the table leaves out for room (past the
// tenth, or held only by rows after the first few), in the order met.
export function csvExport({ tool = '', table = '' }, shown, rows, facts) {
  const all = [...shown];
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    for (const key of Object.keys(row)) {
      if (key !== 'id' && key !== 'currency' && !key.startsWith('__') && !all.includes(key)) all.push(key);
    }
  }
  const foreign = !shown.includes('currency') && rows.some((row) => rowCurrency(row, facts.currency));
  const columns = foreign ? [...all, 'currency'] : all;
  const lines = [columns];
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    lines.push(columns.map((c) => {
      if (foreign && c === 'currency') return rowCurrency(row, facts.currency) ?? facts.currency;
      const v = row[c];
      if (facts.photo(c)) return typeof v === 'string' && v ? 'photo' : '';
      if (facts.tick(c)) return isTicked(v) ? 'yes' : 'no';
      return v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : v;
    }));
  }
  const names = [fileStem(tool) || 'tool', fileStem(table)].filter((n, i, all) => n && all.indexOf(n) === i);
  return { name: `${names.join('-')}.csv`, type: 'text/csv', text: csvText(lines) };
}


