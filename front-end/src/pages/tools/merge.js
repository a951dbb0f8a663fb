// The three-way merge of a tool's data, used when a tool is open in more
// than one window: base (the data as last saved or read), mine (this page's)
// and theirs (what is on disk now). Lists of rows are merged row by row by
// `id`, so two windows changing different rows both keep their changes and a
// row removed in one window stays removed.

// The parts' own definition, from the part rendering's view module itself,
// which node tests load without the generated icon table.
import { VIEW_KEY } from '../../parts/view.js';

// Keys holding a part's view state (a picked row, a filter, a sort...): each
// window keeps its own and they never travel in a saved copy of a tool.
export { VIEW_KEY };

export function isViewKey(key) {
  return VIEW_KEY.test(key);
}

// JSON text with object keys sorted, so that key order never makes two
// equal values differ.
export function canonicalJson(value) {
  if (value === undefined) return 'undefined';
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map((v) => (v === undefined ? 'null' : canonicalJson(v))).join(',')}]`;
  const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort();
  return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(value[k])}`).join(',')}}`;
}

export function sameJson(a, b) {
  return canonicalJson(a) === canonicalJson(b);
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => isObject(o) && Object.prototype.hasOwnProperty.call(o, k);
const get = (o, k) => (has(o, k) ? o[k] : undefined);

function isRowList(v) {
  return Array.isArray(v) && v.every((row) => isObject(row) && row.id !== null && row.id !== undefined);
}

function byId(rows) {
  const map = new Map();
  if (Array.isArray(rows)) for (const row of rows) if (isObject(row) && row.id != null) map.set(String(row.id), row);
  return map;
}

function mergeRow(baseRow, mine, theirs) {
  const out = {};
  const fields = [...Object.keys(mine), ...Object.keys(theirs).filter((f) => !has(mine, f))];
  for (const field of fields) {
    const value = sameJson(get(mine, field), get(baseRow, field)) ? get(theirs, field) : get(mine, field);
    if (value !== undefined) out[field] = value;
  }
  return out;
}

function mergeRows(base, mine, theirs) {
  const baseRows = byId(base);
  const theirRows = byId(theirs);
  const myIds = new Set(mine.map((row) => String(row.id)));
  const out = [];
  for (const row of mine) {
    const id = String(row.id);
    const baseRow = baseRows.get(id);
    if (theirRows.has(id)) out.push(mergeRow(baseRow, row, theirRows.get(id)));
    else if (!(baseRow !== undefined && sameJson(row, baseRow))) out.push(row); // unchanged and gone: removed by them
  }
  for (const row of theirs) {
    const id = String(row.id);
    if (myIds.has(id)) continue;
    const baseRow = baseRows.get(id);
    if (baseRow !== undefined && sameJson(row, baseRow)) continue; // removed by me
    out.push(row);
  }
  return out;
}

function mergeValue(key, base, mine, theirs) {
  if (isViewKey(key)) return mine !== undefined ? mine : theirs;
  if (sameJson(mine, base)) return theirs;
  if (sameJson(theirs, base)) return mine;
  if (isRowList(mine) && isRowList(theirs)) return mergeRows(base, mine, theirs);
  if (isObject(mine) && isObject(theirs)) return mergeData(isObject(base) ? base : {}, mine, theirs);
  return mine;
}

// The merged data object. Keys whose outcome is missing are left out.
export function mergeData(base, mine, theirs) {
  const b = isObject(base) ? base : {};
  const m = isObject(mine) ? mine : {};
  const t = isObject(theirs) ? theirs : {};
  const out = {};
  const keys = [...Object.keys(m), ...Object.keys(t).filter((k) => !has(m, k))];
  for (const key of keys) {
    const value = mergeValue(key, get(b, key), get(m, key), get(t, key));
    if (value !== undefined) out[key] = value;
  }
  return out;
}
