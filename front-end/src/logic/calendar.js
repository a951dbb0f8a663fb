// The month calendar and the calendar file (iCalendar) that it and the
// booking chart save.

import {
  readDate, dayNumber, addDays, nextYearly, tableFor, rowLabel, props as propsOf, yearlyDates,
} from './readers.js';
import { dayFromNumber } from '../core/values.js';
import { columnsOfKind, sameId, pickedKey } from './rows.js';
import { shownColumns } from '../parts/table-logic.js';

const encoder = new TextEncoder();

// ---- The calendar file --------------------------------------------------------

export function icsEscape(text) {
  return String(text ?? '').replace(/\\/g, '\\\\').replace(/;/g, '\\;').replace(/,/g, '\\,').replace(/\r\n|\r|\n/g, '\\n');
}

// A content line folded so that no line passes 75 bytes of UTF-8: the first
// carries up to 75, each continuation a blank and up to 74; a character is
// never cut.
export function foldLine(line) {
  const out = [];
  let current = '';
  let bytes = 0;
  let limit = 75;
  for (const ch of line) {
    const size = encoder.encode(ch).length;
    if (bytes + size > limit) {
      out.push(current);
      current = ' ';
      bytes = 1;
      limit = 75;
    }
    current += ch;
    bytes += size;
  }
  out.push(current);
  return out;
}

const pad = (n, w = 2) => String(n).padStart(w, '0');
const ymd = (d) => `${pad(d.getFullYear(), 4)}${pad(d.getMonth() + 1)}${pad(d.getDate())}`;

function utcStamp(now) {
  return `${pad(now.getUTCFullYear(), 4)}${pad(now.getUTCMonth() + 1)}${pad(now.getUTCDate())}T${pad(now.getUTCHours())}${pad(now.getUTCMinutes())}${pad(now.getUTCSeconds())}Z`;
}

function localStamp(day, minutes) {
  const d = addDays(day, Math.floor(minutes / 1440));
  const m = ((minutes % 1440) + 1440) % 1440;
  return `${ymd(d)}T${pad(Math.floor(m / 60))}${pad(m % 60)}00`;
}

const uidPart = (text) => String(text ?? '').replace(/[^A-Za-z0-9_.-]/g, '-');

export function icsUid(rowId, partId) {
  return `${uidPart(rowId)}@${uidPart(partId)}.quorvel`;
}

// Events: {id, title, day (a Date), lastDay (all-day events), startMinute and
// endMinute (timed events; minutes of `day`), location, description}.
// Events without a day or a title are left out.
export function buildIcs(name, events, partId, now = new Date()) {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Quorvel//Tool calendar file//EN', 'CALSCALE:GREGORIAN', `X-WR-CALNAME:${icsEscape(name)}`];
  for (const e of events) {
    if (!(e.day instanceof Date) || !String(e.title ?? '').trim()) continue;
    lines.push('BEGIN:VEVENT', `UID:${icsUid(e.id, partId)}`, `DTSTAMP:${utcStamp(now)}`);
    if (typeof e.startMinute === 'number') {
      const end = typeof e.endMinute === 'number' && e.endMinute > e.startMinute ? e.endMinute : e.startMinute + 30;
      lines.push(`DTSTART:${localStamp(e.day, e.startMinute)}`, `DTEND:${localStamp(e.day, end)}`);
    } else {
      const last = e.lastDay instanceof Date && dayNumber(e.lastDay) >= dayNumber(e.day) ? e.lastDay : e.day;
      lines.push(`DTSTART;VALUE=DATE:${ymd(e.day)}`, `DTEND;VALUE=DATE:${ymd(addDays(last, 1))}`);
    }
    lines.push(`SUMMARY:${icsEscape(e.title)}`);
    if (e.location) lines.push(`LOCATION:${icsEscape(e.location)}`);
    if (e.description) lines.push(`DESCRIPTION:${icsEscape(e.description)}`);
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return `${lines.flatMap(foldLine).join('\r\n')}\r\n`;
}

export const ICS_TYPE = 'text/calendar;charset=utf-8';
export const ICS_TOOLTIP = 'Saves a calendar file. Open it with your calendar program to add these there. It is a copy: a change made here later is not made there until you save and open the file again.';

export function icsFileName(name) {
  const base = String(name ?? '').replace(/[^\p{L}\p{N} _-]/gu, '').trim().replace(/ +/g, '-').toLowerCase();
  return `${base || 'calendar'}.ics`;
}

// ---- The month calendar -------------------------------------------------------------

const isDateName = (k) => ['date', 'day', 'when', 'due'].includes(k) || k.endsWith('_date') || k.startsWith('date_');

// The column a list's rows are dated by, or null: the part's own, the
// table's first date column, else a column the table shows (or, without a
// table, a key of the first row) named for a date.
export function dateColumn(part, rows, parts = [], list = part?.binding_key) {
  const props = propsOf(part);
  if (props.fields && typeof props.fields === 'object' && typeof props.fields.date === 'string' && props.fields.date) return props.fields.date;
  const table = tableFor(list, parts);
  const declared = columnsOfKind(table, 'date_columns');
  if (declared.length) return declared[0];
  const first = rows.find((r) => r && typeof r === 'object');
  const named = (table ? shownColumns(table, rows, list) : Object.keys(first ?? {})).filter(isDateName);
  return named.includes('date') ? 'date' : named[0] ?? null;
}

function sameMonthAs(first, now) {
  return first.getFullYear() === now.getFullYear() && first.getMonth() === now.getMonth();
}

export function monthStart(date) {
  return new Date(date.getFullYear(), date.getMonth(), 1);
}

export function shiftMonth(first, by) {
  return new Date(first.getFullYear(), first.getMonth() + by, 1);
}

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

// The month a calendar opens on: this month when a row falls in it, else
// the month of the next dated row (a trip three months ahead opens on its
// first stop), else this month.
function openingMonth(rows, col, yearly, now) {
  const today = dayNumber(now);
  let next = null;
  for (const r of rows) {
    const dated = readDate(r?.[col], now);
    if (!dated) continue;
    if (dated.getMonth() === now.getMonth() && (yearly || dated.getFullYear() === now.getFullYear())) return now;
    const d = yearly ? nextYearly(dated, now) : dated;
    if (dayNumber(d) >= today && (next === null || dayNumber(d) < dayNumber(next))) next = d;
  }
  return next ?? now;
}

// A month as weeks from Monday: each day with up to 3 labels and how many more.
export function monthView(part, rows, data, parts = [], list = part?.binding_key, shown = null, now = new Date()) {
  const props = propsOf(part);
  const col = dateColumn(part, rows, parts, list);
  if (!col) {
    return { empty: `This list has no date to put its rows on a calendar by. Add a date column to ${tableFor(list, parts)?.title || 'the table'}.` };
  }
  const yearly = Boolean(props.yearly) || yearlyDates(list, parts).includes(col);
  const first = monthStart(shown ?? openingMonth(rows, col, yearly, now));
  const pickedId = data?.[pickedKey(list)];
  const byDay = new Map();
  let undated = 0;
  let inMonth = 0;
  for (const r of rows) {
    const d = readDate(r?.[col], now);
    if (!d) {
      undated += 1;
      continue;
    }
    const sameMonth = d.getMonth() === first.getMonth() && (yearly || d.getFullYear() === first.getFullYear());
    if (!sameMonth) continue;
    inMonth += 1;
    const k = d.getDate();
    if (!byDay.has(k)) byDay.set(k, []);
    byDay.get(k).push({ id: r.id, label: rowLabel(r, list, parts) || 'Untitled', picked: sameId(r.id, pickedId) });
  }
  const startDay = dayNumber(first) - ((first.getDay() + 6) % 7);
  const lastDate = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  const endDay = dayNumber(new Date(first.getFullYear(), first.getMonth(), lastDate));
  const today = dayNumber(now);
  const weeks = [];
  for (let d = startDay; d <= endDay; d += 7) {
    const week = [];
    for (let k = 0; k < 7; k += 1) {
      const date = dayFromNumber(d + k);
      const own = date.getMonth() === first.getMonth();
      const items = own ? byDay.get(date.getDate()) ?? [] : [];
      week.push({ date, inMonth: own, today: d + k === today, rows: items.slice(0, 3), more: items.length > 3 ? `and ${items.length - 3} more` : null });
    }
    weeks.push(week);
  }
  return {
    empty: null, column: col, weeks, title: `${MONTHS[first.getMonth()]} ${first.getFullYear()}`,
    // The month shown is "this month" only when it is this month.
    count: `${inMonth} ${sameMonthAs(first, now) ? 'this month' : `in ${MONTHS[first.getMonth()]}${first.getFullYear() === now.getFullYear() ? '' : ` ${first.getFullYear()}`}`}${undated ? `, ${undated} with no date` : ''}`,
    canSave: !yearly && rows.some((r) => readDate(r?.[col], now) && rowLabel(r, list, parts)),
  };
}

export function pickOnCalendar(data, list, id) {
  const next = structuredClone(data);
  next[pickedKey(list)] = id;
  return { data: next, reason: 'Picked a row on the calendar' };
}

// The calendar's file: every dated row with a label as an all-day event.
export function calendarFile(part, rows, parts = [], list = part?.binding_key, now = new Date()) {
  const col = dateColumn(part, rows, parts, list);
  const name = part?.title || tableFor(list, parts)?.title || 'Dates';
  const events = rows.map((r) => ({ id: r?.id, title: rowLabel(r, list, parts), day: col ? readDate(r?.[col], now) : null }));
  return { name: icsFileName(name), type: ICS_TYPE, text: buildIcs(name, events.filter((e) => e.day), part?.id, now) };
}
