// The working-out part: figures typed in and answers worked out from them at
// once with the sheet formula language (formula.js). Answers may use other
// answers; one caught in a loop has no value, and working out never loops.
//
// The part's props hold the sheet (`given`, `results`, `keep`); the data
// holds what the person typed: `given__<part>` (figure key -> number),
// `sums__<part>` (answer key -> formula), `label__<part>` (the next name).

import { parseFormula, pageMessage, evaluateFormula, writeFormula, formulaNames, roundsToWhole, EPSILON } from './formula.js';
import { readNumber } from './readers.js';
import { formatNumber, pageLocale } from '../core/values.js';

const MONEY = { $: '$', AUD: '$', '£': '£', '€': '€' };

function isText(v) {
  return typeof v === 'string';
}

// The sheet as the page reads it from the part's props.
export function sheetOf(part) {
  const props = part?.props && typeof part.props === 'object' ? part.props : {};
  const entries = (list) => (Array.isArray(list) ? list : []).filter((e) => e && typeof e === 'object' && isText(e.key) && e.key !== '');
  const given = entries(props.given).map((g) => ({
    key: g.key,
    name: isText(g.name) ? g.name : '',
    unit: isText(g.unit) ? g.unit : '',
    value: typeof g.value === 'number' && Number.isFinite(g.value) ? g.value : null,
  }));
  const results = entries(props.results).map((r) => ({
    key: r.key,
    name: isText(r.name) ? r.name : '',
    unit: isText(r.unit) ? r.unit : '',
    sum: isText(r.sum) ? r.sum : '',
    warn: r.warn && typeof r.warn === 'object' && isText(r.warn.when)
      && (isText(r.warn.limit) || typeof r.warn.limit === 'number') ? { when: r.warn.when, limit: r.warn.limit } : null,
  }));
  const keep = props.keep && typeof props.keep === 'object' && isText(props.keep.list) && props.keep.list ? props.keep : null;
  return { given, results, keep };
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// "rounded up" and the like as words of their own at the end: a figure
// whose key ends in "round" (year_round) is no rounding.
const ROUNDING_TAIL = /(?:^|,|\s)\s*(?:and\s+)?round(?:ed)?(?:\s+(up|down))?\s*$/i;

// Whether a text is one whole call of ROUND, ROUNDUP or ROUNDDOWN.
function wholeRoundingCall(text) {
  const m = /^\s*(ROUNDUP|ROUNDDOWN|ROUND)\s*\(/i.exec(text);
  if (!m) return false;
  let depth = 0;
  for (let i = m[0].length - 1; i < text.length; i += 1) {
    if (text[i] === '(') depth += 1;
    else if (text[i] === ')') {
      depth -= 1;
      if (depth === 0) return text.slice(i + 1).trim() === '';
    }
  }
  return false;
}

// What a person typed as a sum, made into a formula: names of several words
// become their keys, "rounded (up|down)" at the end wraps the whole, and the
// words x, times, divided by, plus and minus become signs.
export function typedToFormula(text, sheet) {
  let t = String(text ?? '').trim();
  const named = [...sheet.given, ...sheet.results]
    .filter((f) => /\s/.test(f.name.trim()))
    .sort((a, b) => b.name.trim().length - a.name.trim().length);
  for (const f of named) {
    const re = new RegExp(`(?<![\\p{L}\\p{N}_])${escapeRegExp(f.name.trim()).replace(/\s+/g, '\\s+')}(?![\\p{L}\\p{N}_])`, 'giu');
    t = t.replace(re, f.key);
  }
  let wrap = null;
  const tail = ROUNDING_TAIL.exec(t);
  if (tail) {
    t = t.slice(0, tail.index);
    wrap = tail[1] ? (tail[1].toLowerCase() === 'up' ? 'ROUNDUP' : 'ROUNDDOWN') : 'ROUND';
  }
  t = ` ${t} `
    .replace(/\s+(?:x|times)\s+/gi, ' * ')
    .replace(/\s+divided\s+by\s+/gi, ' / ')
    .replace(/\s+plus\s+/gi, ' + ')
    .replace(/\s+minus\s+/gi, ' - ')
    .replace(/\$(?=\s*[\d.])/g, '')
    .trim()
    .replace(/^=+\s*/, '');
  if (wrap && !wholeRoundingCall(t)) t = `${wrap}(${t},0)`;
  return t;
}

function figureKeys(sheet) {
  return [...sheet.given.map((g) => g.key), ...sheet.results.map((r) => r.key)];
}

// Reads an answer's formula: the stored or typed text as it stands, else as
// a person would type it.
export function readSum(text, sheet, ownKey) {
  const keys = figureKeys(sheet);
  const direct = parseFormula(text, keys, ownKey);
  if (direct.tree) return direct;
  const typed = typedToFormula(text, sheet);
  if (typed !== String(text ?? '').trim()) {
    const again = parseFormula(typed, keys, ownKey);
    if (again.tree) return again;
  }
  return direct;
}

// A value in its unit: money with 2 decimals, "%" right after the number,
// other units after a blank; 0 to 2 decimals, none for a whole rounding.
export function formatFigure(value, unit, whole = false, locale = pageLocale()) {
  const sign = MONEY[unit];
  if (sign) return `${value < 0 ? '-' : ''}${sign}${formatNumber(Math.abs(value), 2, 2, locale)}`;
  const n = whole ? formatNumber(value, 0, 0, locale) : formatNumber(value, 0, 2, locale);
  if (!unit) return n;
  if (unit === '%') return `${n}%`;
  return `${n} ${unit}`;
}

// The unit sign drawn before a figure's box ("$" for AUD), or the unit after it.
export function figureUnitPlace(unit) {
  if (MONEY[unit]) return { before: MONEY[unit], after: '' };
  return { before: '', after: unit || '' };
}

function spokenName(key) {
  return key.replaceAll('_', ' ').toLowerCase();
}

// Everything the working-out part shows, worked out from its props and data.
export function workOut(part, data) {
  const sheet = sheetOf(part);
  const id = part?.id;
  if (!sheet.given.length && !sheet.results.length) {
    return { empty: 'Nothing to work out yet. In this part\'s note, say which figures go in and what should come out, then press Update this part.', figures: [], answers: [], canKeep: false };
  }
  const typed = data?.[`given__${id}`] && typeof data[`given__${id}`] === 'object' ? data[`given__${id}`] : {};
  const sums = data?.[`sums__${id}`] && typeof data[`sums__${id}`] === 'object' ? data[`sums__${id}`] : {};
  const anyTyped = Object.values(typed).some((v) => typeof v === 'number');
  const figures = sheet.given.map((g) => {
    const t = typed[g.key];
    const value = typeof t === 'number' && Number.isFinite(t) ? t : g.value;
    return { ...g, value, place: figureUnitPlace(g.unit) };
  });
  const givenValue = new Map(figures.map((f) => [f.key, f.value]));
  const answers = sheet.results.map((r) => {
    const typedSum = isText(sums[r.key]) && sums[r.key].trim() !== '' ? sums[r.key] : null;
    const text = typedSum ?? r.sum;
    const answer = { ...r, formula: text, tree: null, error: null, value: null, whole: false };
    if (!text || text.trim() === '') {
      answer.words = 'No sum yet. Press Change and type how to work it out.';
      return answer;
    }
    const parsed = readSum(text, sheet, r.key);
    if (parsed.error) {
      answer.error = pageMessage(parsed.error);
      answer.words = typedSum ? answer.error : 'This sum could not be read.';
      return answer;
    }
    answer.tree = parsed.tree;
    answer.whole = roundsToWhole(parsed.tree);
    answer.words = `= ${writeFormula(parsed.tree, spokenName, true)}`;
    return answer;
  });
  const byKey = new Map(answers.map((a) => [a.key, a]));
  const done = new Map();
  const working = new Set();
  const valueOf = (key) => {
    if (givenValue.has(key)) return givenValue.get(key);
    const a = byKey.get(key);
    if (!a || !a.tree) return null;
    if (done.has(key)) return done.get(key);
    if (working.has(key)) return null; // a loop through other answers
    working.add(key);
    const v = evaluateFormula(a.tree, valueOf);
    working.delete(key);
    done.set(key, v);
    return v;
  };
  for (const a of answers) {
    a.value = a.tree ? valueOf(a.key) : null;
    a.shown = a.value === null ? '\u2013' : formatFigure(a.value, a.unit, a.whole);
    if (a.value === null && a.tree && anyTyped) {
      const missing = formulaNames(a.tree).filter((n) => givenValue.has(n) && givenValue.get(n) === null);
      if (missing.length) a.needs = `Needs ${missing.map(spokenName).join(' and ')}.`;
    }
    a.warning = warningFor(a, figures, answers);
  }
  return { empty: null, figures, answers, canKeep: Boolean(sheet.keep) && answers.every((a) => a.value !== null), keep: sheet.keep };
}

function warningFor(answer, figures, answers) {
  const w = answer.warn;
  if (!w || answer.value === null || (w.when !== 'over' && w.when !== 'under')) return null;
  let limit;
  let unit = answer.unit;
  let name = null;
  if (typeof w.limit === 'number') limit = w.limit;
  else {
    const f = figures.find((x) => x.key === w.limit) ?? answers.find((x) => x.key === w.limit);
    if (!f) {
      limit = readNumber(w.limit);
    } else {
      limit = f.value;
      unit = f.unit;
      name = f.name;
    }
  }
  if (limit === null || limit === undefined) return null;
  const shown = `${name ? `the ${name.toLowerCase()} of ` : ''}${formatFigure(limit, unit)}`;
  if (w.when === 'over' && answer.value > limit + EPSILON) return `Over ${shown}`;
  if (w.when === 'under' && answer.value < limit - EPSILON) return `Under ${shown}`;
  return null;
}

function nameOf(sheet, key) {
  const f = sheet.given.find((g) => g.key === key) ?? sheet.results.find((r) => r.key === key);
  return (f?.name || key).toLowerCase();
}

// A typed figure: a number is stored, anything else removes it.
export function setFigure(part, data, key, text) {
  const next = structuredClone(data ?? {});
  const k = `given__${part.id}`;
  const typed = next[k] && typeof next[k] === 'object' ? next[k] : {};
  const n = readNumber(typeof text === 'number' ? text : String(text ?? '').trim());
  if (n === null) delete typed[key];
  else typed[key] = n;
  next[k] = typed;
  return { data: next, reason: `Changed ${nameOf(sheetOf(part), key)}` };
}

// A sum typed with Change: stored compactly ("=" and no blanks) when it reads.
export function changeSum(part, data, key, text) {
  const sheet = sheetOf(part);
  const parsed = parseFormula(typedToFormula(text, sheet), figureKeys(sheet), key);
  if (parsed.error) return { error: pageMessage(parsed.error) };
  const next = structuredClone(data ?? {});
  const k = `sums__${part.id}`;
  next[k] = { ...(next[k] && typeof next[k] === 'object' ? next[k] : {}), [key]: `=${writeFormula(parsed.tree)}` };
  return { data: next, reason: `Changed how ${nameOf(sheet, key)} is worked out` };
}

export function sumPlaceholder(part) {
  const [a, b] = sheetOf(part).given;
  return a && b ? `such as =${a.key} * ${b.key}` : a ? `such as =${a.key} * 2` : '';
}

export const SUM_HELP = 'A sum is written as in a spreadsheet: + - * / and brackets, and ROUNDUP, ROUND, SQRT, MAX, MIN and IF.';

export function setKeepName(part, data, text) {
  const next = structuredClone(data ?? {});
  next[`label__${part.id}`] = String(text ?? '');
  return { data: next, reason: 'Named this one' };
}

// Keeps the worked set as a row of the keep list; the name is cleared.
export function keepWorkings(part, data, now = Date.now()) {
  const view = workOut(part, data);
  if (!view.canKeep) return { data: null };
  const keep = view.keep;
  const next = structuredClone(data ?? {});
  if (!Array.isArray(next[keep.list])) next[keep.list] = [];
  const rows = next[keep.list];
  const taken = new Set(rows.map((r) => String(r?.id)));
  let id = `kept_${now.toString(36)}_${rows.length + 1}`;
  for (let n = 2; taken.has(id); n += 1) id = `kept_${now.toString(36)}_${rows.length + 1}_${n}`;
  const row = { id };
  const nameColumn = isText(keep.name_column) && keep.name_column ? keep.name_column : 'name';
  row[nameColumn] = String(next[`label__${part.id}`] ?? '').trim();
  for (const f of view.figures) if (f.value !== null) row[f.key] = f.value;
  for (const a of view.answers) row[a.key] = a.value;
  rows.push(row);
  next[`label__${part.id}`] = '';
  return { data: next, reason: 'Kept this one' };
}
