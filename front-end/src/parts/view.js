// The view of the tool's data that a part is given, and how what the part
// writes goes back into the whole data: per-row links, rows of the picked
// row, the `only` test, a chart's period (`where`), the `choose_by` column
// and field mappings. Also the daily and yearly column resets made before
// each full draw.

import { localDate } from '../core/dates.js';
import {
  MONTHS_SHORT, addDays, isBlank, listKeyOf, pickedRow, props, readDate, tableFor, yearlyDates,
} from './readers.js';

export { pickedRow };
import { rowPasses } from './row-tests.js';

// Keys that are one window's view of the data: left out of saved copies of
// a tool, and each side keeps its own when data is merged.
export const VIEW_KEY = /^__(picked|filter|sort|sort_asc|chosen|all|shown|wide|checked|again|resume)_/;

// The kinds that test their rows' `where` themselves.
const OWN_WHERE = new Set(['data.grid', 'viz.metric']);

function norm(value) {
  return value === null || value === undefined ? '' : String(value).trim().toLowerCase();
}

function rowId(row) {
  return row && row.id !== undefined && row.id !== null ? String(row.id) : null;
}


// Puts the rows a part wrote back into the whole list: rows it never saw
// stay where they were, rows it saw take its version (or go when it dropped
// them), and rows it added come in next to where it placed them.
export function mergeSeenRows(full, seen, written, fill = (row) => row) {
  const seenIds = new Set(seen.map(rowId));
  const fullIds = new Set(full.map(rowId));
  const writtenById = new Map();
  const before = [];
  const after = new Map();
  let anchor = null;
  for (const row of Array.isArray(written) ? written : []) {
    const id = rowId(row);
    if (id !== null && seenIds.has(id)) {
      writtenById.set(id, row);
      anchor = id;
    } else if (id !== null && fullIds.has(id)) {
      // A row the part was not shown: never let it overwrite the stored one.
    } else if (anchor === null) {
      before.push(fill(row));
    } else {
      if (!after.has(anchor)) after.set(anchor, []);
      after.get(anchor).push(fill(row));
    }
  }
  const out = [];
  let placedBefore = false;
  for (const row of full) {
    const id = rowId(row);
    if (id !== null && seenIds.has(id)) {
      if (!placedBefore) {
        out.push(...before);
        placedBefore = true;
      }
      if (writtenById.has(id)) out.push(writtenById.get(id));
      if (after.has(id)) out.push(...after.get(id));
    } else {
      out.push(row);
    }
  }
  if (!placedBefore) out.unshift(...before);
  // New rows that followed a seen row the full list no longer has.
  for (const [id, rows] of after) if (!full.some((r) => rowId(r) === id)) out.push(...rows);
  return out;
}

function withAliases(row, fields) {
  const copy = { ...row };
  const alias = (name, read) => {
    if (Object.prototype.hasOwnProperty.call(copy, name)) return;
    Object.defineProperty(copy, name, { get: read, enumerable: false, configurable: true });
  };
  const col = (key) => (typeof fields[key] === 'string' && fields[key] ? fields[key] : null);
  const label = col('label');
  const group = col('group');
  const value = col('value');
  const date = col('date');
  if (label) for (const n of ['vendor', 'title', 'name', 'description', 'label']) alias(n, () => row[label]);
  if (group || (fields.span && date)) alias('category', () => spanGroup(row, fields, group, date));
  for (const n of ['amount', 'cost', 'value']) alias(n, value ? () => row[value] : () => 1);
  if (date) for (const n of ['date', 'day']) alias(n, () => row[date]);
  return copy;
}

function spanGroup(row, fields, group, date) {
  const span = fields.span;
  if (!span) return group ? row[group] : undefined;
  const d = readDate(String(row[date] ?? row[group] ?? ''));
  if (!d) return group ? row[group] : undefined;
  if (span === 'year') return String(d.getFullYear());
  if (span === 'month') return `${MONTHS_SHORT[d.getMonth()]} ${d.getFullYear()}`;
  if (span === 'week') {
    const monday = addDays(d, -((d.getDay() + 6) % 7));
    return `Week of ${monday.getDate()} ${MONTHS_SHORT[monday.getMonth()]}`;
  }
  return `${d.getDate()} ${MONTHS_SHORT[d.getMonth()]}`;
}

// The title of the table bound to a list in curly quotes, or "the table".
function tableName(listKey, parts) {
  const table = tableFor(listKey, parts);
  return table && typeof table.title === 'string' && table.title.trim() ? `“${table.title.trim()}”` : 'the table';
}

// The part's view of `data`. Answers {waiting} (the text its card shows
// instead of the part) or {state, write}: `state` is what the part is drawn
// with, write(next) turns what the part writes into the whole new data.
export function partView(part, data, parts = [], options = {}) {
  const p = props(part);
  const today = options.today || new Date();
  const id = part.id;
  const key = part.binding_key;
  const link = p.link && typeof p.link === 'object' ? p.link : null;
  const source = data && typeof data === 'object' ? data : {};

  if (link && link.kind === 'per_row' && typeof link.list === 'string') {
    const picked = pickedRow(source, link.list);
    if (!picked) return { waiting: `Pick a row in ${tableName(link.list, parts)} to see what belongs to it here.` };
    const pickedId = String(picked.id);
    const perKey = `__per_${id}`;
    const clipsKey = `clips__${id}`;
    const per = source[perKey] && typeof source[perKey] === 'object' ? source[perKey] : {};
    const entry = per[pickedId] && typeof per[pickedId] === 'object' ? per[pickedId] : {};
    const state = { ...source };
    delete state[key];
    delete state[clipsKey];
    if (key in entry) state[key] = entry[key];
    if (clipsKey in entry) state[clipsKey] = entry[clipsKey];
    const write = (next) => {
      const out = { ...next };
      const nextEntry = { ...entry };
      for (const k of [key, clipsKey]) {
        if (next[k] === undefined) delete nextEntry[k];
        else nextEntry[k] = next[k];
        if (k in source) out[k] = source[k];
        else delete out[k];
      }
      out[perKey] = { ...per, [pickedId]: nextEntry };
      return out;
    };
    return { state, write };
  }

  const listKey = listKeyOf(part, source);
  const full = listKey ? source[listKey] : null;
  let rows = full;
  let byFill = null;
  if (full && listKey === key && link && link.kind === 'rows_of' && typeof link.from === 'string' && typeof link.by === 'string') {
    const picked = pickedRow(source, link.from);
    if (picked) {
      const wanted = picked[link.from_column];
      rows = rows.filter((r) => norm(r && r[link.by]) === norm(wanted));
      if (!isBlank(wanted)) byFill = [link.by, wanted];
    }
  }
  const wide = rows;
  const tests = { data: source, today, yearly: yearlyDates(listKey, parts) };
  const only = p.only && typeof p.only === 'object' && source[`__all_${id}`] !== true ? p.only : null;
  if (rows && only) rows = rows.filter((r) => rowPasses(r, only, tests));
  // A chart keeps to the period its title names; a big number cuts its own
  // rows and says which under its figure.
  const where = p.where && typeof p.where === 'object' && !OWN_WHERE.has(part.widget_type) ? p.where : null;
  if (rows && where) rows = rows.filter((r) => rowPasses(r, where, tests));
  const chooseBy = typeof p.choose_by === 'string' && p.choose_by ? p.choose_by : null;
  const chosen = chooseBy ? source[`__chosen_${id}`] : null;
  if (rows && chooseBy && !isBlank(chosen)) rows = rows.filter((r) => norm(r && r[chooseBy]) === norm(chosen));

  const cut = rows !== full;
  const fields = p.fields && typeof p.fields === 'object' && part.widget_type !== 'data.grid' ? p.fields : null;
  if (!cut && !fields) {
    return { state: source, write: (next) => next };
  }
  const state = { ...source };
  if (rows) {
    state[listKey] = fields ? rows.map((r) => (r && typeof r === 'object' ? withAliases(r, fields) : r)) : rows;
    state[`__wide_${id}`] = wide;
  }
  const fill = (row) => {
    if (!row || typeof row !== 'object') return row;
    const out = { ...row };
    if (byFill && isBlank(out[byFill[0]])) out[byFill[0]] = byFill[1];
    if (only && only.when === 'equals' && typeof only.column === 'string' && isBlank(out[only.column])) out[only.column] = only.value;
    if (chooseBy && !isBlank(chosen) && isBlank(out[chooseBy])) out[chooseBy] = chosen;
    return out;
  };
  const write = (next) => {
    const out = { ...next };
    delete out[`__wide_${id}`];
    if (rows && next[listKey] !== state[listKey]) {
      // Plain copies drop the hidden aliases of a field mapping.
      const written = fields && Array.isArray(next[listKey])
        ? next[listKey].map((r) => (r && typeof r === 'object' ? { ...r } : r)) : next[listKey];
      out[listKey] = cut ? mergeSeenRows(full, rows, written, fill) : written;
    } else if (rows) {
      out[listKey] = full;
    }
    return out;
  };
  return { state, write };
}

// Resets daily and yearly columns of every table whose day or year has
// turned. Answers {data, changed}; `data` is a new object when changed.
export function resetPeriodicColumns(data, parts, now = new Date()) {
  if (!data || typeof data !== 'object' || !Array.isArray(parts)) return { data, changed: false };
  let out = data;
  const today = localDate(now);
  const year = String(now.getFullYear());
  for (const part of parts) {
    if (!part || part.widget_type !== 'data.grid') continue;
    const p = props(part);
    const list = part.binding_key;
    const ticks = new Set(Array.isArray(p.tick_columns) ? p.tick_columns : []);
    for (const [prop, mark, stamp] of [['daily_columns', `__day_${list}`, today], ['yearly_columns', `__year_${list}`, year]]) {
      const columns = Array.isArray(p[prop]) ? p[prop].filter((c) => typeof c === 'string') : [];
      if (!columns.length || out[mark] === stamp) continue;
      if (out === data) out = { ...data };
      if (!isBlank(out[mark]) && Array.isArray(out[list])) {
        out[list] = out[list].map((row) => {
          if (!row || typeof row !== 'object') return row;
          const copy = { ...row };
          for (const c of columns) copy[c] = ticks.has(c) ? false : 0;
          return copy;
        });
      }
      out[mark] = stamp;
    }
  }
  return { data: out, changed: out !== data };
}

