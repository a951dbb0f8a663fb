// The simple formula of big numbers, formula parts and gauges, and the
// targets of progress bars, gauges and target bars. The formula is read by
// src/logic/simple-formula.js (whole names and whole numbers: DISCOUNT( is
// not COUNT(, "* 0.15" is not "* 0.1"); this file picks the list it works
// over and the value under the part's own key.

import { simpleFormulaValue } from '../logic/simple-formula.js';
import { cents, formatAmount, listKeyOf, props, readNumber } from './readers.js';

// The list a formula works over: the list it names (FN(list) or
// FN(list.column)) when the data holds one there, else the part's list.
export function formulaListKey(part, data, formula) {
  const m = formula ? /[A-Za-z]+\s*\(\s*([A-Za-z0-9_]+)\s*[.)]/.exec(formula) : null;
  if (m && data && Array.isArray(data[m[1]])) return m[1];
  return listKeyOf(part, data);
}

// The simple formula's value for a part over the data.
export function simpleFormula(part, data, rowsOverride = null) {
  const formula = part && typeof part.formula === 'string' && part.formula.trim() ? part.formula : null;
  const key = formulaListKey(part, data || {}, formula);
  const rows = rowsOverride || (key ? data[key] : []) || [];
  return simpleFormulaValue(rows, formula, data ? data[part.binding_key] : undefined);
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
  const left = cents(target - value);
  if (left > 0) return `${formatAmount(left, unit, locale)} to go`;
  if (left < 0) return `${formatAmount(-left, unit, locale)} over`;
  return 'Target reached';
}
