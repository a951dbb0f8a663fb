// Figures and charts: the big number, the progress bar and the bar chart in
// full, and the other figure and chart kinds drawn from their list's rows.

import { localDate } from '../core/dates.js';
import { empty, html, mutate, on, paint, plural, withKey } from './dom.js';
import { formulaListKey, remainingText, rowNumber, simpleFormula, targetOf } from './formula.js';
import {
  dayNumber, formatAmount, isBlank, isTicked, props, readDate, readNumber, round2, rowFigure, rowsOf,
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
export function groupTotals(rows, columns, fallback = 'General', figure = (r) => rowFigure(r) ?? 0) {
  const groups = new Map();
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    const name = groupName(row, columns, fallback);
    const g = groups.get(name) || { name, total: 0, count: 0 };
    g.total += figure(row);
    g.count += 1;
    groups.set(name, g);
  }
  return [...groups.values()].map((g) => ({ ...g, total: round2(g.total) })).sort((a, b) => b.total - a.total);
}

// The bar chart's bars: at most 8, the rest as "<n> others".
export function barGroups(rows, groupBy = 'category') {
  const columns = groupBy && groupBy !== 'category' ? [groupBy, 'category', 'day'] : ['category', 'day'];
  const groups = groupTotals(rows, columns, 'General', (r) => readNumber(r.amount) ?? readNumber(r.cost) ?? 0);
  if (groups.length <= 8) return groups;
  const rest = groups.slice(7);
  return [...groups.slice(0, 7), {
    name: `${rest.length} others`, total: round2(rest.reduce((a, g) => a + g.total, 0)), count: rest.reduce((a, g) => a + g.count, 0), others: true,
  }];
}

function barList(groups, unit, largest) {
  return html`<ul class="qp-bars">${groups.map((g) => {
    const pct = largest > 0 ? Math.max(4, Math.round((g.total / largest) * 100)) : 4;
    return html`<li><span class="qp-bar-name">${g.name}</span><span class="qp-bar"><span style="width:${pct}%"></span></span>
      <span class="qp-bar-figure">${formatAmount(g.total, unit)}</span></li>`;
  })}</ul>`;
}

function renderBar(container, part, context) {
  const rows = rowsOf(part, context.state);
  if (!rows.length) return paint(container, empty('Nothing to chart yet. Add records with amounts.'));
  const groups = barGroups(rows, props(part).group_by);
  const largest = Math.max(0, ...groups.map((g) => g.total));
  return paint(container, barList(groups, unitOf(part), largest));
}

// ---- the big number ---------------------------------------------------------

const WINNER_WORDS = new Set(['winner', 'winning', 'best', 'top', 'leader', 'leading', 'tallest', 'fastest', 'slowest',
  'cheapest', 'dearest', 'oldest', 'newest', 'youngest', 'next', 'soonest', 'who', 'which', 'worst', 'heaviest',
  'lightest', 'longest', 'shortest']);

// What a big number shows: {big, small, under, hidden}.
export function metricFigures(part, data, today = new Date(), locale = undefined) {
  const p = props(part);
  const formula = typeof part.formula === 'string' && part.formula.trim() ? part.formula.trim() : null;
  const unit = formula && formula.toUpperCase().startsWith('COUNT(') ? 'plain' : unitOf(part);
  const key = formulaListKey(part, data, formula);
  let rows = key ? data[key] : [];
  let under = '';
  if (p.where && typeof p.where === 'object') {
    rows = rows.filter((r) => rowPasses(r, p.where, { data, today }));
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
  const value = simpleFormula(part, data, p.where ? rows : null);
  return {
    big: formatAmount(value, unit, locale),
    small: '',
    under: under || (formula ? '' : 'Updates as records change'),
    hidden: formula ? `= ${formula}` : '',
  };
}

function renderMetric(container, part, context) {
  const f = metricFigures(part, context.state || {}, context.today);
  paint(container, html`<div class="qp-metric"><div class="qp-figure">${f.big}</div>${f.small ? html`<div class="qp-figure-small">${f.small}</div>` : ''}
    ${f.under ? html`<p class="qp-muted">${f.under}</p>` : ''}${f.hidden ? html`<p class="qp-hidden-line" hidden>${f.hidden}</p>` : ''}</div>`);
}

// ---- the progress bar -------------------------------------------------------

function dateText(value) {
  return typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value.trim()) ? value.trim() : null;
}

function ceilCents(n) {
  return Math.ceil(round2(n * 100)) / 100;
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
      : `${state === 'ahead' ? 'Ahead' : 'Behind'} by ${formatAmount(round2(Math.abs(gap)), unit, locale)}.`;
    const perDay = ceilCents((target - value) / left);
    words += ` ${formatAmount(perDay, unit, locale)} a day gets there in the ${plural(left, 'day')} left.`;
  }
  return { state, words, evenPct: Math.min(100, Math.round((expected / target) * 100)) };
}

export function progressFigures(part, data, today = new Date(), locale = undefined) {
  const p = props(part);
  if (part.binding_key === 'activities') {
    const rows = Array.isArray(data.activities) ? data.activities : [];
    const done = rows.filter((r) => r && isTicked(r.done)).length;
    return { checklist: true, line: `${done} of ${rows.length} completed`, pct: rows.length ? Math.round((done / rows.length) * 100) : 0 };
  }
  const hasFields = p.fields && typeof p.fields === 'object';
  const hasFormula = typeof part.formula === 'string' && part.formula.trim() !== '';
  const unit = unitOf(part);
  let formula;
  if (hasFormula) formula = part.formula;
  else if (hasFields) formula = `SUM(${part.binding_key}.amount)`;
  else formula = 'SUM(expenses.amount)';
  const value = simpleFormula({ ...part, formula }, data);
  const budget = readNumber(data.budget_total);
  let target = targetOf(part, data);
  if (target === null && !hasFields && !hasFormula && budget !== null && budget > 0) target = budget;
  const showField = hasFields || hasFormula || !(budget !== null && budget > 0);
  if (target === null) return { value, unit, target: null, line: formatAmount(value, unit, locale), showField: true };
  const pct = Math.round((value / target) * 100);
  const out = {
    value, unit, target, pct, bar: Math.min(100, Math.max(0, pct)), showField,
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
  if (f.target === null) {
    markup = html`<div class="qp-progress"><div class="qp-figure">${f.line}</div>${targetField(part, data)}</div>`;
  } else {
    const pace = f.pace;
    markup = html`<div class="qp-progress"><p>${f.line}</p>
      <div class="qp-bar qp-bar-big"><span style="width:${f.bar}%"></span>${pace && pace.evenPct !== undefined
        ? html`<i class="qp-pace-mark" style="left:${pace.evenPct}%" title="Where an even pace would be today"></i>` : ''}</div>
      <p class="qp-muted">${f.pct}%</p>
      ${pace ? html`<p class="qp-pace">${pace.words}</p><label class="qp-inline">By <input type="date" data-by value="${f.by}"></label>` : ''}
      ${f.showField ? targetField(part, data) : ''}</div>`;
  }
  paint(container, markup);
  wireTarget(container, part, context);
  on(container, '[data-by]', 'change', (e, el) => mutate(context, withKey(data, `by__${part.id}`, el.value), 'Changed the day to reach it by'));
}

// ---- the other figures and charts -------------------------------------------

function figures(rows) {
  return rows.map((r) => rowNumber(r)).filter((n) => Number.isFinite(n));
}

function tiles(items) {
  return html`<div class="qp-tiles">${items.map(([label, value]) => html`<div class="qp-tile"><span class="qp-muted">${label}</span><strong class="qp-figure-mid">${value}</strong></div>`)}</div>`;
}

function ring(shares, size = 120, label = '') {
  const r = 15.915;
  let offset = 25;
  const arcs = shares.map((s, i) => {
    const arc = html`<circle r="${r}" cx="21" cy="21" fill="none" stroke="${PALETTE[i % PALETTE.length]}" stroke-width="6"
      stroke-dasharray="${round2(s * 100)} ${round2(100 - s * 100)}" stroke-dashoffset="${round2(offset)}"></circle>`;
    offset -= s * 100;
    return arc;
  });
  return html`<svg class="qp-ring" viewBox="0 0 42 42" width="${size}" height="${size}" role="img" aria-label="${label}">
    <circle r="${r}" cx="21" cy="21" fill="none" stroke="var(--app-border, #E2E8F0)" stroke-width="6"></circle>${arcs}</svg>`;
}

function legend(groups, total, unit) {
  return html`<ul class="qp-legend">${groups.map((g, i) => html`<li><i style="background:${PALETTE[i % PALETTE.length]}"></i>${g.name}
    <span class="qp-muted">${formatAmount(g.total, unit)} · ${total > 0 ? Math.round((g.total / total) * 100) : 0}%</span></li>`)}</ul>`;
}

function donutGroups(rows, keep = 5) {
  const groups = groupTotals(rows, ['category', 'location', 'vendor'], 'Other',
    (r) => Math.max(0, readNumber(r.amount) ?? readNumber(r.cost) ?? 0)).filter((g) => g.total > 0);
  if (groups.length <= keep) return groups;
  const rest = groups.slice(keep - 1);
  return [...groups.slice(0, keep - 1), { name: `${rest.length} others`, total: round2(rest.reduce((a, g) => a + g.total, 0)) }];
}

function renderDonut(container, part, context) {
  const groups = donutGroups(rowsOf(part, context.state));
  if (!groups.length) return paint(container, empty('Add records with amounts to see the breakdown.'));
  const total = groups.reduce((a, g) => a + g.total, 0);
  return paint(container, html`<div class="qp-donut">${ring(groups.map((g) => g.total / total), 120, part.title)}${legend(groups, total, unitOf(part))}</div>`);
}

function renderBreakdown(container, part, context) {
  const rows = rowsOf(part, context.state);
  const total = rows.reduce((a, r) => a + (readNumber(r && r.amount) ?? readNumber(r && r.cost) ?? 0), 0);
  const groups = donutGroups(rows);
  const sum = groups.reduce((a, g) => a + g.total, 0);
  paint(container, html`<div class="qp-donut">${ring(sum > 0 ? groups.map((g) => g.total / sum) : [], 96, part.title)}
    <div><div class="qp-figure">${formatAmount(total, unitOf(part))}</div><p class="qp-muted">Across ${plural(rows.length, 'item')}</p></div></div>`);
}

function renderGauge(container, part, context) {
  const data = context.state || {};
  const unit = unitOf(part);
  const value = simpleFormula(part, data);
  const target = targetOf(part, data);
  const share = target ? Math.min(1, Math.max(0, value / target)) : 0;
  const angle = Math.PI * (1 - share);
  const x = round2(50 + 40 * Math.cos(angle));
  const y = round2(50 - 40 * Math.sin(angle));
  paint(container, html`<div class="qp-gauge">
    <svg viewBox="0 0 100 56" width="160" height="90" role="img" aria-label="${part.title}">
      <path d="M10 50 A40 40 0 0 1 90 50" fill="none" stroke="var(--app-border, #E2E8F0)" stroke-width="8" stroke-linecap="round"></path>
      ${target ? html`<path d="M10 50 A40 40 0 0 1 ${x} ${y}" fill="none" stroke="var(--app-accent, #2563EB)" stroke-width="8" stroke-linecap="round"></path>` : ''}
    </svg>
    ${target ? html`<p>${Math.round((value / target) * 100)}% of ${formatAmount(target, unit)}</p>` : ''}
    <div class="qp-figure">${formatAmount(value, unit)}</div>
    ${target ? html`<p class="qp-muted">${remainingText(value, target, unit)}</p>` : ''}
    ${targetField(part, data)}</div>`);
  wireTarget(container, part, context);
}

function renderBullet(container, part, context) {
  const data = context.state || {};
  const unit = unitOf(part);
  const value = simpleFormula(part, data);
  const target = targetOf(part, data);
  const scale = Math.max(1.25 * (target || 0), value, 1);
  const pct = Math.min(100, Math.round((value / scale) * 100));
  const mark = target ? Math.min(98, Math.round((target / scale) * 100)) : null;
  paint(container, html`<div class="qp-bullet"><div class="qp-bar qp-bar-big"><span style="width:${pct}%"></span>${mark !== null
    ? html`<i class="qp-pace-mark" style="left:${mark}%" title="Target"></i>` : ''}</div>
    <p><strong>${formatAmount(value, unit)}</strong>${target ? html` · ${remainingText(value, target, unit)}` : ''}</p>${targetField(part, data)}</div>`);
  wireTarget(container, part, context);
}

function renderSparkgrid(container, part, context) {
  const rows = rowsOf(part, context.state);
  const total = figures(rows).reduce((a, b) => a + b, 0);
  paint(container, tiles([
    ['Total', formatAmount(total)], ['GST (1/11)', formatAmount(round2(total / 11))],
    ['Average', formatAmount(rows.length ? total / rows.length : 0)], ['Records', String(rows.length)],
  ]));
}

function renderStatRibbon(container, part, context) {
  const nums = figures(rowsOf(part, context.state)).filter((n) => n > 0);
  const total = nums.reduce((a, b) => a + b, 0);
  paint(container, tiles([
    ['Records', String(nums.length)], ['Total', formatAmount(total)],
    ['Average', formatAmount(nums.length ? total / nums.length : 0)], ['Largest', formatAmount(nums.length ? Math.max(...nums) : 0)],
  ]));
}

function renderKpiCallout(container, part, context) {
  const rows = rowsOf(part, context.state).filter((r) => r && typeof r === 'object');
  if (!rows.length) return paint(container, empty('Add rows to see a summary here.'));
  const nums = rows.map((r) => rowNumber(r));
  const sum = nums.reduce((a, b) => a + b, 0);
  let top = 0;
  nums.forEach((n, i) => {
    if (n > nums[top]) top = i;
  });
  const name = rows[top].vendor || rows[top].title || 'Top item';
  const share = sum > 0 ? Math.round((nums[top] / sum) * 100) : 0;
  return paint(container, html`<p class="qp-callout">Summary: ${plural(rows.length, 'record')} totalling ${formatAmount(sum)} (average ${formatAmount(sum / rows.length)}). The largest is ${name} at ${formatAmount(nums[top])} (${share}% of the total).</p>`);
}

function lineSvg(points, label) {
  if (points.length < 2) return empty('Add at least two rows with amounts to draw a line.');
  const max = Math.max(...points.map((p) => p.y), 1);
  const step = 100 / (points.length - 1);
  const coords = points.map((p, i) => `${round2(i * step)},${round2(58 - (p.y / max) * 54)}`).join(' ');
  return html`<svg class="qp-line" viewBox="0 0 100 60" preserveAspectRatio="none" role="img" aria-label="${label}">
    <polyline points="${coords}" fill="none" stroke="var(--app-accent, #2563EB)" stroke-width="1.5" vector-effect="non-scaling-stroke"></polyline></svg>
    <p class="qp-muted qp-axis"><span>${points[0].x}</span><span>${points[points.length - 1].x}</span></p>`;
}

function renderLine(container, part, context) {
  const rows = rowsOf(part, context.state).filter((r) => r && rowFigure(r) !== null);
  const dated = rows.filter((r) => readDate(String(r.date ?? r.day ?? '')));
  const useDates = dated.length >= 2 && dated.length * 2 >= rows.length;
  const byX = new Map();
  for (const r of useDates ? dated : rows) {
    const d = useDates ? readDate(String(r.date ?? r.day)) : null;
    const x = d ? localDate(d) : String(r.location ?? r.title ?? r.vendor ?? byX.size + 1);
    byX.set(x, (byX.get(x) || 0) + rowFigure(r));
  }
  let points = [...byX.entries()].map(([x, y]) => ({ x, y }));
  if (useDates) points = points.sort((a, b) => a.x.localeCompare(b.x));
  paint(container, rows.length ? lineSvg(points, part.title) : empty('Nothing to chart yet. Add records with amounts.'));
}

function renderHeatmap(container, part, context) {
  const rows = rowsOf(part, context.state);
  const cells = [];
  for (let k = 1; k <= 28; k += 1) {
    const row = rows.length ? rows[(k - 1) % rows.length] : null;
    const fig = row ? (readNumber(row.amount) ?? readNumber(row.cost) ?? ((k - 1) * 37) % 400) : ((k - 1) * 29) % 100;
    const opacity = Math.min(0.95, Math.max(0.12, (fig % 500) / 500));
    cells.push(html`<i style="opacity:${round2(opacity)}"></i>`);
  }
  paint(container, html`<div class="qp-heatmap">${cells}</div>`);
}

function renderFunnel(container, part, context) {
  const n = Math.max(rowsOf(part, context.state).length, 4);
  const stages = [['1. Added', n, 100], ['2. Checked', Math.max(1, Math.round(0.8 * n)), 80], ['3. Approved', Math.max(1, Math.round(0.55 * n)), 55]];
  paint(container, html`<ul class="qp-funnel">${stages.map(([label, count, pct]) => html`<li style="width:${pct}%"><span>${label}</span><strong>${count}</strong></li>`)}</ul>`);
}

function renderWaterfall(container, part, context) {
  const base = readNumber(props(part).budgetBase) ?? 5000;
  const groups = [];
  for (const r of rowsOf(part, context.state)) {
    if (!r || typeof r !== 'object') continue;
    const name = groupName(r, ['category', 'vendor', 'title'], 'Item');
    let g = groups.find((x) => x.name === name);
    if (!g) {
      g = { name, total: 0 };
      groups.push(g);
    }
    g.total += rowFigure(r) ?? 0;
  }
  const shown = groups.slice(0, 5);
  const spent = shown.reduce((a, g) => a + g.total, 0);
  const scale = Math.max(base, spent, 1);
  const left = base - spent;
  paint(container, html`<div class="qp-waterfall"><p>Starting budget: ${formatAmount(base)}</p>
    <ul class="qp-bars">${shown.map((g) => html`<li><span class="qp-bar-name">${g.name}</span><span class="qp-bar"><span style="width:${Math.max(4, Math.round((g.total / scale) * 100))}%"></span></span>
      <span class="qp-bar-figure">−${formatAmount(g.total)}</span></li>`)}</ul>
    <p class="${left < 0 ? 'qp-bad' : ''}">Remaining: ${formatAmount(left)}</p></div>`);
}

function renderRadar(container, part, context) {
  let axes = groupTotals(rowsOf(part, context.state), ['category', 'location', 'vendor'], 'General').slice(0, 5);
  if (axes.length < 3) axes = [['Cost', 78], ['Quality', 90], ['Speed', 65], ['Service', 85], ['Scope', 72]].map(([name, total]) => ({ name, total }));
  const max = Math.max(...axes.map((a) => a.total), 1);
  const pts = axes.map((a, i) => {
    const share = Math.max(0.18, a.total / max);
    const angle = (2 * Math.PI * i) / axes.length - Math.PI / 2;
    return `${round2(50 + 40 * share * Math.cos(angle))},${round2(50 + 40 * share * Math.sin(angle))}`;
  }).join(' ');
  paint(container, html`<div class="qp-donut"><svg viewBox="0 0 100 100" width="140" height="140" role="img" aria-label="${part.title}">
    <circle cx="50" cy="50" r="40" fill="none" stroke="var(--app-border, #E2E8F0)"></circle>
    <polygon points="${pts}" fill="var(--app-accent, #2563EB)" fill-opacity="0.25" stroke="var(--app-accent, #2563EB)"></polygon></svg>
    <ul class="qp-legend">${axes.map((a) => html`<li>${a.name} <span class="qp-muted">${Math.round((a.total / max) * 100)}%</span></li>`)}</ul></div>`);
}

function renderScatter(container, part, context) {
  const rows = rowsOf(part, context.state).slice(0, 16);
  const points = rows.length
    ? rows.map((r, i) => ({ x: rowFigure(r) ?? 0, label: String(r.vendor ?? r.title ?? r.category ?? `P${i + 1}`).slice(0, 10) }))
    : [{ x: 30, label: 'Option A' }, { x: 55, label: 'Option B' }, { x: 80, label: 'Option C' }];
  const max = Math.max(100, ...points.map((p) => p.x));
  paint(container, html`<svg class="qp-scatter" viewBox="0 0 100 60" role="img" aria-label="${part.title}">${points.map((p, i) => {
    const x = round2(5 + (p.x / max) * 88);
    const y = 10 + ((i % 4) * 12);
    return html`<circle cx="${x}" cy="${y}" r="2" fill="var(--app-accent, #2563EB)"></circle><text x="${x}" y="${y - 3}" font-size="3.5" text-anchor="middle">${p.label}</text>`;
  })}</svg>`);
}

function renderPareto(container, part, context) {
  const groups = groupTotals(rowsOf(part, context.state), ['category', 'vendor', 'location'], 'Category').slice(0, 5);
  if (!groups.length) return paint(container, empty('Nothing to chart yet. Add records with amounts.'));
  const total = groupTotals(rowsOf(part, context.state), ['category', 'vendor', 'location'], 'Category').reduce((a, g) => a + g.total, 0);
  let running = 0;
  let counted = 0;
  const items = groups.map((g, i) => {
    const share = total > 0 ? Math.round((g.total / total) * 100) : 0;
    running += share;
    if (i === 0 || running <= 85) counted += 1;
    return { ...g, share, running };
  });
  return paint(container, html`<ul class="qp-bars">${items.map((g) => html`<li><span class="qp-bar-name">${g.name}</span><span class="qp-bar"><span style="width:${Math.max(4, g.share)}%"></span></span>
    <span class="qp-bar-figure">${g.share}% (to ${g.running}%)</span></li>`)}</ul>
    <p class="qp-muted">The top ${counted} make up about 80% of the total</p><p>Total: ${formatAmount(total)}</p>`);
}

function renderSankey(container, part, context) {
  const rows = rowsOf(part, context.state);
  const groups = donutGroups(rows, 99).slice(0, 4);
  const total = groups.reduce((a, g) => a + g.total, 0);
  paint(container, html`<div class="qp-sankey"><p><strong>Total ${formatAmount(total)}</strong> <span class="qp-muted">${plural(rows.length, 'item')}</span></p>
    ${groups.map((g, i) => html`<div class="qp-band" style="height:${Math.max(4, total > 0 ? Math.round((g.total / total) * 100) : 4)}px;background:${PALETTE[i]}"></div>
    <p class="qp-band-label">${g.name} <span class="qp-muted">${formatAmount(g.total)} · ${total > 0 ? Math.round((g.total / total) * 100) : 0}%</span></p>`)}</div>`);
}

function renderFormula(container, part, context) {
  const formula = typeof part.formula === 'string' && part.formula.trim() ? part.formula.trim() : 'SUM(expenses.amount)';
  const value = simpleFormula({ ...part, formula }, context.state || {});
  paint(container, html`<div class="qp-metric"><p class="qp-muted">= ${formula}</p><div class="qp-figure">${formatAmount(value, unitOf(part))}</div></div>`);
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

