// Letters and labels filled in for each row: the wording with {gaps}, how a
// gap is filled from a row, the print-all button and the print layout.

import { mailLink } from './links.js';
import { readNumber, readDate, formatMoney, isTicked, tableFor, rowLabel, props as propsOf } from './readers.js';
import { tableColumns, columnsOfKind } from './rows.js';
import { pageLocale } from '../core/values.js';

const GAP = /\{([\p{L}\p{N}_ ]{1,40})\}/gu;
const gapKey = (name) => name.trim().toLowerCase().replace(/ /g, '_');

export function letterWording(part, data) {
  const changed = data?.[`__letter_${part.id}`];
  if (typeof changed === 'string') return changed;
  const t = propsOf(part).template;
  return typeof t === 'string' ? t : '';
}

// A day written out in the locale: "5 March 2026".
export function writtenDay(date, locale = pageLocale()) {
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' }).format(date);
}

function columnFor(row, name) {
  const want = gapKey(name);
  return Object.keys(row ?? {}).find((k) => k.toLowerCase() === want) ?? null;
}

// The wording filled in for a row. A gap naming no column stays as written.
export function fillLetter(wording, row, { parts = [], list = null, now = new Date(), locale = pageLocale() } = {}) {
  const moneyCols = new Set(columnsOfKind(tableFor(list, parts), 'money_columns'));
  return String(wording ?? '').replace(GAP, (whole, name) => {
    if (gapKey(name) === 'today') return writtenDay(now, locale);
    const col = columnFor(row, name);
    if (!col) return whole;
    const v = row[col];
    if (v === null || v === undefined) return '';
    if (moneyCols.has(col)) {
      const n = readNumber(v);
      return n === null ? String(v) : formatMoney(n, locale);
    }
    if (v === true || v === false) return v ? 'yes' : 'no';
    if (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v.trim())) {
      const d = readDate(v.trim());
      if (d) return writtenDay(d, locale);
    }
    return String(v);
  });
}

// Gaps that name no column of the list's table (or, without declared
// columns, of its first row), and the line that says so.
export function unknownGaps(wording, parts, list, rows = []) {
  const declared = tableColumns(tableFor(list, parts));
  const columns = new Set((declared.length ? declared : Object.keys(rows[0] ?? {})).map((c) => c.toLowerCase()));
  const gaps = [];
  for (const m of String(wording ?? '').matchAll(GAP)) {
    const key = gapKey(m[1]);
    if (key !== 'today' && !columns.has(key) && !gaps.includes(m[0])) gaps.push(m[0]);
  }
  if (!gaps.length) return { gaps, line: null };
  return {
    gaps,
    line: gaps.length === 1
      ? `No column is called ${gaps[0]}: that gap stays as written.`
      : `No column is called ${gaps.join(', ')}: those gaps stay as written.`,
  };
}

// The rows a print-all prints, and its button's words.
export function printRows(part, rows) {
  const { only_ticked: ticked } = propsOf(part);
  return ticked ? rows.filter((r) => isTicked(r?.[ticked])) : rows;
}

export function printAllLabel(part, rows) {
  const props = propsOf(part);
  const n = printRows(part, rows).length;
  const k = Math.round(readNumber(props.per_page) ?? 0);
  if (k >= 2) return `Print all ${n}, ${k} to a page`;
  if (props.labels) return `Print ${n} as a sheet of labels`;
  if (props.only_ticked) return `Print the ${n} ticked`;
  return `Print all ${n}`;
}

export const PRINT_GRIDS = [[1, 1], [1, 2], [1, 3], [2, 2], [2, 3], [2, 4], [3, 3], [2, 5], [3, 4], [4, 4], [3, 7], [3, 8]];

// How a print-all lays out: one letter a page, labels, or k to a page on the
// grid closest to k (the smaller one on a tie).
export function printLayout(part) {
  const props = propsOf(part);
  const k = Math.round(readNumber(props.per_page) ?? 0);
  if (k >= 2) {
    let best = PRINT_GRIDS[0];
    for (const g of PRINT_GRIDS) if (Math.abs(g[0] * g[1] - k) < Math.abs(best[0] * best[1] - k)) best = g;
    const [across, down] = best;
    const wide = across >= 3;
    return {
      mode: 'grid', across, down, marginMm: 10,
      pieceHeightMm: Math.floor((277 / down) * 10) / 10,
      picture: wide ? { widthMm: 18, heightMm: 22 } : { widthMm: 28, heightMm: 34 },
      fontPt: wide ? 9.5 : 11,
    };
  }
  if (props.labels) return { mode: 'labels', across: 3, rowHeightMm: 38.1, fontPt: 10.5, marginMm: [15, 7] };
  return { mode: 'letter', font: 'Georgia', fontPt: 12, marginMm: 22 };
}

// A row's picture for printing: a PNG, JPEG, WebP or GIF data URL only.
export function printPicture(part, row) {
  const col = propsOf(part).photo_column;
  const v = col ? row?.[col] : null;
  return typeof v === 'string' && /^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/=\s]*$/i.test(v) ? v : null;
}

// "Start an email": the address from the `to` column, the subject filled in
// too. Answers {link, message} or {message} when there is no address.
export function letterEmail(part, data, row, opts = {}) {
  const props = propsOf(part);
  const address = props.to ? String(row?.[props.to] ?? '').trim() : '';
  const link = mailLink(address, {
    subject: fillLetter(props.subject ?? '', row, opts),
    body: fillLetter(letterWording(part, data), row, opts),
  });
  if (!link) return { link: null, message: null };
  return { link, message: `Started an email to ${address} in your mail program.` };
}

export function copiedMessage(ok, row, opts = {}) {
  return ok ? `Copied the letter for ${rowLabel(row, opts.list, opts.parts)}.` : 'It could not be copied from here.';
}

export function changeWording(part, data, text) {
  if (text === letterWording(part, data)) return { data: null };
  const next = structuredClone(data ?? {});
  next[`__letter_${part.id}`] = String(text ?? '');
  return { data: next, reason: 'Changed the wording of the letter' };
}

// The gap buttons of the wording editor: one per column, and today.
export function gapButtons(parts, list, rows = []) {
  const declared = tableColumns(tableFor(list, parts));
  const cols = declared.length ? declared : Object.keys(rows[0] ?? {}).filter((k) => k !== 'id' && !k.startsWith('__'));
  return [...cols, 'today'].map((c) => `{${c}}`);
}
