// The rules of particular part kinds that are working out: totals by group,
// calculators, entries the kinds add, the tick grid, the board, the line
// chart's series and the measuring of a picture. Amounts are in "AUD" unless
// the part's `unit` says otherwise. Every write answers a new data object and
// a reason; the data given is never changed.

import { localDate } from '../core/dates.js';
import { uniqueId, newRowId, idsOf } from '../core/ids.js';
import { rowFigure, simpleFormulaValue } from './simple-formula.js';
import { csvText } from '../core/csv.js';
import {
  readAmount, typedDate, readNumber, readDate, formatAmount, dayNumber, mainListKey, nextYearly, tableFor, rowLabel, props as propsOf, yearlyDates,
} from './readers.js';
import { cents, fileStem, roundTo, formatMoney, formatNumber, shownDay, localTime, plural, wholePercents } from '../core/values.js';
import { tableColumns, listRows, pickedKey, sameId } from './rows.js';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const unitOf = (part) => propsOf(part).unit || 'AUD';

function isBlank(v) {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

function write(data, fn, reason) {
  const next = structuredClone(data ?? {});
  fn(next);
  return { data: next, reason };
}

function setKey(data, key, value, reason) {
  return write(data, (d) => { d[key] = value; }, reason);
}

// The first of `fields` a row has decides its group; blank is "Not said".
export function groupOf(row, fields, fallback) {
  for (const f of fields) {
    if (f && row && f in row) {
      const v = String(row[f] ?? '').trim();
      return v || 'Not said';
    }
  }
  return fallback;
}

function firstNumber(row, fields) {
  for (const f of fields) {
    const n = readNumber(row?.[f]);
    if (n !== null) return n;
  }
  return null;
}

// ---- Totals by group (data.pivot) ---------------------------------------------

// A column's key as a heading says it: "monthly_cost" is "Monthly cost".
function headingWords(key) {
  const words = typeof key === 'string' ? key.replace(/_+/g, ' ').trim() : '';
  return words ? words[0].toUpperCase() + words.slice(1) : '';
}

const ALL_ROWS_LABELS = {
  average: 'Average of all rows',
  highest: 'Highest of all rows',
  lowest: 'Lowest of all rows'
};

export function pivot(part, rows) {
  const props = propsOf(part);
  if (!rows.length) return { empty: 'No rows to group yet.' };
  const fields = props.fields && typeof props.fields === 'object' ? props.fields : null;
  const counting = props.agg === 'count' || (fields && !fields.value);
  const mode = counting ? 'count' : ['average', 'highest', 'lowest'].includes(props.agg) ? props.agg : 'sum';
  const order = [props.groupBy, 'category', 'location', 'vendor', 'status'].filter((f, i, a) => f && a.indexOf(f) === i);
  const groups = new Map();
  for (const r of rows) {
    const g = groupOf(r, order, 'General');
    if (!groups.has(g)) groups.set(g, { name: g, rows: [], numbers: [], first: null });
    const e = groups.get(g);
    e.rows.push(r);
    const n = firstNumber(r, ['amount', 'cost', 'value']);
    if (n !== null) e.numbers.push(n);
    const d = readDate(r?.date);
    if (d && (e.first === null || dayNumber(d) < e.first)) e.first = dayNumber(d);
  }
  const take = (numbers) => {
    if (mode === 'sum') return cents(numbers.reduce((a, b) => a + b, 0));
    if (!numbers.length) return 0;
    if (mode === 'average') return cents(numbers.reduce((a, b) => a + b, 0) / numbers.length);
    return mode === 'highest' ? Math.max(...numbers) : Math.min(...numbers);
  };
  const list = [...groups.values()].map((g) => ({ name: g.name, value: mode === 'count' ? g.rows.length : take(g.numbers), first: g.first }));
  if (fields && fields.span) list.sort((a, b) => (a.first ?? Infinity) - (b.first ?? Infinity));
  else list.sort((a, b) => b.value - a.value);
  const all = rows.map((r) => firstNumber(r, ['amount', 'cost', 'value'])).filter((n) => n !== null);
  const total = mode === 'count' ? rows.length : take(all);
  // Shares of a whole add up to 100. Averages, highest and lowest values are
  // parts of no whole: they have no share, and the last row is the figure
  // of every row, not a total.
  const whole = mode === 'sum' || mode === 'count' ? wholePercents(list.map((g) => g.value)) : null;
  list.forEach((g, i) => {
    g.share = whole ? whole[i] : null;
    g.shown = mode === 'count' ? String(g.value) : formatAmount(g.value, unitOf(part));
  });
  return {
    empty: null,
    mode,
    groups: list,
    total,
    totalShown: mode === 'count' ? String(total) : formatAmount(total, unitOf(part)),
    totalLabel: ALL_ROWS_LABELS[mode] ?? 'Total',
    shares: Boolean(whole),
    groupHeading: headingWords(fields?.span || fields?.group) || 'Group',
    valueHeading: mode === 'count' ? 'Count' : headingWords(fields?.value) || 'Subtotal',
  };
}

// ---- Calculators ------------------------------------------------------------------

export function invoicePreview(part, rows) {
  const props = propsOf(part);
  const total = cents(rows.reduce((s, r) => s + rowFigure(r, part?.formula), 0));
  const gst = cents(total / 11);
  return {
    total, gst, beforeGst: cents(total - gst),
    lines: rows.slice(0, 6).map((r) => ({ label: rowLabel(r), amount: rowFigure(r, part?.formula) })),
    abn: typeof props.abn === 'string' ? props.abn : '', client: typeof props.client === 'string' && props.client ? props.client : 'Client account',
  };
}

export function gstOf(amount) {
  const gst = cents(amount / 11);
  return { gst, beforeGst: cents(amount - gst) };
}

export function currencyCalc(part, data) {
  const amount = readNumber(data?.[part.binding_key]) ?? 110;
  return { amount, ...gstOf(amount) };
}

export function setCurrencyAmount(part, data, value) {
  return setKey(data, part.binding_key, readNumber(value), 'Updated GST converter');
}

export function marginCalculator(part, data) {
  const props = propsOf(part);
  const spent = listRows(data, 'expenses').reduce((s, r) => s + (readNumber(r?.amount) ?? 0), 0);
  const cost = spent === 0 ? 1200 : spent;
  const margin = readNumber(data?.[part.binding_key]) ?? readNumber(props.defaultMargin) ?? 25;
  const price = cost / Math.max(0.05, 1 - margin / 100);
  return { cost, margin, price: cents(price), profit: cents(price - cost) };
}

export function setMargin(part, data, value) {
  const m = readNumber(value);
  if (m === null) return { data: null };
  return setKey(data, part.binding_key, m, `Adjusted target margin to ${formatNumber(m)}%`);
}

export function loanCalculator(part, data) {
  const props = propsOf(part);
  const k = part.binding_key;
  const principal = readNumber(data?.[k]) ?? 450000;
  const rate = readNumber(data?.[`${k}_rate`]) ?? readNumber(props.ratePct) ?? 6.2;
  const years = readNumber(data?.[`${k}_years`]) ?? readNumber(props.years) ?? 25;
  const c = rate / 100 / 12;
  const n = Math.max(1, 12 * years);
  const monthly = c === 0 ? principal / n : (principal * c) / (1 - (1 + c) ** -n);
  return { principal, rate, years, monthly: cents(monthly) };
}

// field: "" (the amount), "rate" or "years".
export function setLoanField(part, data, field, value) {
  const key = field ? `${part.binding_key}_${field}` : part.binding_key;
  return setKey(data, key, readNumber(value), 'Updated loan parameters');
}

export function roiBreakEven(part, data) {
  const k = part.binding_key;
  const fromRows = simpleFormulaValue(listRows(data, 'expenses'), part?.formula || null, undefined);
  const fixed = part?.formula && fromRows !== 0 ? fromRows : readNumber(data?.[k]) ?? 2400;
  const price = readNumber(data?.[`${k}_price`]) ?? 120;
  const cost = readNumber(data?.[`${k}_cost`]) ?? 45;
  return {
    fixed, price, cost,
    units: Math.ceil(fixed / Math.max(1, price - cost)),
    margin: price ? Math.round(((price - cost) / price) * 100) : 0,
  };
}

// field: "" (the fixed cost), "price" or "cost".
export function setRoiField(part, data, field, value) {
  const key = field ? `${part.binding_key}_${field}` : part.binding_key;
  return setKey(data, key, readNumber(value), 'Updated ROI calculator');
}

export function whatIfScenarios(part, rows) {
  const sum = rows.reduce((s, r) => s + rowFigure(r, part?.formula), 0);
  const total = sum === 0 ? 2500 : sum;
  return [
    ['Lean (-15%)', 0.85, 'Costs trimmed by 15%'],
    ['Baseline (100%)', 1, 'Your current total'],
    ['Buffered (+20%)', 1.2, 'With a 20% buffer'],
  ].map(([name, factor, note]) => {
    const value = cents(total * factor);
    return { name, note, value, gst: cents(value / 11) };
  });
}

export function duplicateFinder(part, rows) {
  const unit = unitOf(part);
  const figures = rows.map((r) => rowFigure(r, part?.formula));
  const average = rows.length ? figures.reduce((a, b) => a + b, 0) / rows.length : 0;
  const large = average > 0 ? rows.filter((_, i) => figures[i] > 1.45 * average) : [];
  const nameOf = (r) => (!isBlank(r?.vendor) ? String(r.vendor).trim() : !isBlank(r?.title) ? String(r.title).trim() : 'Record');
  const seen = new Set();
  let repeated = 0;
  for (const r of rows) {
    const key = String(r?.vendor ?? r?.title ?? '').trim().toLowerCase();
    if (!key) continue;
    if (seen.has(key)) repeated += 1;
    else seen.add(key);
  }
  const toCheck = large.length + repeated;
  return {
    head: [`Checked ${rows.length} records (average ${formatAmount(cents(average), unit)})`, toCheck ? `${toCheck} to check` : 'Nothing odd'],
    large: large.slice(0, 2).map((r) => `Unusually large: ${nameOf(r)} ${formatAmount(rowFigure(r, part?.formula), unit)} (over 1.45\u00d7 the average)`),
    repeats: repeated ? `The same name appears more than once (${repeated} repeated).` : 'No repeated names found.',
  };
}

export function unitConverter(part, data) {
  const value = readNumber(data?.[part.binding_key]) ?? 240;
  return {
    value,
    amps: `${formatNumber(roundTo(value / 12, 1), 1, 1)} A at 12 V`,
    kwh: `${formatNumber(roundTo((value * 24) / 1000, 2), 2, 2)} kWh per 24 h`,
    usd: `${formatMoney(cents(value * 0.66))} USD`,
  };
}

export function setUnitValue(part, data, value) {
  return setKey(data, part.binding_key, readNumber(value), 'Updated unit converter');
}

// ---- Entries the kinds add ----------------------------------------------------------

function listOf(next, key) {
  if (!Array.isArray(next[key])) next[key] = [];
  return next[key];
}

// Pasted rows, read where no program reads them: each line cut at its tabs,
// else at its bars, else at its commas; a cell that is a day dates the row
// and one that is an amount (1,200.00, 3,20) is its amount, as the program
// reads them; the first other cell names the row, the next its category.
export function importPaste(part, data, text, now = new Date()) {
  const lines = String(text ?? '').split(/\r?\n/).filter((l) => l.trim() !== '');
  if (!lines.length) return { data: null };
  const key = part.binding_key || 'expenses';
  return write(data, (next) => {
    const rows = listOf(next, key);
    for (const line of lines) {
      const cut = line.includes('\t') ? '\t' : line.includes('|') ? '|' : ',';
      const cells = line.split(cut).map((c) => c.trim()).filter((c) => c !== '');
      let date = null;
      let amount = null;
      const words = [];
      for (const cell of cells) {
        const day = date === null && /[\d]/.test(cell) ? typedDate(cell, now) : null;
        if (day) {
          date = localDate(day);
          continue;
        }
        const read = amount === null ? readAmount(cell, { money: true }) : null;
        if (read) amount = read.value;
        else words.push(cell);
      }
      rows.push({
        id: newRowId(idsOf(rows), now.getTime()),
        date: date ?? localDate(now),
        vendor: words[0] || 'Imported row',
        category: words[1] || 'General',
        amount: amount ?? 0,
        notes: words.slice(2).join(' '),
      });
    }
  }, `Imported ${lines.length} pasted rows`);
}

export function quickExpense(part, data, { name, amount, category } = {}, now = new Date()) {
  const title = String(name ?? '').trim();
  if (!title) return { data: null };
  const key = part.binding_key || 'expenses';
  const n = readNumber(amount) ?? 0;
  const group = String(category ?? '').trim() || 'General';
  return write(data, (next) => {
    const rows = listOf(next, key);
    rows.unshift({
      id: uniqueId('qe-', idsOf(rows), 4, now.getTime()), date: localDate(now), vendor: title, title,
      category: group, location: group, amount: n, cost: n, status: 'To Do', notes: 'Added from the quick add bar',
    });
  }, `Added ${title}`);
}

export function pomodoroLog(part, data, { task, hours } = {}, now = new Date()) {
  const props = propsOf(part);
  const h = readNumber(hours) ?? 1;
  const rate = readNumber(props.hourlyRate) ?? 120;
  const key = part.binding_key || 'expenses';
  const hText = formatNumber(h, 0, 2);
  return write(data, (next) => {
    const rows = listOf(next, key);
    rows.push({
      id: newRowId(idsOf(rows), now.getTime()), date: localDate(now),
      vendor: String(task ?? '').trim() || 'Consulting session', category: `${hText}h @ $${formatNumber(rate, 0, 2)}/h`,
      amount: cents(h * rate), notes: 'Added from the hours log',
    });
  }, `Logged ${hText}h billable session`);
}

export function checklistAdd(part, data, title, now = new Date()) {
  const t = String(title ?? '').trim();
  if (!t) return { data: null };
  const key = part.binding_key || 'activities';
  return write(data, (next) => {
    const rows = listOf(next, key);
    rows.push({ id: newRowId(idsOf(rows), now.getTime()), title: t, done: false, status: 'Todo', date: localDate(now) });
  }, `Added checklist item "${t}"`);
}

// ---- Checklist (data.checklist) --------------------------------------------------

// The column that names each item and the tick column it ticks: the part's
// own, else "title" and "done".
export function checklistFields(part) {
  const p = propsOf(part);
  return {label: p.label_field || 'title', checked: p.checked_field || 'done'};
}

// A tick (or its taking off) of one item, written into the tick column of
// its row; nothing for an item the list does not have.
export function tickChecklistItem(part, data, key, id, ticked) {
  const {checked} = checklistFields(part);
  const rows = Array.isArray(data?.[key]) ? data[key] : [];
  if (!rows.some((r) => r && String(r.id) === String(id))) return {data: null};
  return write(data, (next) => {
    next[key] = rows.map((r) => (r && String(r.id) === String(id) ? {...r, [checked]: Boolean(ticked)} : r));
  }, ticked ? 'Ticked an item' : 'Unticked an item');
}

function daysText(days) {
  if (days === 0) return { days: 0, text: 'It is today.' };
  const n = Math.abs(days);
  return { days: n, text: days > 0 ? `${n === 1 ? 'day' : 'days'} to go` : `${n === 1 ? 'day' : 'days'} since` };
}

// The list's row whose date comes next (a yearly date at its next return),
// for a countdown bound to a list by its `fields.date`: {days, text, label}.
function countdownToList(part, rows, column, parts, now) {
  const yearly = yearlyDates(part.binding_key, parts).includes(column);
  let best = null;
  for (const row of rows) {
    const d = row && typeof row === 'object' ? readDate(String(row[column] ?? ''), now) : null;
    if (!d) continue;
    const day = yearly ? nextYearly(d, now) : d;
    const days = dayNumber(day) - dayNumber(now);
    if (days >= 0 && (best === null || days < best.days)) best = { days, row };
  }
  if (!best) return { days: null, list: true, text: 'No date ahead in the list yet.', label: '' };
  return { ...daysText(best.days), list: true, label: rowLabel(best.row, part.binding_key, parts) };
}

// Days to the date under the part's key, or, bound to a list by
// `fields.date`, to the next date of its rows.
export function countdown(part, data, now = new Date(), parts = []) {
  const column = propsOf(part).fields?.date;
  const rows = data?.[part.binding_key];
  if (typeof column === 'string' && column && Array.isArray(rows)) return countdownToList(part, rows, column, parts, now);
  const d = readDate(String(data?.[part.binding_key] ?? ''));
  if (!d || !/^\d{4}-\d{2}-\d{2}$/.test(String(data?.[part.binding_key] ?? '').trim())) return { days: null, text: 'Choose the date to count to, or from.' };
  return daysText(dayNumber(d) - dayNumber(now));
}

export function setCountdown(part, data, day) {
  return setKey(data, part.binding_key, String(day ?? ''), 'Set the date');
}

export function dateRange(part, data) {
  const k = part.binding_key;
  const read = (key, shown) => (typeof data?.[key] === 'string' && data[key] ? data[key] : shown);
  return { start: read(`${k}_start`, '2026-11-01'), end: read(`${k}_end`, '2026-11-30') };
}

export function setRangeEnd(part, data, which, day) {
  return setKey(data, `${part.binding_key}_${which}`, String(day ?? ''), which === 'start' ? 'Updated start date' : 'Updated end date');
}

export function scanCode(part, data, random = Math.random) {
  const code = `SKU-${String(Math.floor(random() * 1000000)).padStart(6, '0')}`;
  return setKey(data, part.binding_key, code, `Scanned ${code}`);
}

export function stampLocation(part, data, now = new Date()) {
  return setKey(data, part.binding_key, `Stamped ${shownDay(now)} ${localTime(now)}`, 'Stamped location & time');
}

// What an approval step holds: the tool's task buttons. With none there is
// nothing to approve, and the step says so rather than approving nothing.
export function gateView(part, data, parts = []) {
  const tasks = (Array.isArray(parts) ? parts : []).filter((p) => p && p.widget_type === 'action.button');
  const approved = data?.[part.binding_key] === true;
  if (!tasks.length) {
    return {
      state: 'Nothing to approve', canFlip: false,
      words: 'Nothing here waits for approval yet. A Run task button added to this tool waits here until its task is approved.',
    };
  }
  const names = tasks.map((t) => `“${String(t.props?.buttonLabel || t.title || 'Run task')}”`).join(', ');
  return {
    state: approved ? 'Approved' : 'On hold', canFlip: true,
    words: approved ? `${names} may run.` : `${names} waits until this is approved.`,
  };
}

// The approval step that holds a tool's tasks back, when one does: the
// first approval step that is not approved.
export function holdingGate(data, parts = []) {
  return (Array.isArray(parts) ? parts : []).find((p) => p && p.widget_type === 'action.gate' && data?.[p.binding_key] !== true) ?? null;
}

export function flipGate(part, data) {
  const approved = data?.[part.binding_key] === true;
  return setKey(data, part.binding_key, !approved, approved ? 'On hold again' : 'Approved');
}

export function setApprovalStage(part, data, n) {
  return setKey(data, part.binding_key, n, `Updated sign-off to stage ${n}`);
}

// The export button's file, named for the tool: the first row's keys as the
// header.
export function exportCsv(toolName, rows) {
  const list = rows.filter((r) => r && typeof r === 'object');
  // Every row's columns, in the order met: a column the first row lacks
  // still has its values in the file.
  const header = [...new Set(list.flatMap((r) => Object.keys(r)))];
  const values = (v) => (v !== null && typeof v === 'object' ? JSON.stringify(v) : v);
  return {
    name: `${fileStem(toolName) || 'tool'}.csv`, type: 'text/csv;charset=utf-8', label: `Export CSV (${rows.length})`,
    text: csvText([header, ...list.map((r) => header.map((k) => values(r[k])))]),
  };
}

// ---- The tick grid --------------------------------------------------------------------

const LEVEL_WORDS = ['Not started', 'Started', 'Getting there', 'Done'];

function gridState(part, data) {
  const s = data?.[part.binding_key];
  const o = s && typeof s === 'object' && !Array.isArray(s) ? s : {};
  return {
    rows: Array.isArray(o.rows) ? o.rows.map(String) : [],
    cols: Array.isArray(o.cols) ? o.cols.map(String) : null,
    ticks: o.ticks && typeof o.ticks === 'object' ? o.ticks : {},
    levels: typeof o.levels === 'boolean' ? o.levels : null,
    values: o.values && typeof o.values === 'object' ? o.values : {},
  };
}

function rowsFromList(part, data, parts) {
  const props = propsOf(part);
  if (!props.rows_from) return null;
  const first = tableColumns(tableFor(props.rows_from, parts))[0];
  const out = [];
  for (const r of listRows(data, props.rows_from)) {
    const v = first ? r?.[first] : Object.entries(r ?? {}).find(([k]) => k !== 'id')?.[1];
    const t = isBlank(v) ? '' : String(v).trim();
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

const cellNumber = (v) => {
  const t = String(v ?? '').replace(/[^\d.-]/g, '');
  const n = t === '' ? null : Number(t);
  return n !== null && Number.isFinite(n) ? n : null;
};

export function tickGrid(part, data, parts = []) {
  const props = propsOf(part);
  const s = gridState(part, data);
  const rows = rowsFromList(part, data, parts) ?? s.rows;
  const cols = s.cols ?? (Array.isArray(props.cols) ? props.cols.map(String) : []);
  const cell = props.cell === 'number' || props.cell === 'text' ? props.cell : 'tick';
  const levels = s.levels ?? Boolean(props.levels);
  const keyOf = (r, c) => `${r}|${c}`;
  const all = rows.length * cols.length;
  const view = { rows, cols, cell, levels, fromList: Boolean(props.rows_from) };
  if (cell === 'number') {
    const limit = readNumber(props.row_limit);
    view.rowTotals = rows.map((r) => {
      const total = cols.reduce((sum, c) => sum + (cellNumber(s.values[keyOf(r, c)]) ?? 0), 0);
      return { total, over: limit !== null && total > limit ? `over ${formatNumber(limit)}` : null };
    });
    view.colTotals = cols.map((c) => rows.reduce((sum, r) => sum + (cellNumber(s.values[keyOf(r, c)]) ?? 0), 0));
    view.grandTotal = view.colTotals.reduce((a, b) => a + b, 0);
    view.note = `Each row and column is added up.${limit !== null ? ` A row over ${formatNumber(limit)} says so.` : ''}`;
  } else if (cell === 'text') {
    const filled = rows.reduce((n, r) => n + cols.filter((c) => !isBlank(s.values[keyOf(r, c)])).length, 0);
    view.count = `${filled} of ${all} filled in${all - filled ? `, ${all - filled} empty` : ''}.`;
  } else if (levels) {
    let done = 0;
    let under = 0;
    for (const r of rows) for (const c of cols) {
      const v = s.ticks[keyOf(r, c)];
      const level = v === true ? 3 : typeof v === 'number' ? v : 0;
      if (level >= 3) done += 1;
      else if (level > 0) under += 1;
    }
    view.count = `${done} of ${all} done${under ? `, ${under} under way` : ''}. 1 is started, 2 is getting there, 3 is done.`;
  } else {
    const ticked = rows.reduce((n, r) => n + cols.filter((c) => s.ticks[keyOf(r, c)] === true).length, 0);
    view.count = `${ticked} of ${all} ticked${all - ticked ? `, ${all - ticked} to go` : ''}.`;
  }
  view.square = (r, c) => {
    const k = keyOf(r, c);
    if (cell !== 'tick') return { value: s.values[k] ?? '' };
    const v = s.ticks[k];
    if (!levels) return { ticked: v === true };
    const level = v === true ? 3 : typeof v === 'number' ? v : 0;
    return { level, word: LEVEL_WORDS[level] };
  };
  return view;
}

function writeGrid(part, data, parts, change, reason) {
  const props = propsOf(part);
  const s = gridState(part, data);
  const stored = {
    rows: s.rows, cols: s.cols ?? (Array.isArray(props.cols) ? props.cols.map(String) : []),
    ticks: { ...s.ticks }, levels: s.levels ?? Boolean(props.levels), values: { ...s.values },
  };
  if (change(stored) === false) return { data: null };
  if (props.rows_from) delete stored.rows;
  return setKey(data, part.binding_key, stored, reason);
}

export function pressSquare(part, data, r, c, parts = []) {
  const view = tickGrid(part, data, parts);
  return writeGrid(part, data, parts, (g) => {
    const k = `${r}|${c}`;
    if (view.levels) {
      const v = g.ticks[k];
      const level = v === true ? 3 : typeof v === 'number' ? v : 0;
      g.ticks[k] = (level + 1) % 4;
    } else {
      g.ticks[k] = g.ticks[k] !== true;
    }
  }, view.levels ? 'Moved a square on' : 'Ticked a square');
}

export function fillSquare(part, data, r, c, value, parts = []) {
  return writeGrid(part, data, parts, (g) => {
    const k = `${r}|${c}`;
    if (isBlank(value)) delete g.values[k];
    else g.values[k] = String(value);
  }, 'Filled in a square');
}

// Adding a row or a column by name (refused when already there).
export function addGridLine(part, data, which, name, parts = []) {
  const t = String(name ?? '').trim();
  const view = tickGrid(part, data, parts);
  const list = which === 'row' ? view.rows : view.cols;
  if (!t || list.some((x) => x.toLowerCase() === t.toLowerCase()) || (which === 'row' && view.fromList)) return { data: null };
  return writeGrid(part, data, parts, (g) => {
    if (which === 'row') g.rows = [...g.rows, t];
    else g.cols = [...g.cols, t];
  }, which === 'row' ? `Added the row ${t}` : `Added the column ${t}`);
}

export function removeGridLine(part, data, which, name, parts = []) {
  return writeGrid(part, data, parts, (g) => {
    const list = which === 'row' ? g.rows : g.cols;
    if (!list.includes(name)) return false;
    if (which === 'row') g.rows = list.filter((x) => x !== name);
    else g.cols = list.filter((x) => x !== name);
    for (const map of [g.ticks, g.values]) {
      for (const k of Object.keys(map)) {
        const [r, c] = k.split('|');
        if ((which === 'row' ? r : c) === name) delete map[k];
      }
    }
    return true;
  }, which === 'row' ? `Removed the row ${name}` : `Removed the column ${name}`);
}

export function clearSquares(part, data, parts = []) {
  return writeGrid(part, data, parts, (g) => { g.values = {}; }, 'Cleared every square');
}

// ---- The board (data.kanban) ------------------------------------------------------------

export function board(part, rows, parts = [], list = part?.binding_key) {
  const props = propsOf(part);
  const statusCol = props.status_column || 'status';
  let stages = Array.isArray(props.columns) ? props.columns.filter((c) => typeof c === 'string' && c.trim()) : [];
  if (!stages.length) {
    for (const r of rows) {
      const v = String(r?.[statusCol] ?? '').trim();
      if (v && !stages.some((s) => s.toLowerCase() === v.toLowerCase())) stages.push(v);
    }
  }
  if (!stages.length) return { empty: 'The board has no columns yet. Say what stages it should have (to do, doing, done) and build again.' };
  const table = tableFor(list, parts);
  const declared = tableColumns(table);
  const show = Array.isArray(props.show) && props.show.length ? props.show : declared.slice(1).filter((c) => c !== statusCol);
  const card = (r) => ({
    id: r.id,
    label: rowLabel(r, list, parts),
    more: show.slice(0, 2).map((c) => r?.[c]).filter((v) => !isBlank(v)).map(String).join(' \u00b7 '),
  });
  const columns = stages.map((name) => ({ name, cards: [] }));
  const loose = [];
  for (const r of rows) {
    const v = String(r?.[statusCol] ?? '').trim().toLowerCase();
    const at = stages.findIndex((s) => s.toLowerCase() === v);
    if (at >= 0) columns[at].cards.push(card(r));
    else loose.push(card(r));
  }
  return { empty: null, statusColumn: statusCol, stages, columns, loose, canAdd: Boolean(declared[0]), addColumn: declared[0] ?? null };
}

export function moveCard(part, data, list, id, stage, parts = []) {
  const props = propsOf(part);
  const statusCol = props.status_column || 'status';
  const next = structuredClone(data ?? {});
  const row = listRows(next, list).find((r) => sameId(r?.id, id));
  if (!row) return { data: null };
  row[statusCol] = stage;
  next[pickedKey(list)] = row.id;
  return { data: next, reason: `Moved ${rowLabel(row, list, parts)} to ${stage}` };
}

export function addCard(part, data, list, text, parts = [], now = new Date()) {
  const view = board(part, listRows(data, list), parts, list);
  const t = String(text ?? '').trim();
  if (view.empty || !view.addColumn || !t) return { data: null };
  return write(data, (next) => {
    const rows = listOf(next, list);
    rows.push({ id: newRowId(idsOf(rows), now.getTime()), [view.addColumn]: t, [view.statusColumn]: view.stages[0] });
  }, `Added ${t}`);
}

// ---- The line chart's series (viz.line) ---------------------------------------------------

export const LINE_COLOURS = ['#2a78d6', '#eb6834', '#1baf7a', '#eda100', '#e87ba4', '#008300'];

const dayMon = (d) => `${d.getDate()} ${MONTHS[d.getMonth()]}`;

// What names a row on the axis of a chart that is not drawn by date: its own
// words, else its place in the list.
function pointName(row, i) {
  for (const f of ['vendor', 'title', 'name', 'description', 'label']) {
    const v = row?.[f];
    if (typeof v === 'string' && v.trim()) return v.trim();
  }
  return String(i + 1);
}

// The values a line chart's box runs between, {low, high}: from 0 (or the
// lowest value, when below it) to the highest, unless the values lie far
// from 0 (a weight each morning between 81.5 and 82.6), where a box from 0
// would draw them as one flat line at its top: then from a round value at
// or below the lowest to one at or above the highest.
export function lineScale(values) {
  const numbers = values.filter((v) => typeof v === 'number' && Number.isFinite(v));
  if (!numbers.length) return { low: 0, high: 1 };
  const min = Math.min(...numbers);
  const max = Math.max(...numbers);
  if (!(min > 0 && min > max - min)) return { low: Math.min(0, min), high: Math.max(1, max) };
  const spread = max - min || max / 50;
  const rough = spread / 4;
  const power = 10 ** Math.floor(Math.log10(rough));
  const m = rough / power;
  const step = (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * power;
  // One value alone sits in the middle of its box.
  const low = max === min ? min - step : Math.floor(min / step + 1e-9) * step;
  const high = max === min ? max + step : Math.ceil(max / step - 1e-9) * step;
  return { low: roundTo(low, 6), high: roundTo(high, 6) };
}

export function lineSeries(part, rows) {
  const props = propsOf(part);
  const fields = props.fields && typeof props.fields === 'object' ? props.fields : {};
  const points = rows.map((r, i) => ({ r, i, v: firstNumber(r, ['amount', 'cost', 'value']), d: readDate(r?.date) })).filter((p) => p.v !== null);
  if (fields.span) {
    const groups = new Map();
    for (const p of points) {
      const g = String(p.r?.category ?? '');
      if (!groups.has(g)) groups.set(g, { label: g, value: 0, first: Infinity });
      const e = groups.get(g);
      e.value += p.v;
      if (p.d) e.first = Math.min(e.first, dayNumber(p.d));
    }
    const list = [...groups.values()].sort((a, b) => a.first - b.first);
    return { x: 'group', lines: [{ name: '', colour: LINE_COLOURS[0], points: list.map((g, i) => ({ x: i, label: g.label, value: cents(g.value) })) }], notDrawn: 0 };
  }
  // Rows with dates are drawn by their dates, a single one too: a chart
  // whose list (or period) held one dated row labelled its axis "1 1", the
  // row's place in the list. Rows without dates are named by their own words,
  // else by their place.
  const dated = points.filter((p) => p.d);
  const byDate = dated.length >= 1 && dated.length * 2 >= points.length;
  const used = byDate ? dated : points;
  const series = new Map();
  for (const p of used) {
    const name = fields.series ? (String(p.r?.category ?? '').trim() || 'No name') : '';
    if (!series.has(name)) series.set(name, new Map());
    const x = byDate ? dayNumber(p.d) : p.i;
    const line = series.get(name);
    const at = line.get(x) ?? { x, label: byDate ? dayMon(p.d) : pointName(p.r, p.i), value: 0 };
    at.value = cents(at.value + p.v);
    line.set(x, at);
  }
  const lines = [...series.entries()].map(([name, m]) => ({ name, points: [...m.values()].sort((a, b) => a.x - b.x) }));
  lines.sort((a, b) => b.points.length - a.points.length);
  const drawn = lines.slice(0, 6).map((l, i) => ({ ...l, colour: LINE_COLOURS[i] }));
  return { x: byDate ? 'date' : 'place', lines: drawn, notDrawn: Math.max(0, lines.length - 6) };
}

// ---- Measuring on a picture (media.picture_work) ------------------------------------------
// Points are fractions of the picture's width and height; `w`, `h` its pixels.

const px = (p, w, h) => ({ x: p.x * w, y: p.y * h });
const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

export function pictureScale(a, b, knownLength, w, h) {
  const d = dist(px(a, w, h), px(b, w, h));
  const known = readNumber(knownLength);
  return d > 0 && known !== null && known > 0 ? known / d : null;
}

export function measureLength(a, b, w, h, scale, unit = 'm') {
  if (!scale) return 'Set the scale to measure';
  return `${formatNumber(roundTo(dist(px(a, w, h), px(b, w, h)) * scale, 2))} ${unit}`;
}

export function measureArea(points, w, h, scale, unit = 'm') {
  if (!scale) return 'Set the scale to measure';
  const p = points.map((q) => px(q, w, h));
  let twice = 0;
  for (let i = 0; i < p.length; i += 1) {
    const j = (i + 1) % p.length;
    twice += p[i].x * p[j].y - p[j].x * p[i].y;
  }
  return `${formatNumber(roundTo((Math.abs(twice) / 2) * scale * scale, 2))} ${unit}\u00b2`;
}

export function measureAngle(a, at, b, w, h) {
  const p = px(a, w, h);
  const m = px(at, w, h);
  const q = px(b, w, h);
  const u = Math.atan2(p.y - m.y, p.x - m.x);
  const v = Math.atan2(q.y - m.y, q.x - m.x);
  let deg = Math.abs(((u - v) * 180) / Math.PI);
  if (deg > 180) deg = 360 - deg;
  return `${formatNumber(roundTo(deg, 1), 0, 1)}\u00b0`;
}

// ---- Small kinds ------------------------------------------------------------------------------

export const NUMBER_UNITS = ['AUD', 'mm', 'kg', 'L', 'mL', 'Ah', 'W'];

export function setNumberBox(part, data, value, unit) {
  const n = readNumber(value);
  return setKey(data, part.binding_key, n, `Set ${part.title} to ${n === null ? '' : formatNumber(n)} ${unit}`.replace(/ {2,}/g, ' ').trim());
}

export function setNumberUnit(part, data, unit) {
  return setKey(data, `${part.binding_key}_unit`, unit, `Changed unit to ${unit}`);
}

export function ratingOf(part, data) {
  const n = readNumber(data?.[part.binding_key]);
  return n === null ? 4 : n;
}

export function setRating(part, data, n) {
  return setKey(data, part.binding_key, n, `Set rating to ${n}/5`);
}

export function toggleOf(part, data) {
  const v = data?.[part.binding_key];
  return v === undefined || v === null ? true : v === true;
}

export function flipToggle(part, data) {
  return setKey(data, part.binding_key, !toggleOf(part, data), `Toggled ${part.title}`);
}

export function setDateBox(part, data, isoDay) {
  const d = readDate(String(isoDay ?? ''));
  if (!d) return { data: null };
  const shown = shownDay(d);
  return setKey(data, part.binding_key, shown, `Set date to ${shown}`);
}

// The banner counts the rows as the tool's tile does: those of the lists
// its tables show, never added to the items of a checklist of a list of
// its own; while the tables hold none, those of every list a view of rows
// shows (a trip's packing list before any stop); else those of the list
// the tool is about.
export function bannerBadge(data, parts = []) {
  const lists = (test) => [...new Set((Array.isArray(parts) ? parts : [])
    .filter((p) => p && test(String(p.widget_type ?? '')) && Array.isArray(data?.[p.binding_key]))
    .map((p) => p.binding_key))];
  const count = (keys) => keys.reduce((n, key) => n + listRows(data, key).length, 0);
  const tables = count(lists((type) => type === 'data.grid'));
  if (tables > 0) return plural(tables, 'row');
  const shown = lists((type) => type.startsWith('data.'));
  if (shown.length) return plural(count(shown), 'row');
  const key = mainListKey(data, parts);
  return plural(key ? listRows(data, key).length : 0, 'row');
}

// The first 8 plain values of the tool's data.
export function detailsList(data) {
  return Object.entries(data ?? {})
    .filter(([k, v]) => !k.startsWith('__') && (v === null || ['string', 'number', 'boolean'].includes(typeof v)))
    .slice(0, 8)
    .map(([k, v]) => ({ label: k.replaceAll('_', ' '), value: v }));
}

export function directory(rows) {
  const first = (r, fields) => fields.map((f) => r?.[f]).find((v) => !isBlank(v));
  return rows.slice(0, 6).map((r) => ({
    name: first(r, ['vendor', 'name', 'title']) ?? '',
    role: first(r, ['category', 'location', 'role']) ?? '',
    contact: first(r, ['phone', 'email', 'date']) ?? 'Active',
  }));
}

export function ganttBars(rows) {
  if (!rows.length) return [{ label: 'Plan', start: 0, width: 35 }, { label: 'Build', start: 12, width: 29 }, { label: 'Check', start: 24, width: 23 }];
  return rows.slice(0, 7).map((r, i) => ({ label: rowLabel(r), start: (i * 12) % 65, width: Math.max(18, 35 - 6 * (i % 3)) }));
}

// ---- Timelines, notes, recordings and the day-by-day card -------------------------------------

// The number of a trip's day ("Day 3", or its day_num), else null.
function tripDay(row, dateField) {
  const m = /^\s*day\s*(\d+)\b/i.exec(String(row?.[dateField] ?? ''));
  if (m) return Number(m[1]);
  return Number.isInteger(row?.day_num) ? row.day_num : null;
}

// Rows in date order, then rows of a numbered day ("Day 1", "Day 3") in the
// order of their days, wherever in the list a day was added; rows with
// neither keep their order at the end.
export function timelineOrder(rows, dateField = 'day') {
  const dated = [];
  const days = [];
  const undated = [];
  rows.forEach((r, i) => {
    const d = readDate(r?.[dateField]) ?? readDate(r?.date);
    const day = d ? null : tripDay(r, dateField);
    if (d) dated.push({ r, i, n: dayNumber(d) });
    else if (day !== null) days.push({ r, i, n: day });
    else undated.push({ r, i, n: 0 });
  });
  const order = (a, b) => a.n - b.n || a.i - b.i;
  dated.sort(order);
  days.sort(order);
  return [...dated, ...days, ...undated].map((x) => x.r);
}

export function wordCount(text) {
  const t = String(text ?? '').trim();
  return t ? t.split(/\s+/u).length : 0;
}

// "Add today's date": today's date on a line of its own at the end.
export function appendToday(text, now = new Date()) {
  const t = String(text ?? '');
  return `${t}${t && !t.endsWith('\n') ? '\n' : ''}${localDate(now)}\n`;
}

export const MAX_RECORDING_BYTES = 8 * 1024 * 1024;

// Whether a file may be kept as a recording: a sound file of at most 8 MiB.
export function recordingRefusal(file) {
  if (!file || !/^audio\//.test(String(file.type ?? ''))) return 'That file is not a sound recording.';
  if (file.size > MAX_RECORDING_BYTES) return 'That recording is larger than 8 MB, which is more than a tool can keep. Choose a shorter one.';
  return null;
}

// The stage of the day-by-day card, kept within the rows.
export function itineraryStage(part, data, rows) {
  const n = Math.round(readNumber(data?.[`__stage_idx_${part.id}`]) ?? 0);
  return rows.length ? Math.min(Math.max(0, n), rows.length - 1) : 0;
}

export function stepItinerary(part, data, rows, by) {
  const at = itineraryStage(part, data, rows);
  const to = Math.min(Math.max(0, at + by), Math.max(0, rows.length - 1));
  if (to === at) return { data: null };
  return setKey(data, `__stage_idx_${part.id}`, to, by < 0 ? 'Went back a stage' : 'Went on a stage');
}

// ---- Working on a picture: the tools offered and the counts of stamps ------------------------
// Without `tools`: Pen and Words. With them: those asked, a stamp when the
// part names kinds of stamp, and the scale when a length or area is asked.

const PICTURE_TOOLS = [
  ['stamp', 'Stamp'], ['scale', 'Set the scale'], ['length', 'Measure a length'], ['area', 'Trace an area'],
  ['angle', 'Measure an angle'], ['draw', 'Pen'], ['words', 'Words'], ['sign', 'Sign'],
];

export function pictureTools(part) {
  const p = propsOf(part);
  const stamps = Array.isArray(p.stamps) ? p.stamps.filter((s) => typeof s === 'string' && s) : [];
  const asked = Array.isArray(p.tools) ? p.tools : null;
  const wanted = new Set(asked ?? ['draw', 'words']);
  if (asked && stamps.length) wanted.add('stamp');
  if (asked && (wanted.has('length') || wanted.has('area'))) wanted.add('scale');
  return PICTURE_TOOLS.filter(([id]) => wanted.has(id) && (id !== 'stamp' || stamps.length)).map(([id, label]) => ({ id, label }));
}

// Stamps counted per kind: the part's kinds first, then any other kind stamped.
export function stampCounts(part, items) {
  const p = propsOf(part);
  const kinds = Array.isArray(p.stamps) ? p.stamps.filter((s) => typeof s === 'string' && s) : [];
  const counts = new Map(kinds.map((k) => [k, 0]));
  for (const it of Array.isArray(items) ? items : []) {
    if (it?.type !== 'stamp') continue;
    const k = typeof it.kind === 'string' && it.kind ? it.kind : 'Mark';
    counts.set(k, (counts.get(k) ?? 0) + 1);
  }
  return [...counts.entries()].map(([kind, count]) => ({
    kind, count, priceLabel: p.priced ? `Price of each ${kind}` : null,
    look: /^ticks?$/i.test(kind) ? 'tick' : /^cross(es)?$/i.test(kind) ? 'cross' : 'disc',
    letter: Array.from(kind)[0]?.toUpperCase() ?? '',
  }));
}
