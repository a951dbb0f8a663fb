// The simple formula of big numbers, formula parts and gauges, and the
// targets of progress bars, gauges and target bars.

import { formatAmount, listKeyOf, props, readNumber, round2 } from './readers.js';

const FIGURE_FIELDS = ['amount', 'cost', 'value', 'price', 'total', 'watts', 'budget', 'score', 'rate'];
const NEVER_FIGURES = new Set(['id', 'day_num', 'lat', 'lng']);

// The list and column names a formula mentions as whole words, upper-cased
// (function names, the words before "(", are left out).
function formulaWords(formula) {
  const words = new Set();
  for (const m of String(formula).toUpperCase().matchAll(/([A-Z0-9_]+)(\s*\()?/g)) if (!m[2]) words.add(m[1]);
  return words;
}

// A row's number: with a formula, the first field the formula names that
// holds a number; otherwise the first usual figure field; otherwise the first
// numeric field that is not an id or a coordinate; else 0.
export function rowNumber(row, formula = null) {
  if (!row || typeof row !== 'object') return 0;
  if (formula) {
    const words = formulaWords(formula);
    for (const [k, v] of Object.entries(row)) {
      if (!words.has(k.toUpperCase())) continue;
      const n = readNumber(v);
      if (n !== null) return n;
    }
  }
  const entries = Object.entries(row);
  for (const name of FIGURE_FIELDS) {
    const hit = entries.find(([k]) => k.toLowerCase() === name);
    if (hit) {
      const n = readNumber(hit[1]);
      if (n !== null) return n;
    }
  }
  for (const [k, v] of entries) {
    if (NEVER_FIGURES.has(k)) continue;
    if (typeof v === 'number' && Number.isFinite(v)) return v;
  }
  return 0;
}

// The list a formula works over: the list it names (FN(list) or
// FN(list.column)) when the data holds one there, else the part's list.
export function formulaListKey(part, data, formula) {
  const m = formula ? /[A-Za-z]+\s*\(\s*([A-Za-z0-9_]+)\s*[.)]/.exec(formula) : null;
  if (m && data && Array.isArray(data[m[1]])) return m[1];
  return listKeyOf(part, data);
}

// "/ 11" and "* 0.1" count only as those very numbers, not "/ 110" or "* 0.15".
const BY_ELEVEN = /\/\s*11(?![\d.]|\.\d)/;
const TIMES_TENTH = /\*\s*0?\.1(?!\d)/;

// The simple formula's value for a part over the data.
export function simpleFormula(part, data, rowsOverride = null) {
  const formula = part && typeof part.formula === 'string' && part.formula.trim() ? part.formula : null;
  const key = formulaListKey(part, data || {}, formula);
  const rows = rowsOverride || (key ? data[key] : []) || [];
  const numbers = rows.map((r) => rowNumber(r, formula));
  const sum = numbers.reduce((a, b) => a + b, 0);
  if (!formula) {
    const own = data ? readNumber(data[part.binding_key]) : null;
    if (own !== null) return own;
    return sum;
  }
  const f = formula.toUpperCase();
  if (f.includes('COUNT(')) return rows.length;
  if (f.includes('AVG(')) return rows.length ? round2(sum / rows.length) : 0;
  if (f.includes('MAX(')) return rows.length ? Math.max(...numbers) : 0;
  if (f.includes('MIN(')) return rows.length ? Math.min(...numbers) : 0;
  if (BY_ELEVEN.test(f) || f.includes('GST')) return round2(sum / 11);
  if (TIMES_TENTH.test(f)) return round2(sum * 0.1);
  return round2(sum);
}

// The part's target: `target__<id>` in the data when above 0, else the
// `target` prop when above 0, else null.
export function targetOf(part, data) {
  const kept = readNumber(data ? data[`target__${part.id}`] : null);
  if (kept !== null && kept > 0) return kept;
  const own = readNumber(props(part).target);
  if (own !== null && own > 0) return own;
  return null;
}

// "<T − v> to go", "<v − T> over" or "Target reached".
export function remainingText(value, target, unit = 'AUD', locale = undefined) {
  const left = round2(target - value);
  if (left > 0) return `${formatAmount(left, unit, locale)} to go`;
  if (left < 0) return `${formatAmount(-left, unit, locale)} over`;
  return 'Target reached';
}
