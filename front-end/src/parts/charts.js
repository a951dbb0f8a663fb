// Figures and charts: the big number, the progress bar and the bar chart in
// full, and the other figure and chart kinds drawn from their list's rows
// (their working out is src/logic/charts.js).

import {
  breakdown, bullet, donut, funnel, gauge, heatmap, kpiSentence, pareto, radar, sankey, scatter, sparkgrid, statRibbon,
  waterfall,
} from '../logic/charts.js';
import { lineScale, lineSeries } from '../logic/kinds.js';
import { settleUp } from '../logic/people.js';
import { RUNNING, effectiveWorkedOut } from '../logic/worked-out.js';
import { empty, html, mutate, on, paint, plural, withKey } from './dom.js';
import { formulaListKey, remainingText, simpleFormula, targetOf } from './formula.js';
import {
  cents, dayNumber, formatAmount, isBlank, isMoneyUnit, isTicked, listKeyOf, otherCurrencyText, props, readDate, readNumber,
  rowsOf, tableFor, yearlyDates,
} from './readers.js';
import { rowPasses, rowTestWording } from './row-tests.js';

const PALETTE = ['var(--app-accent, #2563EB)', '#0EA5E9', '#10B981', '#F59E0B', '#8B5CF6', '#EC4899', '#64748B'];

function unitOf(part, fallback = 'AUD') {
  const u = props(part).unit;
  return typeof u === 'string' && u ? u : fallback;
}

function groupName(row, columns, fallback) {
  for (const c of columns) {
    const v = row ? row[c] : null;
    if (!isBlank(v)) return String(v).trim();
  }
  return fallback;
}

// Rows added up by group, largest first: [{name, total, count}].
export function groupTotals(rows, columns, fallback, figure) {
  const groups = new Map();
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    const name = groupName(row, columns, fallback);
    const g = groups.get(name) || { name, total: 0, count: 0 };
    g.total += figure(row);
    g.count += 1;
    groups.set(name, g);
  }
  return [...groups.values()].map((g) => ({ ...g, total: cents(g.total) })).sort((a, b) => b.total - a.total);
}

// The bar chart's bars: at most 8, the rest as "<n> others".
export function barGroups(rows, groupBy = 'category') {
  const columns = groupBy && groupBy !== 'category' ? [groupBy, 'category', 'day'] : ['category', 'day'];
  const groups = groupTotals(rows, columns, 'General', (r) => readNumber(r.amount) ?? readNumber(r.cost) ?? 0);
  if (groups.length <= 8) return groups;
  const rest = groups.slice(7);
  return [...groups.slice(0, 7), {
    name: `${rest.length} others`, total: cents(rest.reduce((a, g) => a + g.total, 0)), count: rest.reduce((a, g) => a + g.count, 0), others: true,
  }];
}

// How long a group's bar is, as a share of the largest: a sliver at least
// for a figure above nothing, and no bar for nothing.
export function barLength(total, largest) {
  if (!(total > 0) || !(largest > 0)) return 0;
  return Math.max(4, Math.round((total / largest) * 100));
}

// The bars with each one's figure as the chart shows it, in the chart's
// unit (money unless it says otherwise: a count is plain).
export function barsShown(part, rows) {
  const unit = unitOf(part);
  return barGroups(rows, props(part).group_by).map((g) => ({ ...g, shown: formatAmount(g.total, unit) }));
}

// Bars of periods stand largest first, not in the order of time: a line
// above them says so ("Months, largest first."), so that they are not read
// as running from the first to the last. Empty for other bars.
const PERIOD_NAMES = { day: 'Days', week: 'Weeks', month: 'Months', year: 'Years' };
export function barOrderNote(part, count) {
  const fields = props(part).fields;
  const period = fields && typeof fields === 'object' ? PERIOD_NAMES[fields.span] : null;
  return period && count > 1 ? `${period}, largest first.` : '';
}

function barList(groups, largest) {
  return html`<ul class="qp-bars">${groups.map((g) => {
    const pct = barLength(g.total, largest);
    return html`<li><span class="qp-bar-name" title="${g.name}">${g.name}</span><span class="qp-bar"><span style="width:${pct}%"></span></span>
      <span class="qp-bar-figure">${g.shown}</span></li>`;
  })}</ul>`;
}

// What a chart that adds up money says of the rows it adds up in another
// currency than its own, as a big number does ("1 row in EUR is counted
// as AUD here."); '' for a chart of plain figures or of its own money.
export function chartCurrencyNote(part, rows) {
  const unit = unitOf(part);
  return isMoneyUnit(unit) ? otherCurrencyText(Array.isArray(rows) ? rows : [], unit) : '';
}

function renderBar(container, part, context) {
  const rows = rowsOf(part, context.state);
  if (!rows.length) return paint(container, empty('Nothing to chart yet. Add records with amounts.'));
  const groups = barsShown(part, rows);
  const largest = Math.max(0, ...groups.map((g) => g.total));
  const note = barOrderNote(part, groups.length);
  const others = chartCurrencyNote(part, rows);
  return paint(container, html`${note ? html`<p class="qp-muted">${note}</p>` : ''}${barList(groups, largest)}${others
    ? html`<p class="qp-muted">${others}</p>` : ''}`);
}

// ---- the big number ---------------------------------------------------------

const WINNER_WORDS = new Set(['winner', 'winning', 'best', 'top', 'leader', 'leading', 'tallest', 'fastest', 'slowest',
  'cheapest', 'dearest', 'oldest', 'newest', 'youngest', 'next', 'soonest', 'who', 'which', 'worst', 'heaviest',
  'lightest', 'longest', 'shortest']);

// The figures of a big number that no sum of its rows gives: what a
// settle-up it follows moves between people (what is still owed), and the
// total of a running total or balance, which is where it has got to, its
// last value, never the sum of the values on the way. Null for the others.
function ownFigure(part, formula, key, rows, data, parts) {
  const settle = typeof props(part).settled_by === 'string'
    ? parts.find((q) => q && q.id === props(part).settled_by && q.widget_type === 'data.settle') : null;
  if (settle) {
    const s = settleUp(settle, rows.filter((r) => r && typeof r === 'object'), data);
    return s.empty ? 0 : cents(s.payments.reduce((a, pay) => a + pay.cents, 0) / 100);
  }
  const sum = formula ? /^SUM\(\s*([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)\s*\)$/i.exec(formula) : null;
  const table = sum && sum[1] === key ? tableFor(key, parts) : null;
  const def = table ? effectiveWorkedOut(table, data).find((d) => d.key === sum[2]) : null;
  if (!def || !RUNNING.has(def.op)) return null;
  const last = [...rows].reverse().find((r) => r && typeof r === 'object');
  return last ? readNumber(last[sum[2]]) ?? 0 : 0;
}

// What a big number shows: {big, small, under, hidden}. `parts` tell the
// yearly dates of its list.
export function metricFigures(part, data, today = new Date(), locale = undefined, parts = []) {
  const p = props(part);
  const formula = typeof part.formula === 'string' && part.formula.trim() ? part.formula.trim() : null;
  const unit = formula && formula.toUpperCase().startsWith('COUNT(') ? 'plain' : unitOf(part);
  const key = formulaListKey(part, data, formula);
  let rows = key ? data[key] : [];
  let under = '';
  if (p.where && typeof p.where === 'object') {
    rows = rows.filter((r) => rowPasses(r, p.where, { data, today, yearly: yearlyDates(key, parts) }));
    under = rowTestWording(p.where);
  }
  const extreme = formula ? /^(MAX|MIN)\(\s*[A-Za-z0-9_]+\.([A-Za-z0-9_]+)\s*\)$/i.exec(formula) : null;
  if (extreme && typeof p.names_row === 'string' && p.names_row && rows.length) {
    const column = extreme[2];
    const most = extreme[1].toUpperCase() === 'MAX';
    let best = null;
    let bestValue = null;
    for (const r of rows) {
      const n = readNumber(r && r[column]);
      if (n === null) continue;
      if (bestValue === null || (most ? n > bestValue : n < bestValue)) {
        best = r;
        bestValue = n;
      }
    }
    const name = best && !isBlank(best[p.names_row]) ? String(best[p.names_row]).trim() : '';
    if (name) {
      const amount = formatAmount(bestValue, unit, locale);
      const words = String(part.title || '').toLowerCase().match(/[a-z]+/g) || [];
      const nameFirst = words.some((w) => WINNER_WORDS.has(w));
      return { big: nameFirst ? name : amount, small: nameFirst ? amount : name, under, hidden: `= ${formula}` };
    }
  }
  const value = ownFigure(part, formula, key, rows, data, parts) ?? simpleFormula(part, data, p.where ? rows : null);
  // A figure of money says when it counts rows in another currency.
  const others = isMoneyUnit(unit) ? otherCurrencyText(Array.isArray(rows) ? rows : [], unit) : '';
  const said = under || (formula ? '' : 'Updates as records change');
  return {
    big: formatAmount(value, unit, locale),
    small: '',
    under: [said, others].filter(Boolean).join(' '),
    hidden: formula ? `= ${formula}` : '',
  };
}

// A big figure's length, by which its size is kept within a narrow card.
const figureLength = (text) => `--qp-chars:${Math.max(5, [...String(text ?? '')].length)}`;

function renderMetric(container, part, context) {
  const f = metricFigures(part, context.state || {}, context.today, undefined, context.parts);
  paint(container, html`<div class="qp-metric"><div class="qp-figure" style="${figureLength(f.big)}">${f.big}</div>${f.small ? html`<div class="qp-figure-small">${f.small}</div>` : ''}
    ${f.under ? html`<p class="qp-muted">${f.under}</p>` : ''}${f.hidden ? html`<p class="qp-hidden-line" hidden>${f.hidden}</p>` : ''}</div>`);
}

// ---- the progress bar -------------------------------------------------------

function dateText(value) {
  return typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value.trim()) ? value.trim() : null;
}

function ceilCents(n) {
  return Math.ceil(cents(n * 100)) / 100;
}

// Whether a progress bar is keeping pace: {state, words, evenPct} or
// {words} alone when a date is missing.
export function progressPace(value, target, startText, byText, today = new Date(), unit = 'AUD', locale = undefined) {
  const start = dateText(startText) ? readDate(startText) : null;
  const by = dateText(byText) ? readDate(byText) : null;
  if (!start || !by) return { words: 'Set the day to reach it by, to see whether you are on track.' };
  const total = Math.max(1, dayNumber(by) - dayNumber(start));
  const gone = Math.min(Math.max(dayNumber(today) - dayNumber(start), 0), total);
  const expected = (target * gone) / total;
  const gap = value - expected;
  const left = Math.max(0, dayNumber(by) - dayNumber(today));
  let state;
  if (value >= target) state = 'reached';
  else if (left === 0) state = 'late';
  else if (Math.abs(gap) <= target / 50) state = 'on track';
  else state = gap > 0 ? 'ahead' : 'behind';
  let words;
  if (state === 'reached') words = 'Target reached.';
  else if (state === 'late') words = 'The day has come and the target is not reached.';
  else {
    words = state === 'on track' ? 'On track.'
      : `${state === 'ahead' ? 'Ahead' : 'Behind'} by ${formatAmount(cents(Math.abs(gap)), unit, locale)}.`;
    const perDay = ceilCents((target - value) / left);
    words += ` ${formatAmount(perDay, unit, locale)} a day gets there in the ${plural(left, 'day')} left.`;
  }
  return { state, words, evenPct: Math.min(100, Math.round((expected / target) * 100)) };
}

export function progressFigures(part, data, today = new Date(), locale = undefined) {
  const p = props(part);
  // A list of things to do: the trip's stops, or any list whose field that
  // marks a row done the part names. Ticks are counted, never added up as
  // money, and in the list a checklist bound to the same key shows.
  const tickField = typeof p.target_field === 'string' && p.target_field ? p.target_field : null;
  if (part.binding_key === 'activities' || tickField) {
    const key = Array.isArray(data[part.binding_key]) ? part.binding_key : listKeyOf(part, data);
    const rows = key ? data[key].filter((r) => r && typeof r === 'object') : [];
    const done = rows.filter((r) => isTicked(r[tickField || 'done'])).length;
    return { checklist: true, line: `${done} of ${rows.length} completed`, pct: rows.length ? Math.round((done / rows.length) * 100) : 0 };
  }
  const hasFields = p.fields && typeof p.fields === 'object';
  const hasFormula = typeof part.formula === 'string' && part.formula.trim() !== '';
  const unit = unitOf(part);
  let formula;
  if (hasFormula) formula = part.formula;
  else if (hasFields) formula = `SUM(${part.binding_key}.amount)`;
  else formula = 'SUM(expenses.amount)';
  // A `where` row test counts only the rows it keeps, as a big number's does
  // (the budget used leaves out quotes, which are no money spent).
  let rows = null;
  if (p.where && typeof p.where === 'object') {
    const key = formulaListKey({ ...part, formula }, data, formula);
    rows = (key && Array.isArray(data[key]) ? data[key] : []).filter((r) => rowPasses(r, p.where, { data, today }));
  }
  const value = simpleFormula({ ...part, formula }, data, rows);
  const listKey = formulaListKey({ ...part, formula }, data, formula);
  const counted = rows ?? (listKey && Array.isArray(data[listKey]) ? data[listKey] : []);
  const others = isMoneyUnit(unit) ? otherCurrencyText(counted, unit) : '';
  const budget = readNumber(data.budget_total);
  let target = targetOf(part, data);
  if (target === null && !hasFields && !hasFormula && budget !== null && budget > 0) target = budget;
  const showField = hasFields || hasFormula || !(budget !== null && budget > 0);
  if (target === null) return { value, unit, target: null, line: formatAmount(value, unit, locale), showField: true, others };
  const pct = Math.round((value / target) * 100);
  const out = {
    value, unit, target, pct, bar: Math.min(100, Math.max(0, pct)), showField, others,
    line: `${formatAmount(value, unit, locale)} of ${formatAmount(target, unit, locale)} · ${remainingText(value, target, unit, locale)}`,
  };
  if (p.by_date || p.start_date) {
    const by = data[`by__${part.id}`] || p.by_date;
    out.pace = progressPace(value, target, p.start_date, by, today, unit, locale);
    out.by = dateText(by) || '';
  }
  return out;
}

function targetField(part, data) {
  const kept = data[`target__${part.id}`];
  return html`<label class="qp-inline">Target <input type="text" data-target placeholder="Set one" value="${kept ?? ''}"></label>`;
}

function wireTarget(container, part, context) {
  on(container, '[data-target]', 'change', (e, el) => {
    const n = readNumber(el.value);
    mutate(context, withKey(context.state, `target__${part.id}`, n !== null && n > 0 ? n : ''), 'Set the target');
  });
}

function renderProgress(container, part, context) {
  const data = context.state || {};
  const f = progressFigures(part, data, context.today);
  if (f.checklist) {
    return paint(container, html`<div class="qp-progress"><p>${f.line}</p><div class="qp-bar qp-bar-big"><span style="width:${f.pct}%"></span></div>
      <p class="qp-muted">${f.pct}%</p></div>`);
  }
  let markup;
  const others = f.others ? html`<p class="qp-muted">${f.others}</p>` : '';
  if (f.target === null) {
    markup = html`<div class="qp-progress"><div class="qp-figure" style="${figureLength(f.line)}">${f.line}</div>${others}${targetField(part, data)}</div>`;
  } else {
    const pace = f.pace;
    markup = html`<div class="qp-progress"><p>${f.line}</p>
      <div class="qp-bar qp-bar-big"><span style="width:${f.bar}%"></span>${pace && pace.evenPct !== undefined
        ? html`<i class="qp-pace-mark" style="left:${pace.evenPct}%" title="Where an even pace would be today"></i>` : ''}</div>
      <p class="qp-muted">${f.pct}%</p>${others}
      ${pace ? html`<p class="qp-pace">${pace.words}</p><label class="qp-inline">By <input type="date" data-by value="${f.by}"></label>` : ''}
      ${f.showField ? targetField(part, data) : ''}</div>`;
  }
  paint(container, markup);
  wireTarget(container, part, context);
  on(container, '[data-by]', 'change', (e, el) => mutate(context, withKey(data, `by__${part.id}`, el.value), 'Changed the day to reach it by'));
}

// ---- the other figures and charts -------------------------------------------

const rowsFor = (part, context) => rowsOf(part, context.state || {}).filter((r) => r && typeof r === 'object');
const colour = (c) => (c === 'accent' ? PALETTE[0] : c);

function tiles(items) {
  return html`<div class="qp-tiles">${items.map((t) => html`<div class="qp-tile"><span class="qp-muted">${t.label}</span><strong class="qp-figure-mid">${t.value}</strong></div>`)}</div>`;
}

function ring(shares, size = 120, label = '') {
  const r = 15.915;
  let offset = 25;
  const arcs = shares.map((s) => {
    const arc = html`<circle r="${r}" cx="21" cy="21" fill="none" stroke="${s.colour}" stroke-width="6"
      stroke-dasharray="${cents(s.share)} ${cents(100 - s.share)}" stroke-dashoffset="${cents(offset)}"></circle>`;
    offset -= s.share;
    return arc;
  });
  return html`<svg class="qp-ring" viewBox="0 0 42 42" width="${size}" height="${size}" role="img" aria-label="${label}">
    <circle r="${r}" cx="21" cy="21" fill="none" stroke="var(--app-border, #E2E8F0)" stroke-width="6"></circle>${arcs}</svg>`;
}

function renderDonut(container, part, context) {
  const rows = rowsFor(part, context);
  const d = donut(part, rows);
  if (d.empty) return paint(container, empty(d.empty));
  const slices = d.slices.map((s) => ({ ...s, colour: colour(s.colour) }));
  const others = chartCurrencyNote(part, rows);
  return paint(container, html`<div class="qp-donut">${ring(slices, 120, part.title)}
    <ul class="qp-legend">${slices.map((s) => html`<li><i style="background:${s.colour}"></i>${s.name}
      <span class="qp-muted">${s.value} · ${s.share}%</span></li>`)}</ul></div>${others ? html`<p class="qp-muted">${others}</p>` : ''}`);
}

function renderBreakdown(container, part, context) {
  const rows = rowsFor(part, context);
  const b = breakdown(part, rows);
  const d = donut(part, rows);
  const slices = d.empty ? [] : d.slices.map((s) => ({ ...s, colour: colour(s.colour) }));
  const others = chartCurrencyNote(part, rows);
  paint(container, html`<div class="qp-donut">${ring(slices, 96, part.title)}
    <div><div class="qp-figure">${b.total}</div><p class="qp-muted">${b.line}</p>${others
      ? html`<p class="qp-muted">${others}</p>` : ''}</div></div>`);
}

function renderGauge(container, part, context) {
  const data = context.state || {};
  const value = simpleFormula(part, data);
  const target = targetOf(part, data);
  const g = gauge(part, value, target, target === null ? null : remainingText(value, target, unitOf(part)));
  const share = target ? Math.min(1, Math.max(0, value / target)) : 0;
  const angle = Math.PI * (1 - share);
  const x = cents(50 + 40 * Math.cos(angle));
  const y = cents(50 - 40 * Math.sin(angle));
  paint(container, html`<div class="qp-gauge">
    <svg viewBox="0 0 100 56" width="160" height="90" role="img" aria-label="${part.title}">
      <path d="M10 50 A40 40 0 0 1 90 50" fill="none" stroke="var(--app-border, #E2E8F0)" stroke-width="8" stroke-linecap="round"></path>
      ${target ? html`<path d="M10 50 A40 40 0 0 1 ${x} ${y}" fill="none" stroke="var(--app-accent, #2563EB)" stroke-width="8" stroke-linecap="round"></path>` : ''}
    </svg>
    ${g.share ? html`<p>${g.share}</p>` : ''}
    <div class="qp-figure">${g.value}</div>
    ${g.remaining ? html`<p class="qp-muted">${g.remaining}</p>` : ''}
    ${targetField(part, data)}</div>`);
  wireTarget(container, part, context);
}

function renderBullet(container, part, context) {
  const data = context.state || {};
  const unit = unitOf(part);
  const value = simpleFormula(part, data);
  const target = targetOf(part, data);
  const b = bullet(value, target);
  paint(container, html`<div class="qp-bullet"><div class="qp-bar qp-bar-big"><span style="width:${cents(b.bar)}%"></span>${b.mark !== null
    ? html`<i class="qp-pace-mark" style="left:${cents(b.mark)}%" title="Target"></i>` : ''}</div>
    <p><strong>${formatAmount(value, unit)}</strong>${target ? html` · ${remainingText(value, target, unit)}` : ''}</p>${targetField(part, data)}</div>`);
  wireTarget(container, part, context);
}

function renderSparkgrid(container, part, context) {
  paint(container, tiles(sparkgrid(part, rowsFor(part, context))));
}

function renderStatRibbon(container, part, context) {
  paint(container, tiles(statRibbon(part, rowsFor(part, context))));
}

function renderKpiCallout(container, part, context) {
  const rows = rowsFor(part, context);
  if (!rows.length) return paint(container, empty('Add rows to see a summary here.'));
  return paint(container, html`<p class="qp-callout">${kpiSentence(part, rows)}</p>`);
}

function renderLine(container, part, context) {
  const series = lineSeries(part, rowsFor(part, context));
  const lines = series.lines.filter((l) => l.points.length);
  if (!lines.length) return paint(container, empty('Nothing to chart yet. Add records with amounts.'));
  const xs = [...new Set(lines.flatMap((l) => l.points.map((p) => p.x)))].sort((a, b) => a - b);
  const { low, high } = lineScale(lines.flatMap((l) => l.points.map((p) => p.value)));
  const xOf = (x) => (xs.length > 1 ? cents((xs.indexOf(x) / (xs.length - 1)) * 100) : 50);
  const yOf = (v) => cents(58 - ((v - low) / (high - low || 1)) * 54);
  const labels = new Map(lines.flatMap((l) => l.points.map((p) => [p.x, p.label])));
  const drawn = lines.map((l) => (l.points.length === 1
    ? html`<circle cx="${xOf(l.points[0].x)}" cy="${yOf(l.points[0].value)}" r="1.5" fill="${l.colour}"></circle>`
    : html`<polyline points="${l.points.map((p) => `${xOf(p.x)},${yOf(p.value)}`).join(' ')}" fill="none" stroke="${l.colour}"
      stroke-width="1.5" vector-effect="non-scaling-stroke"></polyline>`));
  const named = lines.filter((l) => l.name);
  // The box's top and bottom values beside it, so that a line drawn from
  // some value other than 0 reads as what it is.
  const unit = unitOf(part);
  paint(container, html`<div class="qp-line-box"><p class="qp-muted qp-scale"><span>${formatAmount(high, unit)}</span><span>${formatAmount(low, unit)}</span></p>
    <svg class="qp-line" viewBox="0 0 100 60" preserveAspectRatio="none" role="img" aria-label="${part.title}">${drawn}</svg></div>
    ${xs.length > 1
    ? html`<p class="qp-muted qp-axis"><span>${labels.get(xs[0])}</span><span>${labels.get(xs[xs.length - 1])}</span></p>`
    : html`<p class="qp-muted qp-axis qp-axis-one"><span>${labels.get(xs[0])}</span></p>`}
    ${named.length ? html`<ul class="qp-legend qp-legend-row">${named.map((l) => html`<li><i style="background:${l.colour}"></i>${l.name}</li>`)}</ul>` : ''}
    ${series.notDrawn ? html`<p class="qp-muted">${plural(series.notDrawn, 'more line')} not drawn.</p>` : ''}`);
}

function renderHeatmap(container, part, context) {
  paint(container, html`<div class="qp-heatmap">${heatmap(rowsFor(part, context)).map((c) => html`<i style="opacity:${c.opacity}"></i>`)}</div>`);
}

function renderFunnel(container, part, context) {
  paint(container, html`<ul class="qp-funnel">${funnel(rowsFor(part, context)).map((s) => html`<li style="width:${s.share}%"><span>${s.label}</span><strong>${s.count}</strong></li>`)}</ul>`);
}

function renderWaterfall(container, part, context) {
  const w = waterfall(part, rowsFor(part, context));
  paint(container, html`<div class="qp-waterfall"><p>${w.start}</p>
    <ul class="qp-bars">${w.bars.map((b) => html`<li><span class="qp-bar-name" title="${b.name}">${b.name}</span><span class="qp-bar"><span style="width:${cents(b.size)}%"></span></span>
      <span class="qp-bar-figure">−${b.value}</span></li>`)}</ul>
    <p class="${w.danger ? 'qp-bad' : ''}">${w.remaining}</p></div>`);
}

function renderRadar(container, part, context) {
  const r = radar(part, rowsFor(part, context));
  const n = r.axes.length;
  const pts = r.axes.map((a, i) => {
    const angle = (2 * Math.PI * i) / n - Math.PI / 2;
    return `${cents(50 + 0.4 * a.size * Math.cos(angle))},${cents(50 + 0.4 * a.size * Math.sin(angle))}`;
  }).join(' ');
  paint(container, html`<div class="qp-donut"><svg viewBox="0 0 100 100" width="140" height="140" role="img" aria-label="${part.title}">
    <circle cx="50" cy="50" r="40" fill="none" stroke="var(--app-border, #E2E8F0)"></circle>
    <polygon points="${pts}" fill="var(--app-accent, #2563EB)" fill-opacity="0.25" stroke="var(--app-accent, #2563EB)"></polygon></svg>
    <ul class="qp-legend">${r.axes.map((a) => html`<li>${a.name} <span class="qp-muted">${a.share}%</span></li>`)}</ul></div>`);
}

function renderScatter(container, part, context) {
  const s = scatter(part, rowsFor(part, context));
  paint(container, html`<svg class="qp-scatter" viewBox="0 0 100 100" role="img" aria-label="${part.title}">${s.points.map((p) => {
    const x = cents(5 + (p.x / 100) * 88);
    const y = cents(p.y);
    return html`<circle cx="${x}" cy="${y}" r="2" fill="var(--app-accent, #2563EB)"></circle><text x="${x}" y="${cents(y - 3)}" font-size="4" text-anchor="middle">${p.label}</text>`;
  })}</svg>`);
}

function renderPareto(container, part, context) {
  const p = pareto(part, rowsFor(part, context));
  if (!p.groups.length) return paint(container, empty('Nothing to chart yet. Add records with amounts.'));
  return paint(container, html`<ul class="qp-bars">${p.groups.map((g) => html`<li><span class="qp-bar-name" title="${g.name}">${g.name}</span><span class="qp-bar"><span style="width:${Math.max(4, g.share)}%"></span></span>
    <span class="qp-bar-figure">${g.text}</span></li>`)}</ul>
    <p class="qp-muted">${p.top}</p><p>${p.total}</p>`);
}

function renderSankey(container, part, context) {
  const s = sankey(part, rowsFor(part, context));
  paint(container, html`<div class="qp-sankey"><p><strong>${s.head[0]}</strong> <span class="qp-muted">${s.head[1]}</span></p>
    ${s.bands.map((b, i) => html`<div class="qp-band" style="height:${b.share}px;background:${PALETTE[i]}"></div>
    <p class="qp-band-label">${b.name} <span class="qp-muted">${b.value} · ${b.share}%</span></p>`)}</div>`);
}

function renderFormula(container, part, context) {
  const formula = typeof part.formula === 'string' && part.formula.trim() ? part.formula.trim() : 'SUM(expenses.amount)';
  const value = simpleFormula({ ...part, formula }, context.state || {});
  paint(container, html`<div class="qp-metric"><p class="qp-muted">= ${formula}</p><div class="qp-figure" style="${figureLength(formatAmount(value, unitOf(part)))}">${formatAmount(value, unitOf(part))}</div></div>`);
}

export const CHART_KINDS = {
  'viz.metric': renderMetric,
  'viz.progress': renderProgress,
  'viz.bar': renderBar,
  'viz.line': renderLine,
  'viz.breakdown': renderBreakdown,
  'viz.gauge': renderGauge,
  'viz.donut': renderDonut,
  'viz.sparkgrid': renderSparkgrid,
  'viz.heatmap': renderHeatmap,
  'viz.funnel': renderFunnel,
  'viz.waterfall': renderWaterfall,
  'viz.radar': renderRadar,
  'viz.scatter': renderScatter,
  'viz.bullet': renderBullet,
  'text.stat_ribbon': renderStatRibbon,
  'viz.pareto': renderPareto,
  'viz.sankey_flow': renderSankey,
  'text.kpi_callout': renderKpiCallout,
  'action.formula': renderFormula,
};
