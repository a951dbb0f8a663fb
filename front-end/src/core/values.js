// Reading the values a tool's rows hold (ticks, numbers, dates) and writing
// amounts, the same way in every part. Nothing here goes through the
// process's locale: a locale is passed in where the person's own should show.

import { localDate } from './dates.js';

const TICKED = new Set(['true', 'yes', 'y', '1', 'done', 'paid']);

export function isTicked(value) {
  if (value === true) return true;
  if (typeof value !== 'string') return false;
  return TICKED.has(value.trim().toLowerCase());
}

// A number from a cell: "$" and "," are dropped; null when blank or not finite.
export function readNumber(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.replace(/[$,]/g, '').trim();
  if (text === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

function validDay(y, m, d) {
  const date = new Date(y, m - 1, d);
  return date.getFullYear() === y && date.getMonth() === m - 1 && date.getDate() === d ? date : null;
}

// A cell as a local calendar day (a Date at local midnight), or null:
// "today", a text beginning YYYY-M-D, or exactly D/M/YYYY.
export function readDate(value, now = new Date()) {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : validDay(value.getFullYear(), value.getMonth() + 1, value.getDate());
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text.toLowerCase() === 'today') return validDay(now.getFullYear(), now.getMonth() + 1, now.getDate());
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)/.exec(text);
  if (m) return validDay(Number(m[1]), Number(m[2]), Number(m[3]));
  m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(text);
  if (m) return validDay(Number(m[3]), Number(m[2]), Number(m[1]));
  return null;
}

// Whole days since 1970-01-01 of a local calendar day: differences of these
// are calendar days, whatever the clock changes in between.
export function dayNumber(date) {
  return Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / 86400000);
}

export function dayFromNumber(n) {
  const u = new Date(n * 86400000);
  return new Date(u.getUTCFullYear(), u.getUTCMonth(), u.getUTCDate());
}

export function addDays(date, days) {
  return dayFromNumber(dayNumber(date) + days);
}

export function isoDay(date) {
  return localDate(date);
}

// DD/MM/YYYY, as tables show dates.
export function shownDay(date) {
  return `${String(date.getDate()).padStart(2, '0')}/${String(date.getMonth() + 1).padStart(2, '0')}/${date.getFullYear()}`;
}

// HH:MM of the local time.
export function localTime(date) {
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

// Rounded to cents, halves away from zero, without the binary error that
// x * 100 carries (1.005 is 1.01).
export function cents(x) {
  if (!Number.isFinite(x)) return x;
  const r = Math.sign(x) * Math.round(Number(`${Math.abs(x)}e2`));
  return Number(`${r}e-2`) || 0;
}

export function roundTo(x, places) {
  if (!Number.isFinite(x)) return x;
  const r = Math.sign(x) * Math.round(Number(`${Math.abs(x)}e${places}`));
  return Number(`${r}e-${places}`) || 0;
}

const formatters = new Map();
function formatter(locale, min, max) {
  const key = `${locale}|${min}|${max}`;
  if (!formatters.has(key)) {
    formatters.set(key, new Intl.NumberFormat(locale, { minimumFractionDigits: min, maximumFractionDigits: max }));
  }
  return formatters.get(key);
}

// A number with min..max decimals and the locale's grouping.
export function formatNumber(value, min = 0, max = 2, locale = 'en-AU') {
  return formatter(locale, min, max).format(value === 0 ? 0 : value);
}

// An amount in a unit: "plain" 0-2 decimals; "AUD" (the default) or "$" as
// dollars with exactly 2 decimals; any other unit after the number.
export function formatAmount(value, unit = 'AUD', locale = 'en-AU') {
  const u = unit === undefined || unit === null || unit === '' ? 'AUD' : String(unit);
  if (u === 'AUD' || u === '$') return money(value, locale);
  if (u === 'plain') return formatNumber(value, 0, 2, locale);
  return `${formatNumber(value, 0, 2, locale)} ${u}`;
}

// "$1,234.50", "-$5.00".
export function money(value, locale = 'en-AU') {
  const v = cents(value);
  return `${v < 0 ? '-' : ''}$${formatNumber(Math.abs(v), 2, 2, locale)}`;
}

// "1 item", "3 items".
export function plural(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}

// "a", "a and b", "a, b and c".
export function joinAnd(items) {
  if (items.length <= 1) return items.join('');
  return `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`;
}

export function capitalise(text) {
  const s = String(text);
  return s.charAt(0).toUpperCase() + s.slice(1);
}

export const blanks = (text) => String(text ?? '').replaceAll('_', ' ');
