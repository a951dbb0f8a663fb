// Row helpers beside the part readers (readers.js): a named list's
// rows, the picked-row key, comparing ids, and the columns a table declares.

import { props } from './readers.js';

// The rows of a named list (no fallback to other lists).
export function listRows(data, list) {
  return data && Array.isArray(data[list]) ? data[list] : [];
}

// Those of them that are rows at all (objects).
export function objectRows(data, list) {
  return listRows(data, list).filter((r) => r && typeof r === 'object');
}

export const pickedKey = (list) => `__picked_${list}`;

// Ids are compared as text.
export function sameId(a, b) {
  return a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b);
}

// The declared columns of a table part, as names.
export function tableColumns(table) {
  const cols = props(table).columns;
  if (!Array.isArray(cols)) return [];
  return cols.map((c) => (c && typeof c === 'object' ? c.name : c)).filter((c) => typeof c === 'string' && c !== '');
}

// A table's list of columns of one kind (`money_columns`, `tick_columns`, ...).
export function columnsOfKind(table, prop) {
  const cols = props(table)[prop];
  return Array.isArray(cols) ? cols.filter((c) => typeof c === 'string') : [];
}
