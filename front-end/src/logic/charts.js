// Figures and charts over a part's list: the summary sentence, key figures,
// the shares of a ring, Pareto, flow, waterfall, radar, scatter, funnel and
// heat map, and grouped lists. A row's figure is read as for the simple
// formula (simple-formula.js); amounts are in the part's unit ("AUD").

import { rowFigure } from './simple-formula.js';
import { groupOf } from './kinds.js';
import { readNumber, formatAmount, props as propsOf } from './readers.js';
import { cents, roundTo, wholePercents } from '../core/values.js';

const unitOf = (part) => propsOf(part).unit || 'AUD';
const amount = (part, v) => formatAmount(v, unitOf(part));
const labelText = (r, fallback) => {
  for (const f of ['vendor', 'title']) if (typeof r?.[f] === 'string' && r[f].trim()) return r[f].trim();
  return fallback;
};

function figures(part, rows) {
  return rows.map((r) => rowFigure(r, part?.formula));
}

export function kpiSentence(part, rows) {
  const f = figures(part, rows);
  const sum = f.reduce((a, b) => a + b, 0);
  const avg = rows.length ? sum / rows.length : 0;
  let top = -1;
  f.forEach((v, i) => { if (top < 0 || v > f[top]) top = i; });
  const largest = top >= 0 ? f[top] : 0;
  const share = sum ? Math.round((largest / sum) * 100) : 0;
  const name = top >= 0 ? labelText(rows[top], 'Top item') : 'Top item';
  return `Summary: ${rows.length} records totalling ${amount(part, cents(sum))} (average ${amount(part, cents(avg))}). The largest is ${name} at ${amount(part, largest)} (${share}% of the total).`;
}

export function statRibbon(part, rows) {
  const f = figures(part, rows).filter((v) => v > 0);
  const sum = f.reduce((a, b) => a + b, 0);
  return [
    { label: 'Records', value: String(f.length) },
    { label: 'Total', value: amount(part, cents(sum)) },
    { label: 'Average', value: amount(part, f.length ? cents(sum / f.length) : 0) },
    { label: 'Largest', value: amount(part, f.length ? Math.max(...f) : 0) },
  ];
}

export function sparkgrid(part, rows) {
  const total = figures(part, rows).reduce((a, b) => a + b, 0);
  return [
    { label: 'Total', value: amount(part, cents(total)) },
    { label: 'GST (1/11)', value: amount(part, cents(total / 11)) },
    { label: 'Average', value: amount(part, rows.length ? cents(total / rows.length) : 0) },
    { label: 'Records', value: String(rows.length) },
  ];
}

export function breakdown(part, rows) {
  const sum = rows.reduce((s, r) => s + (readNumber(r?.amount) ?? readNumber(r?.cost) ?? 0), 0);
  return { total: amount(part, cents(sum)), line: `Across ${rows.length} items` };
}

// A gauge: the value against a target ("<whole %> of <target>").
export function gauge(part, value, target, remainingText = null) {
  if (target === null || target === undefined) return { value: amount(part, value), share: null };
  return { value: amount(part, value), share: `${Math.round((value / target) * 100)}% of ${amount(part, target)}`, remaining: remainingText };
}

// A target bar: the scale and where the bar and the target mark stand (%).
export function bullet(value, target) {
  const scale = Math.max(1.25 * (target ?? 0), value, 1);
  return { scale, bar: Math.max(0, Math.min(100, (value / scale) * 100)), mark: target ? Math.min(98, (target / scale) * 100) : null };
}

function positiveGroups(rows, fields, fallback) {
  const groups = new Map();
  for (const r of rows) {
    const v = readNumber(r?.amount) ?? readNumber(r?.cost);
    if (v === null || v <= 0) continue;
    const g = groupOf(r, fields, fallback);
    groups.set(g, (groups.get(g) ?? 0) + v);
  }
  return [...groups.entries()].map(([name, value]) => ({ name, value })).sort((a, b) => b.value - a.value);
}

export const DONUT_COLOURS = ['accent', '#0EA5E9', '#10B981', '#F59E0B', '#8B5CF6'];

export function donut(part, rows) {
  const groups = positiveGroups(rows, ['category', 'location', 'vendor'], 'Other');
  if (!groups.length) return { empty: 'Add records with amounts to see the breakdown.' };
  const total = groups.reduce((s, g) => s + g.value, 0);
  let shown = groups;
  if (groups.length > 5) {
    const rest = groups.slice(4);
    shown = [...groups.slice(0, 4), { name: `${rest.length} others`, value: rest.reduce((s, g) => s + g.value, 0) }];
  }
  const shares = wholePercents(shown.map((g) => g.value));
  return {
    empty: null, total: amount(part, cents(total)),
    slices: shown.map((g, i) => ({ name: g.name, value: amount(part, cents(g.value)), share: shares[i], colour: DONUT_COLOURS[i] })),
  };
}

export function pareto(part, rows) {
  const groups = positiveGroups(rows, ['category', 'vendor', 'location'], 'Category');
  const total = groups.reduce((s, g) => s + g.value, 0);
  let running = 0;
  const shown = groups.slice(0, 5).map((g) => {
    running += g.value;
    const share = total ? Math.round((g.value / total) * 100) : 0;
    const run = total ? Math.round((running / total) * 100) : 0;
    return { name: g.name, value: amount(part, cents(g.value)), share, running: run, text: `${share}% (to ${run}%)` };
  });
  const top = Math.max(shown.length ? 1 : 0, shown.filter((g) => g.running <= 85).length);
  return { groups: shown, top: `The top ${top} make up about 80% of the total`, total: `Total: ${amount(part, cents(total))}` };
}

export function sankey(part, rows) {
  const groups = positiveGroups(rows, ['category', 'location', 'vendor'], 'Other');
  const total = groups.reduce((s, g) => s + g.value, 0);
  return {
    head: [`Total ${amount(part, cents(total))}`, `${rows.length} items`],
    bands: groups.slice(0, 4).map((g) => ({ name: g.name, value: amount(part, cents(g.value)), share: Math.max(4, total ? Math.round((g.value / total) * 100) : 0) })),
  };
}

export function waterfall(part, rows) {
  const base = readNumber(propsOf(part).budgetBase) ?? 5000;
  const groups = new Map();
  for (const r of rows) {
    const g = groupOf(r, ['category', 'vendor', 'title'], 'Item');
    groups.set(g, (groups.get(g) ?? 0) + rowFigure(r, part?.formula));
  }
  const steps = [...groups.entries()].slice(0, 5).map(([name, value]) => ({ name, value }));
  const spent = steps.reduce((s, g) => s + g.value, 0);
  const scale = Math.max(base, spent, 1);
  return {
    start: `Starting budget: ${amount(part, base)}`,
    bars: steps.map((g) => ({ name: g.name, value: amount(part, cents(g.value)), size: Math.max(4, (Math.abs(g.value) / scale) * 100) })),
    remaining: `Remaining: ${amount(part, cents(base - spent))}`,
    danger: base - spent < 0,
  };
}

const RADAR_SAMPLE = [['Cost', 78], ['Quality', 90], ['Speed', 65], ['Service', 85], ['Scope', 72]];

export function radar(part, rows) {
  const groups = new Map();
  for (const r of rows) {
    const g = groupOf(r, ['category', 'location', 'vendor'], 'General');
    groups.set(g, (groups.get(g) ?? 0) + rowFigure(r, part?.formula));
  }
  let axes = [...groups.entries()].slice(0, 5).map(([name, value]) => ({ name, value }));
  const sample = axes.length < 3;
  if (sample) axes = RADAR_SAMPLE.map(([name, value]) => ({ name, value }));
  const largest = Math.max(...axes.map((a) => a.value), 0);
  return {
    sample,
    axes: axes.map((a) => {
      const pct = largest > 0 ? Math.round((a.value / largest) * 100) : 0;
      return { name: a.name, share: pct, size: Math.max(18, pct) };
    }),
  };
}

export function scatter(part, rows) {
  if (!rows.length) {
    return { points: [['Option A', 30, 40], ['Option B', 55, 65], ['Option C', 80, 30]].map(([label, x, y]) => ({ label, x, y })) };
  }
  const shown = rows.slice(0, 16);
  const f = shown.map((r) => rowFigure(r, part?.formula));
  const top = Math.max(100, ...f);
  return {
    points: shown.map((r, i) => {
      const words = [r?.vendor, r?.title, r?.category].find((v) => typeof v === 'string' && v.trim());
      return { label: words ? Array.from(words.trim()).slice(0, 10).join('') : `P${i + 1}`, x: (f[i] / top) * 100, y: 15 + (i % 2) * 40 + (i % 4 >= 2 ? 20 : 0) };
    }),
  };
}

export function funnel(rows) {
  const n = Math.max(rows.length, 4);
  return [
    { label: '1. Added', count: n, share: 100 },
    { label: '2. Checked', count: Math.max(1, Math.round(0.8 * n)), share: 80 },
    { label: '3. Approved', count: Math.max(1, Math.round(0.55 * n)), share: 55 },
  ];
}

export function heatmap(rows) {
  return Array.from({ length: 28 }, (_, i) => {
    const k = i + 1;
    let figure;
    if (!rows.length) figure = ((k - 1) * 29) % 100;
    else {
      const r = rows[(k - 1) % rows.length];
      figure = readNumber(r?.amount) ?? readNumber(r?.cost) ?? ((k - 1) * 37) % 400;
    }
    const opacity = Math.min(0.95, Math.max(0.12, (((figure % 500) + 500) % 500) / 500));
    return { figure, opacity: roundTo(opacity, 4) };
  });
}

export function groupedList(part, rows) {
  const groups = new Map();
  for (const r of rows) {
    const g = groupOf(r, ['category', 'location'], 'General');
    if (!groups.has(g)) groups.set(g, []);
    groups.get(g).push(r);
  }
  return [...groups.entries()].map(([name, list]) => ({
    name, count: list.length, total: amount(part, cents(list.reduce((s, r) => s + rowFigure(r, part?.formula), 0))), rows: list.slice(0, 6),
  }));
}

export function rankedOptions(part, rows) {
  return rows.slice(0, 5).map((r, i) => ({ rank: `#${i + 1}`, name: labelText(r, r?.name ?? ''), category: r?.category ?? '', figure: amount(part, rowFigure(r, part?.formula)) }));
}
