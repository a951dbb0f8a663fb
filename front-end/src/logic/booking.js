// The booking chart: what can be booked down the side, days (or the time
// blocks of one day) across, each booking a bar over what it covers, and two
// bookings of one thing at one time marked as a clash.

import { localDate } from '../core/dates.js';
import { newRowId, idsOf } from '../core/ids.js';
import { buildIcs, icsFileName, ICS_TYPE } from './calendar.js';
import { readNumber, readDate, dayNumber, addDays, rowLabel, tableFor, props as propsOf } from './readers.js';
import { dayFromNumber, shownDay, joinAnd } from '../core/values.js';
import { listRows, sameId, pickedKey, tableColumns, columnsOfKind } from './rows.js';

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const BLOCKS = [10, 15, 20, 30, 60];

function isBlank(v) {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

// A time of day in minutes, or null: "9", "9:30", "930", "9.30am", "7h15",
// "noon", "midday", "midnight".
export function readTime(value) {
  const t = String(value ?? '').toLowerCase().replace(/\s+/g, '');
  if (t === 'noon' || t === 'midday') return 720;
  if (t === 'midnight') return 0;
  const m = /^(\d{1,2})(?:[:.h]?(\d{2}))?(am|pm|a\.m\.|p\.m\.)?$/.exec(t);
  if (!m) return null;
  let h = Number(m[1]);
  const min = m[2] ? Number(m[2]) : 0;
  if (min > 59 || h > 24) return null;
  if (m[3]) {
    if (h < 1 || h > 12) return null;
    const pm = m[3].startsWith('p');
    h = h === 12 ? (pm ? 12 : 0) : pm ? h + 12 : h;
  }
  const total = h * 60 + min;
  return total > 1440 ? null : total;
}

export const hhmm = (minutes) => `${String(Math.floor(minutes / 60) % 24).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;

function unitsOf(props, rows, data, unitCol) {
  const names = [];
  const seen = new Set();
  const add = (v) => {
    if (isBlank(v)) return;
    const k = String(v).trim().toLowerCase();
    if (!seen.has(k)) {
      seen.add(k);
      names.push(String(v).trim());
    }
  };
  const units = props.units && typeof props.units === 'object' ? props.units : null;
  if (units?.list && units?.column) for (const r of listRows(data, units.list)) add(r?.[units.column]);
  if (unitCol) for (const r of rows) add(r?.[unitCol]);
  return names;
}

function labelOf(props, row, parts, list) {
  if (props.label_column && !isBlank(row[props.label_column])) return String(row[props.label_column]).trim();
  return rowLabel(row, list, parts) || 'Booked';
}

function firstDay(part, data, now) {
  return readDate(data?.[`__shown_from_${part.id}`], now) ?? readDate(localDate(now));
}

// The bookings by day: {from, to} as day numbers (inclusive).
function dayBookings(props, rows, parts, list, now) {
  const out = [];
  for (const r of rows) {
    const from = readDate(r?.[props.from_column], now);
    if (!from) continue;
    const toDate = props.to_column ? readDate(r[props.to_column], now) : null;
    let to = toDate && dayNumber(toDate) >= dayNumber(from) ? dayNumber(toDate) : dayNumber(from);
    if (props.nights && to > dayNumber(from)) to -= 1;
    out.push({ row: r, unit: String(r?.[props.unit_column] ?? '').trim(), from: dayNumber(from), to, label: labelOf(props, r, parts, list) });
  }
  return out;
}

// Two bookings of one thing overlap when the later start day falls within both.
function clashLines(bookings, show) {
  const lines = [];
  for (let i = 0; i < bookings.length; i += 1) {
    for (let j = i + 1; j < bookings.length; j += 1) {
      const a = bookings[i];
      const b = bookings[j];
      if (a.unit.toLowerCase() !== b.unit.toLowerCase()) continue;
      const later = Math.max(a.from, b.from);
      if (later <= Math.min(a.to, b.to)) lines.push(`${a.unit}: ${a.label} (${show(a)}) and ${b.label} (${show(b)}) overlap.`);
    }
  }
  return lines;
}

export function bookingChart(part, rows, data = {}, parts = [], list = part?.binding_key, now = new Date()) {
  const props = propsOf(part);
  return props.by === 'blocks' ? blocksChart(part, rows, data, parts, list, now) : daysChart(part, rows, data, parts, list, now);
}

function daysChart(part, rows, data, parts, list, now) {
  const props = propsOf(part);
  if (!props.unit_column || !props.from_column) {
    return { empty: 'This chart needs a list of bookings that says what is booked and from which day. Describe the bookings and build again.' };
  }
  const days = Math.max(7, Math.min(31, Math.round(readNumber(props.days) ?? 14)));
  const start = firstDay(part, data, now);
  const columns = Array.from({ length: days }, (_, k) => {
    const d = addDays(start, k);
    return { date: d, day: localDate(d), head: [WEEKDAYS[d.getDay()], `${d.getDate()} ${MONTHS[d.getMonth()]}`] };
  });
  const bookings = dayBookings(props, rows, parts, list, now);
  const picked = data?.[pickedKey(list)];
  const units = unitsOf(props, rows, data, props.unit_column);
  const grid = units.map((unit) => ({
    unit,
    cells: columns.map((c) => {
      const n = dayNumber(c.date);
      const here = bookings.filter((b) => b.unit.toLowerCase() === unit.toLowerCase() && b.from <= n && n <= b.to);
      if (!here.length) return { kind: 'free', unit, day: c.day };
      if (here.length > 1) return { kind: 'clash', title: `${joinAnd(here.map((b) => b.label))} both have ${unit} on this day` };
      const b = here[0];
      return { kind: 'booked', id: b.row.id, label: b.label, picked: sameId(b.row.id, picked), starts: n === b.from || n === dayNumber(start) };
    }),
  }));
  const show = (b) => `${shownDay(dayFromNumber(b.from))} to ${shownDay(dayFromNumber(b.to))}`;
  return { empty: null, mode: 'days', columns, grid, clashes: clashLines(bookings, show) };
}

// Moving the chart's first day back or on by 7 days, or to today.
export function moveChart(part, data, by, now = new Date()) {
  const next = structuredClone(data ?? {});
  const props = propsOf(part);
  if (by === 'today') next[`__shown_from_${part.id}`] = localDate(now);
  else {
    const step = props.by === 'blocks' ? by : by * 7;
    next[`__shown_from_${part.id}`] = localDate(addDays(firstDay(part, data, now), step));
  }
  return { data: next, reason: 'Moved the chart' };
}

export function pickBooking(data, list, id) {
  const next = structuredClone(data);
  next[pickedKey(list)] = id;
  return { data: next, reason: 'Picked a booking' };
}

// A booking added from an empty cell of the chart; the new row is picked.
export function addBooking(part, data, list, { unit, day, minute = null }, parts = [], now = new Date()) {
  const props = propsOf(part);
  const next = structuredClone(data ?? {});
  if (!Array.isArray(next[list])) next[list] = [];
  const row = { id: newRowId(idsOf(next[list]), now.getTime()) };
  if (props.unit_column && unit !== undefined && unit !== 'Bookings') row[props.unit_column] = unit;
  if (props.by === 'blocks') {
    const block = blockMinutes(props);
    const length = block < 30 ? block * 2 : block;
    row[props.date_column] = day;
    row[props.start_column] = hhmm(minute);
    if (props.end_column) row[props.end_column] = hhmm(Math.min(minute + length, 1440));
    else if (props.minutes_column) row[props.minutes_column] = length;
  } else {
    row[props.from_column] = day;
    if (props.to_column) row[props.to_column] = props.nights ? localDate(addDays(readDate(day), 1)) : day;
  }
  row[props.label_column || labelColumnFor(props, parts, list)] = 'New booking';
  next[list].push(row);
  next[pickedKey(list)] = row.id;
  return { data: next, reason: 'Added a booking on the chart' };
}

// The column a new booking's words go in: the table's first column that holds
// none of what the chart reads (what, when, how long), else "name".
function labelColumnFor(props, parts, list) {
  const table = tableFor(list, parts);
  const used = new Set([props.unit_column, props.from_column, props.to_column, props.date_column, props.start_column,
    props.end_column, props.minutes_column, ...columnsOfKind(table, 'date_columns')].filter(Boolean));
  return tableColumns(table).find((c) => !used.has(c)) ?? 'name';
}

function blockMinutes(props) {
  const b = Math.round(readNumber(props.block_minutes) ?? 15);
  return BLOCKS.includes(b) ? b : 15;
}

function hoursOf(part, data) {
  const props = propsOf(part);
  const own = data?.[`__hours_${part.id}`] && typeof data[`__hours_${part.id}`] === 'object' ? data[`__hours_${part.id}`] : {};
  const start = readTime(own.start) ?? readTime(props.day_start) ?? 420;
  const end = readTime(own.end) ?? readTime(props.day_end) ?? 1140;
  return { start, end };
}

export function setHours(part, data, start, end) {
  const next = structuredClone(data ?? {});
  const s = readTime(start);
  const e = readTime(end);
  const now = hoursOf(part, data);
  next[`__hours_${part.id}`] = { start: hhmm(s ?? now.start), end: hhmm(e ?? now.end) };
  return { data: next, reason: 'Changed the hours the chart shows' };
}

function blockBookings(props, rows, parts, list, now, block) {
  const out = [];
  for (const r of rows) {
    const day = readDate(r?.[props.date_column], now);
    const start = readTime(r?.[props.start_column]);
    if (!day || start === null) continue;
    const endTime = props.end_column ? readTime(r[props.end_column]) : null;
    const mins = props.minutes_column ? readNumber(r[props.minutes_column]) : null;
    const end = endTime !== null && endTime > start ? endTime : mins !== null && mins > 0 ? start + mins : start + block;
    out.push({
      row: r, day: dayNumber(day), unit: props.unit_column ? String(r?.[props.unit_column] ?? '').trim() : 'Bookings',
      from: start, to: end, label: labelOf(props, r, parts, list),
    });
  }
  return out;
}

function blocksChart(part, rows, data, parts, list, now) {
  const props = propsOf(part);
  if (!props.date_column || !props.start_column) {
    return { empty: 'This chart needs a list of bookings that says the day and the time each starts. Describe the bookings and build again.' };
  }
  const block = blockMinutes(props);
  const day = firstDay(part, data, now);
  const { start, end } = hoursOf(part, data);
  const count = Math.max(1, Math.ceil((end - start) / block));
  const columns = Array.from({ length: count }, (_, k) => {
    const m = start + k * block;
    return { minute: m, head: hhmm(m), hour: m % 60 === 0 };
  });
  const all = blockBookings(props, rows, parts, list, now, block);
  const today = all.filter((b) => b.day === dayNumber(day));
  const picked = data?.[pickedKey(list)];
  const units = props.unit_column ? unitsOf(props, rows, data, props.unit_column) : ['Bookings'];
  const grid = units.map((unit) => ({
    unit,
    cells: columns.map((c) => {
      const here = today.filter((b) => b.unit.toLowerCase() === unit.toLowerCase() && b.from < c.minute + block && b.to > c.minute);
      if (!here.length) return { kind: 'free', unit, day: localDate(day), minute: c.minute };
      if (here.length > 1) return { kind: 'clash', title: `${joinAnd(here.map((b) => b.label))} are both booked at ${hhmm(c.minute)}` };
      const b = here[0];
      return {
        kind: 'booked', id: b.row.id, label: b.label, picked: sameId(b.row.id, picked),
        title: `${b.label}, ${hhmm(b.from)} to ${hhmm(b.to)}: press to pick this booking in the table`,
      };
    }),
  }));
  const outside = today.filter((b) => b.to <= start || b.from >= end).length;
  const lines = [];
  for (let i = 0; i < today.length; i += 1) {
    for (let j = i + 1; j < today.length; j += 1) {
      const a = today[i];
      const b = today[j];
      if (a.unit.toLowerCase() === b.unit.toLowerCase() && a.from < b.to && b.from < a.to) {
        lines.push(`${a.unit}: ${a.label} (${hhmm(a.from)} to ${hhmm(a.to)}) and ${b.label} (${hhmm(b.from)} to ${hhmm(b.to)}) overlap.`);
      }
    }
  }
  return { empty: null, mode: 'blocks', day: localDate(day), block, columns, grid, outside, clashes: lines };
}

// The chart's bookings as a calendar file: all-day events by day, timed
// events by blocks; the title "<label> (<unit>)".
export function bookingFile(part, rows, data = {}, parts = [], list = part?.binding_key, now = new Date()) {
  const props = propsOf(part);
  const name = part?.title || 'Bookings';
  let events;
  if (props.by === 'blocks') {
    events = blockBookings(props, rows, parts, list, now, blockMinutes(props)).map((b) => ({
      id: b.row.id, title: props.unit_column ? `${b.label} (${b.unit})` : b.label, day: dayFromNumber(b.day), startMinute: b.from, endMinute: b.to,
    }));
  } else {
    events = dayBookings(props, rows, parts, list, now).map((b) => ({
      id: b.row.id, title: `${b.label} (${b.unit})`, day: dayFromNumber(b.from), lastDay: dayFromNumber(b.to),
    }));
  }
  return { name: icsFileName(name), type: ICS_TYPE, text: buildIcs(name, events, part?.id, now) };
}
