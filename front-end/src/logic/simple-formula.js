// The simple formula of figure parts (big numbers, formula parts, gauges,
// progress bars): "SUM(expenses.amount) / 11", "COUNT(items)", "AVG(x.score)".
//
// The formula is read as tokens, never searched as a substring: a field is the
// row's figure only when its name is one of the formula's names (amount in
// "expenses.amount", not in "amount_paid"), "/ 11" is a division by the whole
// number 11 (not 110 or 11.5), "* 0.1" a product with 0.1 (not 0.15), and the
// functions are whole names (DISCOUNT( is not COUNT().

import { readNumber } from './readers.js';
import { roundTo } from '../core/values.js';

const FIGURE_FIELDS = ['amount', 'cost', 'value', 'price', 'total', 'watts', 'budget', 'score', 'rate'];
const NOT_FIGURES = new Set(['id', 'day_num', 'lat', 'lng']);

// Tokens: {name: 'EXPENSES'} (split at dots too), {num: 11}, {sign: '/'}.
function tokens(formula) {
  const out = [];
  const text = String(formula ?? '').toUpperCase();
  const re = /([A-Z_\u00c0-\uffff][A-Z0-9_\u00c0-\uffff]*)|(\d+(?:\.\d*)?|\.\d+)|(\S)/gu;
  for (const m of text.matchAll(re)) {
    if (m[1]) out.push({ name: m[1] });
    else if (m[2]) out.push({ num: Number(m[2]) });
    else if (m[3] !== '.') out.push({ sign: m[3] });
  }
  return out;
}

function hasCall(toks, fn) {
  return toks.some((t, i) => t.name === fn && toks[i + 1] && toks[i + 1].sign === '(');
}

function hasSignThenNumber(toks, sign, value) {
  return toks.some((t, i) => t.sign === sign && toks[i + 1] && toks[i + 1].num === value);
}

// Whether a field's name is one of the formula's names (ignoring case).
export function formulaMentionsField(formula, field) {
  const want = String(field).toUpperCase();
  return tokens(formula).some((t) => t.name === want);
}

// What the formula works out: count, average, max, min, gst (a division by 11
// or the word GST), tenth (a product with 0.1) or sum.
export function formulaOperation(formula) {
  const toks = tokens(formula);
  if (hasCall(toks, 'COUNT')) return 'count';
  if (hasCall(toks, 'AVG')) return 'average';
  if (hasCall(toks, 'MAX')) return 'max';
  if (hasCall(toks, 'MIN')) return 'min';
  if (hasSignThenNumber(toks, '/', 11) || toks.some((t) => t.name === 'GST')) return 'gst';
  if (hasSignThenNumber(toks, '*', 0.1)) return 'tenth';
  return 'sum';
}

// A row's figure: with a formula, the first field named in it (not a
// function's name) that holds a finite number; else the usual figure
// fields; else, with no formula that names a field, the first numeric
// field. A formula of one column never takes another column's figure
// ("SUM(expenses.amount)" of blood pressure readings is no sum of their
// systolic column), whatever order the row's keys come in.
export function rowFigure(row, formula = null) {
  if (!row || typeof row !== 'object') return 0;
  let named = false;
  if (formula) {
    // The names of fields: every name but the functions called (SUM in
    // "SUM(expenses.amount)" is no field).
    const toks = tokens(formula);
    const names = new Set(toks.filter((t, i) => t.name && !(toks[i + 1] && toks[i + 1].sign === '(')).map((t) => t.name));
    named = /[A-Za-z0-9_]\s*\.\s*[A-Za-z_]/.test(String(formula));
    for (const [k, v] of Object.entries(row)) {
      if (names.has(k.toUpperCase())) {
        const n = readNumber(v);
        if (n !== null) return n;
      }
    }
  }
  const entries = Object.entries(row);
  for (const f of FIGURE_FIELDS) {
    const hit = entries.find(([k]) => k.toLowerCase() === f);
    if (hit) {
      const n = readNumber(hit[1]);
      if (n !== null) return n;
    }
  }
  if (named) return 0;
  for (const [k, v] of entries) {
    if (NOT_FIGURES.has(k)) continue;
    if (typeof v === 'number' && Number.isFinite(v)) return v;
  }
  return 0;
}

// The value of a part's simple formula over its rows. `bound` is the value
// under the part's binding key (used when there is no formula).
export function simpleFormulaValue(rows, formula = null, bound = undefined) {
  const list = Array.isArray(rows) ? rows : [];
  const figures = list.map((r) => rowFigure(r, formula));
  const sum = figures.reduce((a, b) => a + b, 0);
  if (!formula || String(formula).trim() === '') {
    const own = readNumber(bound);
    return own !== null ? own : sum;
  }
  switch (formulaOperation(formula)) {
    case 'count': return list.length;
    case 'average': return figures.length ? roundTo(sum / figures.length, 2) : 0;
    case 'max': return figures.length ? figures.reduce((a, b) => (b > a ? b : a)) : 0;
    case 'min': return figures.length ? figures.reduce((a, b) => (b < a ? b : a)) : 0;
    case 'gst': return roundTo(sum / 11, 2);
    case 'tenth': return roundTo(sum * 0.1, 2);
    default: return roundTo(sum, 2);
  }
}

// MAX(list.column) or MIN(list.column) as a whole formula: {fn, list, column}.
export function extremeColumn(formula) {
  const m = /^\s*(MAX|MIN)\s*\(\s*([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)\s*\)\s*$/i.exec(String(formula ?? ''));
  return m ? { fn: m[1].toUpperCase(), list: m[2], column: m[3] } : null;
}
