// Row tests: the `only` and `where` props, a table's row rules and the
// `when` of worked-out columns. Dates are compared as local calendar days.
// A date column that stands for a yearly event (its table's
// `yearly_dates`, handed in as `context.yearly`) is read as the day it comes
// back: its next return for the tests that look ahead or back from today,
// and its return in the year around today for the tests of a period.

import {
  addDays, anniversary, dayNumber, isBlank, isTicked, nextYearly, readDate, readNumber, startOfDay,
} from './readers.js';

const WEEKDAY_PATTERNS = [
  'sun(day)?s?', 'mon(day)?s?', 'tue(s|sday)?s?', 'wed(s|nesday)?s?', 'thu(r|rs|rsday)?s?', 'fri(day)?s?', 'sat(urday)?s?',
];
const MONTH_PATTERNS = [
  'jan(uary)?', 'feb(ruary)?', 'mar(ch)?', 'apr(il)?', 'may', 'june?', 'july?', 'aug(ust)?', 'sep(t|tember)?',
  'oct(ober)?', 'nov(ember)?', 'dec(ember)?',
];
const word = (pattern) => new RegExp(`(^|[^a-z])(${pattern})(?![a-z])`);
const WEEKDAY_WORDS = WEEKDAY_PATTERNS.map(word);
const MONTH_WORDS = MONTH_PATTERNS.map(word);
const EVERY_DAY = word('every ?day|daily|each day|all week|any day');
const WEEK_DAYS = word('week ?days?');
const WEEK_ENDS = word('week ?ends?');
const ALL_YEAR = word('all year|year[- ]round|every month|any month|any time');
const MONTH_ANY = MONTH_PATTERNS.map((p) => `(?:${p.replace(/\((?!\?)/g, '(?:')})`).join('|');
const MONTH_RANGE = new RegExp(
  `(^|[^a-z])(${MONTH_ANY})\\.?\\s*(?:-|–|—|\\bto\\b|\\bthrough\\b|\\bthru\\b|\\buntil\\b|\\btill\\b)\\s*(${MONTH_ANY})(?![a-z])`, 'g');

function monthIndex(text) {
  for (let i = 0; i < 12; i += 1) if (new RegExp(`^(${MONTH_PATTERNS[i]})$`).test(text)) return i;
  return -1;
}

function namesToday(text, today) {
  const day = today.getDay();
  if (WEEKDAY_WORDS[day].test(text)) return true;
  if (EVERY_DAY.test(text)) return true;
  if (day >= 1 && day <= 5 && WEEK_DAYS.test(text)) return true;
  if ((day === 0 || day === 6) && WEEK_ENDS.test(text)) return true;
  return false;
}

function namesThisMonth(text, today) {
  const month = today.getMonth();
  if (MONTH_WORDS[month].test(text)) return true;
  MONTH_RANGE.lastIndex = 0;
  for (let m = MONTH_RANGE.exec(text); m; m = MONTH_RANGE.exec(text)) {
    const a = monthIndex(m[2]);
    const b = monthIndex(m[3]);
    if (a < 0 || b < 0) continue;
    if (a <= b ? month >= a && month <= b : month >= a || month <= b) return true;
  }
  return ALL_YEAR.test(text);
}

function lowerText(value) {
  return value === null || value === undefined ? '' : String(value).trim().toLowerCase();
}

// The test's value, or the row's column of that name when there is one.
function testValue(test, row) {
  const v = test.value;
  if (typeof v === 'string' && row && Object.prototype.hasOwnProperty.call(row, v) && v !== '') return row[v];
  return v;
}

function daysOr7(value) {
  const n = readNumber(value);
  return n === null ? 7 : n;
}

// Whether a per-row part holds anything for this row.
function perRowFilled(values) {
  if (!values || typeof values !== 'object') return false;
  return Object.values(values).some((v) => {
    if (typeof v === 'string') return v.trim() !== '';
    if (Array.isArray(v)) return v.length > 0;
    return v !== null && v !== undefined && v !== false;
  });
}

const ALWAYS_TESTED = new Set(['ticked', 'not_ticked', 'empty', 'filled', 'not_equals']);

// Whether `row` passes `test`. `context.data` is the tool's data (for
// per-row parts), `context.today` the day to test against, `context.yearly`
// the list's yearly date columns.
export function rowPasses(row, test, context = {}) {
  if (!test || typeof test !== 'object') return false;
  const today = startOfDay(context.today || new Date());
  const column = typeof test.column === 'string' ? test.column : '';
  let holds;
  if (column.startsWith('@')) {
    const per = context.data && context.data[`__per_${column.slice(1)}`];
    const values = per && row && per[String(row.id)];
    if (test.when === 'filled') holds = perRowFilled(values);
    else if (test.when === 'empty') holds = !perRowFilled(values);
    else holds = true;
  } else {
    const yearly = Array.isArray(context.yearly) && context.yearly.includes(column);
    holds = cellPasses(row ? row[column] : undefined, test, row, today, yearly);
  }
  if (holds && test.also && typeof test.also === 'object') holds = rowPasses(row, test.also, context);
  return holds;
}

// The tests of a period: they hold for a yearly date when any of its
// returns (last year's, this year's, next year's) lies in the period.
const PERIOD_TESTS = new Set(['yesterday', 'today', 'this_week', 'this_month', 'this_year', 'within_last']);

function dateHolds(when, date, today, value) {
  const diff = dayNumber(date) - dayNumber(today);
  switch (when) {
    case 'older_than': return -diff > daysOr7(value);
    case 'within_last': return diff <= 0 && -diff < daysOr7(value);
    case 'yesterday': return diff === -1;
    case 'today': return diff === 0;
    case 'this_week': {
      const monday = addDays(today, -((today.getDay() + 6) % 7));
      const d = dayNumber(date) - dayNumber(monday);
      return d >= 0 && d <= 6;
    }
    case 'this_month': return date.getFullYear() === today.getFullYear() && date.getMonth() === today.getMonth();
    case 'this_year': return date.getFullYear() === today.getFullYear();
    case 'past': return diff < 0;
    case 'ahead': return diff > 0;
    case 'soon': return diff >= 0 && diff <= daysOr7(value);
    default: return false;
  }
}

// The days a date cell stands for: itself, or for a yearly date its
// returns around today (period tests) or its next return (the others).
function daysOf(date, when, today, yearly) {
  if (!yearly) return [date];
  if (!PERIOD_TESTS.has(when)) return [nextYearly(date, today)];
  const year = today.getFullYear();
  return [anniversary(date, year - 1), anniversary(date, year), anniversary(date, year + 1)];
}

function cellPasses(cell, test, row, today, yearly = false) {
  const when = test.when;
  const empty = isBlank(cell);
  if (empty && !ALWAYS_TESTED.has(when)) return false;
  const value = testValue(test, row);
  switch (when) {
    case 'ticked': return isTicked(cell);
    case 'not_ticked': return !isTicked(cell);
    case 'empty': return empty;
    case 'filled': return !empty;
    case 'not_equals': return lowerText(cell) !== lowerText(value);
    case 'equals': return lowerText(cell) === lowerText(value);
    case 'contains': {
      const v = lowerText(value);
      return v !== '' && String(cell).toLowerCase().includes(v);
    }
    case 'below':
    case 'above': {
      const a = readNumber(cell);
      const b = readNumber(value);
      if (a === null || b === null) return false;
      return when === 'below' ? a < b : a > b;
    }
    default: break;
  }
  const date = readDate(typeof cell === 'string' ? cell : String(cell), today);
  if (date) return daysOf(date, when, today, yearly).some((day) => dateHolds(when, day, today, value));
  const text = String(cell).toLowerCase();
  if (when === 'today') return namesToday(text, today);
  if (when === 'this_month') return namesThisMonth(text, today);
  return false;
}

const TONES = new Set(['bad', 'warn', 'good']);

// The first rule that flags the row: {tone, label, rule, index}, or null.
export function rowFlag(row, rules, context = {}) {
  if (!Array.isArray(rules)) return null;
  for (let i = 0; i < rules.length; i += 1) {
    const rule = rules[i];
    if (rule && typeof rule === 'object' && rowPasses(row, rule, context)) {
      return {
        tone: TONES.has(rule.tone) ? rule.tone : 'warn',
        label: typeof rule.label === 'string' && rule.label.trim() ? rule.label : 'Flagged',
        rule,
        index: i,
      };
    }
  }
  return null;
}

function blanks(value) {
  return String(value ?? '').replace(/_/g, ' ');
}

function conditionWords(test) {
  const v = test.value;
  const shown = v === null || v === undefined || v === '' ? null : blanks(v);
  switch (test.when) {
    case 'ticked': return 'is ticked';
    case 'not_ticked': return 'is not ticked';
    case 'empty': return 'is empty';
    case 'filled': return 'is filled in';
    case 'past': return 'is before today';
    case 'ahead': return 'is after today';
    case 'soon': return `is within ${shown ?? 7} days`;
    case 'today': return 'is today';
    case 'yesterday': return 'is yesterday';
    case 'this_week': return 'is this week';
    case 'this_month': return 'is this month';
    case 'this_year': return 'is this year';
    case 'below': return `is below ${shown ?? ''}`;
    case 'above': return `is above ${shown ?? ''}`;
    case 'equals': return `is ${shown ?? ''}`;
    case 'not_equals': return `is not ${shown ?? ''}`;
    case 'older_than': return `is more than ${shown ?? 7} days ago`;
    case 'within_last': return `is within the last ${shown ?? 7} days`;
    case 'contains': return `has “${shown ?? ''}” in it`;
    default: return null;
  }
}

function clause(test) {
  const words = conditionWords(test);
  if (words === null) return null;
  const name = typeof test.column_name === 'string' && test.column_name.trim()
    ? test.column_name.trim()
    : blanks(String(test.column ?? '').replace(/^@/, ''));
  let text = `${name} ${words}`;
  if (test.also && typeof test.also === 'object') {
    const more = clause(test.also);
    if (more !== null) text += ` and ${more}`;
  }
  return text;
}

// "Only rows where <name> <condition>", or the empty text for an unknown
// condition.
export function rowTestWording(test) {
  if (!test || typeof test !== 'object') return '';
  const text = clause(test);
  return text === null ? '' : `Only rows where ${text}`;
}
