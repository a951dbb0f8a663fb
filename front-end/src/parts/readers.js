// How every part kind reads the tool's data: ticks, numbers, dates, the list
// a part shows, row labels and amounts. Dates are whole local calendar days.
//
// The readers themselves live in src/logic/readers.js, where the part kinds'
// working out uses them too; the drawing reaches them through this file,
// which adds what only the drawing needs (dates as tables show them).

export {
  LIST_FALLBACKS, MONTHS_SHORT, addDays, anniversary, nextYearly, yearlyDates, yearlyDatesOf, dayNumber, daysBetween, formatAmount, formatMoney, isBlank, isMoneyUnit, isTicked,
  listKeyOf, otherCurrencyText, rowCurrency, localDate, mainListKey, parseLocalDate, pickedRow, props, readDate, readNumber, rowLabel, rowsOf, startOfDay, tableFor,
} from '../logic/readers.js';
export { cents } from '../core/values.js';

// DD/MM/YYYY for a stored YYYY-MM-DD; other texts as they are.
export function showDate(value) {
  if (typeof value !== 'string') return value === null || value === undefined ? '' : String(value);
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
  return m ? `${m[3]}/${m[2]}/${m[1]}` : value;
}
