// Small helpers for the numbers, days and words the page writes, beside the
// part readers (src/logic/readers.js). Nothing here goes through the
// process's locale: amounts and numbers are written in the page's locale,
// set once by the page from the person's language (en-AU until then).

let locale = 'en-AU';

// A name made fit to name a file: letters, digits, blanks, "_" and "-"
// kept, runs of blanks one "-", lower-cased; '' when nothing is left.
export function fileStem(name) {
  return String(name ?? '').replace(/[^\p{L}\p{N} _-]/gu, '').trim().replace(/ +/g, '-').toLowerCase();
}

export function pageLocale() {
  return locale;
}

export function setPageLocale(tag) {
  try {
    locale = Intl.NumberFormat.supportedLocalesOf([String(tag)])[0] ?? 'en-AU';
  } catch {
    locale = 'en-AU';
  }
  return locale;
}

// Rounded to cents, halves away from zero, without the binary error that
// x * 100 carries (1.005 is 1.01).
export function cents(x) {
  return roundTo(x, 2);
}

export function roundTo(x, places) {
  if (!Number.isFinite(x)) return x;
  const r = Math.sign(x) * Math.round(Number(`${Math.abs(x)}e${places}`));
  return Number(`${r}e-${places}`) || 0;
}

// Each value's share of their sum in whole percents that add up to 100
// (20% + 67% + 13%, never 20% + 67% + 12%): each rounded down, the points
// left over going to the largest remainders. Equal values have equal
// shares: points that cannot go to each of them go to none (three thirds are
// 33% each). Values below 0 have no share of such a whole: each is then
// rounded on its own.
export function wholePercents(values) {
  const sum = values.reduce((a, v) => a + v, 0);
  if (!(sum > 0)) return values.map(() => 0);
  if (values.some((v) => v < 0)) return values.map((v) => Math.round((v / sum) * 100));
  const exact = values.map((v) => (v / sum) * 100);
  const out = exact.map(Math.floor);
  let left = 100 - out.reduce((a, v) => a + v, 0);
  const alike = new Map();
  values.forEach((v, i) => alike.set(v, [...(alike.get(v) ?? []), i]));
  const groups =
      [...alike.values()].sort((a, b) => (exact[b[0]] - out[b[0]]) - (exact[a[0]] - out[a[0]]) || a[0] - b[0]);
  for (const group of groups) {
    if (left <= 0) break;
    if (group.length > left) continue;
    for (const i of group) out[i] += 1;
    left -= group.length;
  }
  return out;
}

const formatters = new Map();

// A number with min..max decimals and the locale's grouping.
export function formatNumber(value, min = 0, max = 2, tag = pageLocale()) {
  const key = `${tag}|${min}|${max}`;
  if (!formatters.has(key)) formatters.set(key, new Intl.NumberFormat(tag, { minimumFractionDigits: min, maximumFractionDigits: max }));
  return formatters.get(key).format(value === 0 ? 0 : value);
}

// Every amount of money the page writes: dollars with exactly 2 decimals and
// the grouping of the page's locale ("$5,395.50", "-$12.00"), never that of
// the locale the browser engine was started with.
export function formatMoney(value, tag = pageLocale()) {
  const n = Number(value);
  if (!Number.isFinite(n)) return '$0.00';
  return `${n < 0 && Math.abs(n) >= 0.005 ? '-' : ''}$${formatNumber(Math.abs(n), 2, 2, tag)}`;
}

// The signs of the currencies a row may be in besides the page's dollars.
const CURRENCY_SIGNS = {
  AUD: 'A$', USD: 'US$', NZD: 'NZ$', CAD: 'C$', SGD: 'S$', HKD: 'HK$', EUR: '€', GBP: '£', JPY: '¥', INR: '₹',
};

// An amount in a currency given by its code ("€25.00", "-£12.00", "CHF
// 45.00"), written as formatMoney writes dollars; formatMoney's own for no
// code.
export function formatMoneyIn(value, code, tag = pageLocale()) {
  if (!code) return formatMoney(value, tag);
  const n = Number(value);
  const sign = CURRENCY_SIGNS[code] ?? `${code} `;
  const size = Number.isFinite(n) ? Math.abs(n) : 0;
  return `${Number.isFinite(n) && n < 0 && size >= 0.005 ? '-' : ''}${sign}${formatNumber(size, 2, 2, tag)}`;
}

// The local calendar day of a day number (see readers.js dayNumber).
export function dayFromNumber(n) {
  const u = new Date(n * 86400000);
  return new Date(u.getUTCFullYear(), u.getUTCMonth(), u.getUTCDate());
}

// DD/MM/YYYY of a day, as tables show dates.
export function shownDay(date) {
  return `${String(date.getDate()).padStart(2, '0')}/${String(date.getMonth() + 1).padStart(2, '0')}/${date.getFullYear()}`;
}

// HH:MM of the local time.
export function localTime(date) {
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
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

// Why a call failed, as its refusal words it.
export function refusalText(err) {
  return String(err?.message ?? err ?? '').trim() || 'Quorvel did not answer.';
}

export function capitalise(text) {
  const s = String(text);
  return s.charAt(0).toUpperCase() + s.slice(1);
}

// A column or key as words: "_" as blanks.
export const blanks = (text) => String(text ?? '').replaceAll('_', ' ');
