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

const isPlain = (v) => v === null || typeof v !== 'object';

function byId(rows) {
  const map = new Map();
  if (Array.isArray(rows)) for (const row of rows) if (isObject(row) && row.id != null) map.set(String(row.id), row);
  return map;
}

// One merge: `later` gets the places both sides changed to other plain
// values (mine is kept, as the later change), `unsound` the places no merge
// can join (a list whose rows have no ids, or values of different kinds,
// changed on both sides), where `reapplying` keeps theirs and otherwise
// mine.
function merger(reapplying) {
  const report = { later: [], unsound: [] };

  // A place changed on both sides (or, with `b` undefined, one that either
  // side may have added).
  function joined(path, b, m, t) {
    if (m === undefined || t === undefined) return m === undefined ? t : m; // removed there, changed here: kept
    if (isRowList(m) && isRowList(t)) return rows(path, isRowList(b) ? b : [], m, t);
    if (isObject(m) && isObject(t)) return object(path, isObject(b) ? b : {}, m, t);
    if (isPlain(m) && isPlain(t)) {
      report.later.push(path);
      return m;
    }
    report.unsound.push(path);
    return reapplying ? t : m;
  }

  function value(path, b, m, t) {
    if (sameJson(m, b)) return t;
    if (sameJson(t, b) || sameJson(m, t)) return m;
    return joined(path, b, m, t);
  }

  function object(path, b, m, t, viewKeys = false) {
    const out = {};
    const keys = [...Object.keys(m), ...Object.keys(t).filter((k) => !has(m, k))];
    for (const key of keys) {
      const merged = viewKeys && isViewKey(key)
        ? (has(m, key) ? m[key] : t[key])
        : value([...path, key], get(b, key), get(m, key), get(t, key));
      if (merged !== undefined) out[key] = merged;
    }
    return out;
  }

  function rows(path, base, mine, theirs) {
    const baseRows = byId(base);
    const theirRows = byId(theirs);
    const myIds = new Set(mine.map((row) => String(row.id)));
    const out = [];
    for (const row of mine) {
      const id = String(row.id);
      const baseRow = baseRows.get(id);
      if (theirRows.has(id)) out.push(value([...path, id], baseRow, row, theirRows.get(id)));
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

  return { report, data: (base, mine, theirs) => object([], isObject(base) ? base : {}, isObject(mine) ? mine : {}, isObject(theirs) ? theirs : {}, true) };
}

// The merged data object. Keys whose outcome is missing are left out. A row
// changed on both sides is merged field by field, and a field of its that
// holds rows (a card's checklist) row by row, at any depth.
export function mergeData(base, mine, theirs) {
  return merger(false).data(base, mine, theirs);
}

// This page's own change (from `base` to `mine`) put onto `theirs`, the data
// as it is now: {data, later, unsound}, `later` the places both changed,
// where this change is kept, `unsound` those where it could not be put
// together with the other and theirs stays (each a list of keys and row ids).
export function reapplyChange(base, mine, theirs) {
  const merge = merger(true);
  const data = merge.data(base, mine, theirs);
  return { data, ...merge.report };
}
