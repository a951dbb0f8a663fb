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
import { effectiveWorkedOut, workOutRows } from '../logic/worked-out.js';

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

// The row as a field mapping reads it: each name the mapping stands for
// reads the mapped column, even where the row has a column of that name of
// its own (a chart of the balance by month groups by the month, not by the
// row's own category). The aliases are hidden, so a plain copy of the row
// is the row itself.
function withAliases(row, fields) {
  const copy = { ...row };
  const alias = (name, read, over = true) => {
    if (!over && Object.prototype.hasOwnProperty.call(copy, name)) return;
    Object.defineProperty(copy, name, { get: read, enumerable: false, configurable: true });
  };
  const col = (key) => (typeof fields[key] === 'string' && fields[key] ? fields[key] : null);
  const label = col('label');
  const group = col('group');
  const value = col('value');
  const date = col('date');
  if (label) for (const n of ['vendor', 'title', 'name', 'description', 'label']) if (n !== label) alias(n, () => row[label]);
  if (group || (fields.span && date)) if (group !== 'category' || fields.span) alias('category', () => spanGroup(row, fields, group, date));
  for (const n of ['amount', 'cost', 'value']) if (n !== value) alias(n, value ? () => row[value] : () => 1, Boolean(value));
  if (date) for (const n of ['date', 'day']) if (n !== date) alias(n, () => row[date]);
  return copy;
}

// Names a mapping may read over: what a part writes back keeps the row's
// own values under them.
const ALIASED = ['vendor', 'title', 'name', 'description', 'label', 'category', 'amount', 'cost', 'value', 'date', 'day'];

function ownValuesKept(written, full) {
  const byId = new Map();
  for (const r of full) if (r && typeof r === 'object' && rowId(r) !== null) byId.set(rowId(r), r);
  return written.map((r) => {
    if (!r || typeof r !== 'object') return r;
    const out = { ...r };
    const own = byId.get(rowId(r));
    if (own) for (const k of ALIASED) if (!(k in out) && Object.prototype.hasOwnProperty.call(own, k)) out[k] = own[k];
    return out;
  });
}

// The list with the worked-out columns of its table filled in, as the table
// shows them, for the other parts that read it: rows that came another road
// than the table (a save, the phone, an import) hold no such cells yet, or
// those of the day the table last drew them. Kept for one version of the
// data, as every part of a draw reads the same one.
const workedLists = new WeakMap();

function workedRows(listKey, rows, source, parts, today) {
  const table = tableFor(listKey, parts);
  if (!table || !Array.isArray(rows)) return rows;
  const defs = effectiveWorkedOut(table, source);
  if (!defs.length) return rows;
  let kept = workedLists.get(source);
  if (!kept) {
    kept = new Map();
    workedLists.set(source, kept);
  }
  const key = `${listKey}\u0000${localDate(today)}\u0000${JSON.stringify(defs)}`;
  const hit = kept.get(key);
  if (hit && hit.rows === rows) return hit.worked;
  const worked = workOutRows(rows, defs, { data: source, today });
  kept.set(key, { rows, worked });
  return worked;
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
  const base = full && part.widget_type !== 'data.grid' ? workedRows(listKey, full, source, parts, today) : full;
  let rows = base;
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

  const cut = rows !== base;
  const fields = p.fields && typeof p.fields === 'object' && part.widget_type !== 'data.grid' ? p.fields : null;
  if (!cut && !fields && base === full) {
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
      const written = fields && Array.isArray(next[listKey]) ? ownValuesKept(next[listKey], full) : next[listKey];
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

