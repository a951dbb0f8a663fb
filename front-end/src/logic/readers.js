// The common readers of part kinds: ticks, numbers, dates, the list a part
// shows, the table of a list, row labels, amounts and the picked row. This is
// their one implementation; the part rendering reaches them through
// src/parts/readers.js. An amount is written in the page's locale
// (core/values.js pageLocale), never the process's.

import { localDate, parseLocalDate } from '../core/dates.js';
import { formatMoney as writeMoney, formatNumber, pageLocale } from '../core/values.js';

export const LIST_FALLBACKS = ['expenses', 'records', 'items', 'activities', 'stops'];

const TICKED_TEXTS = new Set(['true', 'yes', 'y', '1', 'done', 'paid']);

export function isTicked(value) {
  if (value === true) return true;
  if (typeof value === 'string') return TICKED_TEXTS.has(value.trim().toLowerCase());
  if (typeof value === 'number') return value === 1;
  return false;
}

// A number, or null: a text is read as readAmount reads it, when it names
// no currency or only "$" (a figure in euros is no number of the page's
// dollars); blanks and other values are no number.
export function readNumber(value) {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const read = readAmount(value);
  return read && (read.currency === null || read.currency === '$') ? read.value : null;
}

// The currencies a person writes beside a figure, by their code. "$" alone
// is the dollar of whoever reads it. The same marks as the program's reader
// of written values (testing/data/written-values.json holds the cases both
// read alike).
const CURRENCY_MARKS = new Map([
  ['A$', 'AUD'], ['AU$', 'AUD'], ['US$', 'USD'], ['NZ$', 'NZD'], ['C$', 'CAD'], ['CA$', 'CAD'], ['S$', 'SGD'],
  ['HK$', 'HKD'], ['R$', 'BRL'], ['€', 'EUR'], ['£', 'GBP'], ['¥', 'JPY'], ['₹', 'INR'], ['₪', 'ILS'], ['₩', 'KRW'],
  ['₽', 'RUB'], ['₺', 'TRY'], ['฿', 'THB'], ['₫', 'VND'], ['₱', 'PHP'], ['₴', 'UAH'], ['₦', 'NGN'], ['ZŁ', 'PLN'],
  ['$', '$'], ['DOLLAR', '$'], ['DOLLARS', '$'], ['EURO', 'EUR'], ['EUROS', 'EUR'], ['BUCKS', '$'],
  ...['AUD', 'USD', 'EUR', 'GBP', 'NZD', 'CAD', 'CHF', 'JPY', 'INR', 'SEK', 'NOK', 'DKK', 'SGD', 'HKD', 'ILS', 'KRW',
    'RUB', 'THB', 'VND', 'PHP', 'UAH', 'NGN', 'PLN', 'BRL', 'ZAR', 'MXN', 'CNY', 'CZK'].map((c) => [c, c]),
]);
const MARK = String.raw`(A\$|AU\$|US\$|NZ\$|CA?\$|S\$|HK\$|R\$|\$|€|£|¥|₹|₪|₩|₽|₺|฿|₫|₱|₴|₦|zł|[A-Z]{3}|dollars?|euros?|bucks)`;
const MARK_BEFORE = new RegExp(String.raw`^${MARK}(?![a-z])\s*`, 'i');
const MARK_AFTER = new RegExp(String.raw`\s*${MARK}$`, 'i');

function markOf(text) {
  return CURRENCY_MARKS.get(text.toUpperCase()) ?? null;
}

// The value of a figure's digits, or null: whole (1250), with cents after a
// point or a comma (12.50, 12,50, 12,5), with thousands grouped by commas,
// points, blanks or apostrophes (1,250, 1.250.000, 1 250, 1'250) and then
// cents after the other mark (1,250.50, 1.250,50, 1 234,56), or in
// scientific form (1e3). A lone point before three digits (1.250) is a
// decimal point, unless `money`, where it groups thousands as a comma does:
// cents never run to three places.
const GROUPED = [
  [',', /^(\d{1,3}(?:,\d{3})+)(?:\.(\d+))?$/],
  ['.', /^(\d{1,3}(?:\.\d{3})+)(?:,(\d+))?$/],
  [' ', /^(\d{1,3}(?: \d{3})+)(?:[.,](\d+))?$/],
  ["'", /^(\d{1,3}(?:'\d{3})+)(?:[.,](\d+))?$/],
];

function digitsValue(digits, money) {
  if (/^\d+$/.test(digits)) return Number(digits);
  if (/^\d*[.,]\d{1,2}$/.test(digits) || /^\d+[.,]$/.test(digits)) return Number(digits.replace(',', '.'));
  for (const [group, pattern] of GROUPED) {
    const m = pattern.exec(digits);
    if (!m) continue;
    if (group === '.' && m[2] === undefined && !money && !/\..*\./.test(m[1])) return Number(digits);
    return Number(`${m[1].split(group).join('')}${m[2] === undefined ? '' : `.${m[2]}`}`);
  }
  if (/^(?:\d+\.\d*|\.\d+|\d+)(?:e[-+]?\d+)?$/i.test(digits)) return Number(digits);
  return null;
}

// A figure as a person types or a file writes it: {value, currency} or
// null. The currency is the code of the one written with it (€25, 25 EUR,
// US$40, 12 dollars gives "$"), or null when none is. A minus before or
// after the mark (-€20, €-20), or brackets around it all ((15.00)), make it
// below zero; a trailing ".-" or ",-" (CHF 45.-, 1.099,-) means no cents,
// so the points before it group thousands.
export function readAmount(value, { money = false } = {}) {
  if (typeof value === 'number') return Number.isFinite(value) ? { value, currency: null } : null;
  if (typeof value !== 'string') return null;
  let text = value.replace(/[\u00a0\u202f\u2009]/g, ' ').replace(/[\u2212\u2013]/g, '-').replace(/[’]/g, "'").trim();
  let negative = false;
  const bracketed = /^\((.*)\)$/.exec(text);
  if (bracketed) {
    negative = true;
    text = bracketed[1].trim();
  }
  const sign = () => {
    if (/^[-+]/.test(text)) {
      negative = negative !== (text[0] === '-');
      text = text.slice(1).trim();
    }
  };
  sign();
  // A credit ("15.00 CR") is money back; a debit ("DR") is as it stands.
  const credit = /\s+(cr|dr)$/i.exec(text);
  if (credit) {
    if (credit[1].toLowerCase() === 'cr') negative = !negative;
    text = text.slice(0, credit.index).trim();
  }
  let currency = null;
  const before = MARK_BEFORE.exec(text);
  if (before && markOf(before[1])) {
    currency = markOf(before[1]);
    text = text.slice(before[0].length);
    sign();
  }
  let whole = false;
  const noCents = () => {
    if (!/\d[.,]-$/.test(text)) return;
    whole = true;
    text = text.slice(0, -2);
  };
  noCents();
  const after = MARK_AFTER.exec(text);
  if (after && markOf(after[1]) && currency === null && /\d$/.test(text.slice(0, after.index) || '')) {
    currency = markOf(after[1]);
    text = text.slice(0, after.index);
  }
  noCents();
  if (!/^[\d.]/.test(text)) return null;
  // Thousands written "1.5k", "20k".
  const kilo = /^(\d{1,6}(?:[.,]\d{1,2})?)k$/i.exec(text);
  if (kilo) {
    const k = Number(kilo[1].replace(',', '.')) * 1000;
    return { value: negative && k !== 0 ? -k : k, currency };
  }
  const n = digitsValue(text, money || whole || currency !== null);
  if (n === null || !Number.isFinite(n)) return null;
  return { value: negative && n !== 0 ? -n : n, currency };
}

// Measures as a person types them: "82.3 kg", "81,9 kg", "180 lb", "5.2 km",
// "3.2 miles", "500 ml", "27:45", "1:58:30", "45 min". {kind, value, unit}
// or null; a time taken is in seconds. The program's reader reads the same
// (testing/data/written-values.json).
const MEASURE_UNITS = {
  kg: ['mass', 'kg'], kgs: ['mass', 'kg'], kilo: ['mass', 'kg'], kilos: ['mass', 'kg'], kilogram: ['mass', 'kg'],
  kilograms: ['mass', 'kg'], g: ['mass', 'g'], gram: ['mass', 'g'], grams: ['mass', 'g'], lb: ['mass', 'lb'],
  lbs: ['mass', 'lb'], km: ['length', 'km'], kms: ['length', 'km'], kilometre: ['length', 'km'],
  kilometres: ['length', 'km'], kilometer: ['length', 'km'], kilometers: ['length', 'km'], m: ['length', 'm'],
  metre: ['length', 'm'], metres: ['length', 'm'], meter: ['length', 'm'], meters: ['length', 'm'],
  mi: ['length', 'mi'], mile: ['length', 'mi'], miles: ['length', 'mi'], cm: ['length', 'cm'], mm: ['length', 'mm'],
  l: ['volume', 'l'], litre: ['volume', 'l'], litres: ['volume', 'l'], liter: ['volume', 'l'], liters: ['volume', 'l'],
  ml: ['volume', 'ml'], kcal: ['energy', 'kcal'], cal: ['energy', 'kcal'],
  min: ['duration', 60], mins: ['duration', 60], minute: ['duration', 60], minutes: ['duration', 60],
  h: ['duration', 3600], hr: ['duration', 3600], hrs: ['duration', 3600], hour: ['duration', 3600],
  hours: ['duration', 3600], s: ['duration', 1], sec: ['duration', 1], secs: ['duration', 1],
  second: ['duration', 1], seconds: ['duration', 1],
};
const MEASURE_BASE = {
  kg: 1, g: 0.001, lb: 0.45359237, km: 1000, m: 1, mi: 1609.344, cm: 0.01, mm: 0.001, l: 1, ml: 0.001, kcal: 1,
  s: 1, min: 60, h: 3600,
};
const MEASURE_KIND = {
  kg: 'mass', g: 'mass', lb: 'mass', km: 'length', m: 'length', mi: 'length', cm: 'length', mm: 'length',
  l: 'volume', ml: 'volume', kcal: 'energy', s: 'duration', min: 'duration', h: 'duration',
};

export function readMeasure(value) {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  let m = /^(\d{1,3}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (m) {
    const seconds = m[3] === undefined ? Number(m[1]) * 60 + Number(m[2])
      : Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]);
    return { kind: 'duration', value: seconds, unit: 's' };
  }
  m = /^(\d+(?:[.,]\d+)?)\s*([a-z]+)$/i.exec(text);
  if (!m) return null;
  const unit = MEASURE_UNITS[m[2].toLowerCase()];
  if (!unit) return null;
  const n = Number(m[1].replace(',', '.'));
  if (unit[0] === 'duration') return { kind: 'duration', value: n * unit[1], unit: 's' };
  return { kind: unit[0], value: n, unit: unit[1] };
}

// The measure in `unit`, kept to three places when it is converted; null
// when it is a measure of another kind.
export function measureIn(measure, unit) {
  if (!measure || MEASURE_KIND[unit] !== measure.kind) return null;
  if (unit === measure.unit) return measure.value;
  return Math.round((measure.value * MEASURE_BASE[measure.unit] / MEASURE_BASE[unit]) * 1000) / 1000;
}

// The unit a column of measures keeps, by its name: the unit it ends with
// (weight_kg, distance_mi, minutes), or its kind's usual one (weight,
// distance); null for any other column.
const COLUMN_UNITS = {
  kg: 'kg', kgs: 'kg', kilos: 'kg', g: 'g', grams: 'g', lb: 'lb', lbs: 'lb', km: 'km', kms: 'km', mi: 'mi',
  miles: 'mi', m: 'm', metres: 'm', meters: 'm', cm: 'cm', l: 'l', litres: 'l', liters: 'l', ml: 'ml', kcal: 'kcal',
  calories: 'kcal', min: 'min', mins: 'min', minutes: 'min', s: 's', sec: 's', secs: 's', seconds: 's', h: 'h',
  hrs: 'h', hours: 'h',
};
const COLUMN_KINDS = { weight: 'kg', mass: 'kg', distance: 'km', dist: 'km', calories: 'kcal', volume: 'l' };
export function measureColumn(name) {
  const words = String(name ?? '').toLowerCase().split(/[_\s-]+/).filter(Boolean);
  if (!words.length) return null;
  const last = words[words.length - 1];
  if (COLUMN_UNITS[last] && (words.length > 1 || last.length > 2)) return COLUMN_UNITS[last];
  for (const word of words) if (COLUMN_KINDS[word]) return COLUMN_KINDS[word];
  return null;
}

function validDay(y, m, d) {
  const date = new Date(y, m - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return date;
}

// A local date at midnight, or null. "today" is today; a text beginning
// YYYY-M-D, or exactly D/M/YYYY, is that day.
export function readDate(value, today = new Date()) {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : startOfDay(value);
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text.toLowerCase() === 'today') return startOfDay(today);
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)/.exec(text);
  if (m) return validDay(Number(m[1]), Number(m[2]), Number(m[3]));
  m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(text);
  if (m) return validDay(Number(m[3]), Number(m[2]), Number(m[1]));
  return null;
}

const MONTH_NAMES = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october',
  'november', 'december'];

// 1 to 12 for a month's name or its start of three letters or more ("Nov",
// "Sept."), else 0.
function monthOf(word) {
  const w = word.toLowerCase().replace(/\.$/, '');
  return w.length < 3 ? 0 : MONTH_NAMES.findIndex((name) => name.startsWith(w)) + 1;
}

const WEEKDAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

// 0 (Sunday) to 6 for a weekday's name, or its start of three letters or
// more when `short` ("fri", "thurs"); -1 for anything else.
function weekdayOf(word, short) {
  const w = word.toLowerCase();
  return WEEKDAYS.findIndex((name) => name === w || (short && w.length >= 3 && w.length <= 5 && name.startsWith(w)));
}

// A column whose days are still to come: a day typed with no year there is
// the next such day, elsewhere the last one.
const AHEAD_COLUMN = /(^|_)(due|deadline|expires?|expiry|renew|renewal|next|until|return|appointment|booking)(_|$)/;
export function daysAhead(column) {
  return AHEAD_COLUMN.test(String(column ?? '').toLowerCase());
}

// The day a person typed into a date cell: what the table shows (D/M/YYYY),
// the stored form, D.M.YYYY or D-M-YYYY, YYYY/M/D, "5 Nov 2026",
// "November 5, 2026", a year of two digits ("5/11/26", one of this
// century), or a day named by words: "today", "yesterday", "tomorrow",
// "the day before yesterday", "3 days ago", "last Friday", "on Sunday",
// "next Monday", "Friday". Without a year ("5/11", "Nov 5") it is the last
// such day on or before today, or, when `ahead`, the next on or after it;
// a weekday alone is the last one. The program reads the same
// (testing/data/written-values.json). Null for anything else.
export function typedDate(text, today = new Date(), ahead = false) {
  const t = String(text ?? '').trim();
  const read = readDate(t, today);
  if (read) return read;
  const lower = t.toLowerCase().replace(/^the\s+/, '');
  const start = startOfDay(today);
  const near = { yesterday: -1, tomorrow: 1, tonight: 0, 'day before yesterday': -2 }[lower];
  if (near !== undefined) return addDays(start, near);
  let m = /^(\d{1,3})\s+(days?|weeks?)\s+ago$/.exec(lower);
  if (m) return addDays(start, -Number(m[1]) * (m[2].startsWith('week') ? 7 : 1));
  m = /^(?:(last|next|on|this)\s+)?([a-z]+)\.?$/.exec(lower);
  if (m) {
    const weekday = weekdayOf(m[2], m[1] !== undefined);
    if (weekday >= 0) {
      const back = (today.getDay() - weekday + 7) % 7;
      const on = (weekday - today.getDay() + 7) % 7;
      const shift = { last: -(back || 7), next: on || 7, this: on }[m[1]] ?? -back;
      return addDays(start, shift);
    }
  }
  const day = (y, month, d) => {
    if (y !== undefined) return readDate(`${y.length === 2 ? 2000 + Number(y) : y}-${month}-${d}`, today);
    // No year: the last such day on or before today, or the next one on or
    // after it (29 February looked for over a few years).
    for (let step = 0; step <= 8; step += 1) {
      const year = today.getFullYear() + (ahead ? step : -step);
      const date = readDate(`${year}-${month}-${d}`, today);
      if (date && (ahead ? date >= start : date <= start)) return date;
    }
    return null;
  };
  m = /^(\d{1,2})([./-])(\d{1,2})(?:\2(\d{2}|\d{4}))?$/.exec(t);
  if (m) return day(m[4], m[3], m[1]);
  m = /^(\d{4})\/(\d{1,2})\/(\d{1,2})$/.exec(t);
  if (m) return day(m[1], m[2], m[3]);
  m = /^(\d{1,2})(?:st|nd|rd|th)?\s+([a-z]+\.?)(?:,?\s+(\d{4}|\d{2}))?$/i.exec(t);
  if (m && monthOf(m[2])) return day(m[3], monthOf(m[2]), m[1]);
  m = /^([a-z]+\.?)\s+(\d{1,2})(?:st|nd|rd|th)?(?:,?\s+(\d{4}|\d{2}))?$/i.exec(t);
  if (m && monthOf(m[1])) return day(m[3], monthOf(m[1]), m[2]);
  return null;
}

export function startOfDay(date) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

// A day number that counts whole calendar days, free of summer-time shifts.
export function dayNumber(date) {
  return Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / 86400000);
}

export function daysBetween(later, earlier) {
  return dayNumber(later) - dayNumber(earlier);
}

export function addDays(date, days) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

export { localDate, parseLocalDate };

// The day of `year` with the date's month and day; 29 February falls on
// 1 March in a year that has none.
export function anniversary(date, year) {
  return new Date(year, date.getMonth(), date.getDate());
}

// The next return of a yearly date (a birthday, an anniversary, a renewal):
// this year's when it is today or still to come, else next year's.
export function nextYearly(date, today) {
  const thisYear = anniversary(date, today.getFullYear());
  return dayNumber(thisYear) >= dayNumber(startOfDay(today)) ? thisYear : anniversary(date, today.getFullYear() + 1);
}

// The date columns that stand for a yearly event, as a table declares them
// (`yearly_dates`): of the table given, or of the table of a list.
export function yearlyDatesOf(table) {
  const declared = props(table).yearly_dates;
  return Array.isArray(declared) ? declared.filter((c) => typeof c === 'string' && c !== '') : [];
}

export function yearlyDates(listKey, parts) {
  return yearlyDatesOf(tableFor(listKey, parts));
}

export const MONTHS_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// The key of the list a part shows: its binding key when the data holds a
// list there, else the first fallback list; null when there is none.
export function listKeyOf(part, data) {
  const key = part && part.binding_key;
  if (data && key && Array.isArray(data[key])) return key;
  if (data) for (const k of LIST_FALLBACKS) if (Array.isArray(data[k])) return k;
  return null;
}

// The list a tool is about, for the parts that count its rows without a
// list of their own (a banner's "<N> rows"): the list of its first table,
// else the first list a part is bound to, else the first usual list that
// holds rows.
export function mainListKey(data, parts) {
  const isList = (key) => Boolean(data) && typeof key === 'string' && key !== '' && Array.isArray(data[key]);
  const all = Array.isArray(parts) ? parts : [];
  const table = all.find((p) => p && p.widget_type === 'data.grid' && isList(p.binding_key));
  if (table) return table.binding_key;
  const bound = all.find((p) => p && isList(p.binding_key));
  if (bound) return bound.binding_key;
  return LIST_FALLBACKS.find((k) => isList(k) && data[k].length) ?? LIST_FALLBACKS.find(isList) ?? null;
}

export function rowsOf(part, data) {
  const key = listKeyOf(part, data);
  return key ? data[key] : [];
}

export function props(part) {
  return part && part.props && typeof part.props === 'object' && !Array.isArray(part.props) ? part.props : {};
}

// The first table part bound to a list, or null.
export function tableFor(listKey, parts) {
  if (!Array.isArray(parts)) return null;
  return parts.find((p) => p && p.widget_type === 'data.grid' && p.binding_key === listKey) || null;
}

export function isBlank(value) {
  return value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
}

function textOf(value) {
  return typeof value === 'string' ? value.trim() : '';
}

const NAME_FIELDS = ['name', 'title', 'who', 'person', 'member', 'item'];

// The words that name a row: the label column of its list's table, else a
// name-like field, else the first plain text field.
export function rowLabel(row, listKey, parts) {
  if (!row || typeof row !== 'object') return '';
  const table = tableFor(listKey, parts);
  if (table) {
    const p = props(table);
    const columns = Array.isArray(p.columns) ? p.columns.filter((c) => typeof c === 'string' && c !== 'id') : [];
    if (columns.length) {
      const by = p.link && p.link.kind === 'rows_of' ? p.link.by : null;
      const dates = new Set(Array.isArray(p.date_columns) ? p.date_columns : []);
      const column = columns.find((c) => c !== by && !dates.has(c) && c !== 'date') ?? columns[0];
      if (Object.prototype.hasOwnProperty.call(row, column) && row[column] !== null && row[column] !== undefined) {
        return String(row[column]).trim();
      }
    }
  }
  for (const f of NAME_FIELDS) if (textOf(row[f])) return textOf(row[f]);
  for (const [k, v] of Object.entries(row)) {
    if (k === 'id' || typeof v !== 'string') continue;
    const t = v.trim();
    if (!t || /^(true|false)$/i.test(t) || /^\d{4}-\d{2}-\d{2}/.test(t)) continue;
    return t;
  }
  return '';
}

// Amounts by unit: "plain" 0 to 2 decimals; "AUD" (the default) or "$" as
// dollars with exactly 2 decimals; any other unit 0 to 2 decimals and the unit.
export function formatAmount(value, unit = 'AUD', locale = pageLocale()) {
  const n = typeof value === 'number' ? value : readNumber(value) ?? 0;
  const u = unit === null || unit === undefined || unit === '' ? 'AUD' : String(unit);
  if (u === 'AUD' || u === '$') return writeMoney(n, locale);
  const text = formatNumber(n, 0, 2, locale);
  return u === 'plain' ? text : `${text} ${u}`;
}

// Dollars with exactly 2 decimals (a text read as a number first).
export function formatMoney(value, locale = pageLocale()) {
  return writeMoney(typeof value === 'number' ? value : readNumber(value) ?? 0, locale);
}

// The currency a row's amount is marked with ("currency": "EUR"), when it is
// another than `own`, the tool's; null for the tool's own money.
export function rowCurrency(row, own = null) {
  const code = row && typeof row === 'object' && typeof row.currency === 'string' ? row.currency.trim().toUpperCase() : '';
  return /^[A-Z]{3}$/.test(code) && code !== own ? code : null;
}

// What a figure of money says of the rows it counts that are in another
// currency than the one it counts ("1 row in EUR is counted as AUD here."),
// or '' when there are none.
export function otherCurrencyText(rows, unit) {
  const marked = (Array.isArray(rows) ? rows : []).filter((r) => rowCurrency(r, unit));
  if (!marked.length) return '';
  return otherCurrencyWords(marked.length, [...new Set(marked.map((r) => rowCurrency(r, unit)))], unit);
}

// The same of `count` rows in the currencies `codes`, as a figure worked
// out elsewhere (the tool's tile) tells of them.
export function otherCurrencyWords(count, codes, unit) {
  if (!(count > 0) || !Array.isArray(codes) || !codes.length) return '';
  const names = codes.length === 1 ? codes[0] : `${codes.slice(0, -1).join(', ')} and ${codes[codes.length - 1]}`;
  const counted = !unit || unit === '$' ? 'dollars' : unit;
  return `${count === 1 ? '1 row' : `${count} rows`} in ${names} ${count === 1 ? 'is' : 'are'} counted as ${counted} here.`;
}

// Whether a figure's unit is money.
export function isMoneyUnit(unit) {
  return unit === '$' || /^[A-Z]{3}$/.test(String(unit ?? ''));
}

function rowId(row) {
  return row && row.id !== undefined && row.id !== null ? String(row.id) : null;
}

// The picked row of a list, or null.
export function pickedRow(data, listKey) {
  const id = data ? data[`__picked_${listKey}`] : null;
  if (isBlank(id) || !Array.isArray(data[listKey])) return null;
  return data[listKey].find((r) => rowId(r) === String(id)) || null;
}
