// Finding a tool's lists, the table that shows a list, and naming a row: the
// common readers every part kind uses.

import { readDate } from './values.js';

export const FALLBACK_LISTS = ['expenses', 'records', 'items', 'activities', 'stops'];

// The list key of a part: its binding key when the data holds a list there,
// else the first of the usual list names that does, else the binding key.
export function listKeyOf(data, key) {
  if (data && Array.isArray(data[key])) return key;
  for (const name of FALLBACK_LISTS) if (data && Array.isArray(data[name])) return name;
  return key || 'expenses';
}

export function rowsOf(data, key) {
  const list = data ? data[listKeyOf(data, key)] : null;
  return Array.isArray(list) ? list : [];
}

// The first table part bound to a list.
export function tableOf(parts, list) {
  return (parts ?? []).find((p) => p && p.widget_type === 'data.grid' && p.binding_key === list) ?? null;
}

export function propsOf(part) {
  return part && part.props && typeof part.props === 'object' && !Array.isArray(part.props) ? part.props : {};
}

// The declared columns of a list's table, as names.
export function tableColumns(table) {
  const cols = propsOf(table).columns;
  if (!Array.isArray(cols)) return [];
  return cols.map((c) => (c && typeof c === 'object' ? c.name : c)).filter((c) => typeof c === 'string' && c !== '');
}

export function columnsOfKind(table, prop) {
  const cols = propsOf(table)[prop];
  return Array.isArray(cols) ? cols.filter((c) => typeof c === 'string') : [];
}

const LABEL_FIELDS = ['name', 'title', 'who', 'person', 'member', 'item'];

function nonBlankText(v) {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

// The words a row is known by (pins, tap buttons, cards, wheels, letters).
export function rowLabel(row, { parts = [], list = null, by = null } = {}) {
  if (!row || typeof row !== 'object') return '';
  const table = list ? tableOf(parts, list) : null;
  const cols = tableColumns(table);
  if (cols.length) {
    const dates = new Set(columnsOfKind(table, 'date_columns'));
    const labelColumn = cols.find((c) => c !== by && !dates.has(c)) ?? cols[0];
    if (labelColumn in row) {
      const v = row[labelColumn];
      const text = v === null || v === undefined ? '' : String(v).trim();
      if (text !== '') return text;
    }
  }
  for (const f of LABEL_FIELDS) {
    const t = nonBlankText(row[f]);
    if (t) return t;
  }
  for (const [k, v] of Object.entries(row)) {
    if (k === 'id') continue;
    const t = nonBlankText(v);
    if (t && !/^(true|false)$/i.test(t) && !/^\d{4}-\d{2}-\d{2}/.test(t)) return t;
  }
  return '';
}

export const pickedKey = (list) => `__picked_${list}`;

// The rows of a named list (no fallback to other lists).
export function listRows(data, list) {
  return data && Array.isArray(data[list]) ? data[list] : [];
}

export function pickedRow(data, list) {
  const id = data ? data[pickedKey(list)] : undefined;
  if (id === undefined || id === null || id === '') return null;
  return listRows(data, list).find((r) => r && String(r.id) === String(id)) ?? null;
}

export function sameId(a, b) {
  return a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b);
}

// A row's date in a column, or null.
export function rowDate(row, column, now) {
  return row ? readDate(row[column], now) : null;
}
