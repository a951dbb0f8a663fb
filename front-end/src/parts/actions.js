// Calculators and actions: task buttons, approvals, the stopwatch, the
// action button, export and print, and the small calculators.

import { csvText } from '../core/csv.js';
import { runActions } from './actions-engine.js';
import { empty, html, keepTimer, kept, mutate, on, paint, plural, stopTimer, trusted, withKey } from './dom.js';
import { simpleFormula } from './formula.js';
import { download } from './photos.js';
import { formatAmount, isTicked, props, readNumber, round2, rowFigure, rowsOf } from './readers.js';

function renderTaskButton(container, part, context) {
  const label = props(part).buttonLabel || 'Run task';
  const last = (context.state || {})[part.binding_key];
  paint(container, html`<button type="button" class="qp-btn qp-primary" data-act="run">${label}</button>
    ${typeof last === 'string' && last ? html`<p class="qp-muted">Last run ${last}</p>` : ''}`);
  on(container, '[data-act="run"]', 'click', () => {
    if (typeof context.onTriggerConnectorPipe === 'function') context.onTriggerConnectorPipe(part);
    mutate(context, withKey(context.state || {}, part.binding_key, new Date().toISOString()), `Triggered ${label}`);
  });
}

function renderGate(container, part, context) {
  const approved = isTicked((context.state || {})[part.binding_key]);
  paint(container, html`<p>${props(part).motto || 'Approve before tasks run'}</p>
    <p class="${approved ? 'qp-good' : 'qp-warn'}">${approved ? 'Approved' : 'On hold'}</p>
    <button type="button" class="qp-btn" data-act="flip">${approved ? 'Hold again' : 'Approve'}</button>`);
  on(container, '[data-act="flip"]', 'click', () => mutate(context, withKey(context.state || {}, part.binding_key, !approved),
    approved ? 'On hold again' : 'Approved'));
}

function clockText(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const pad = (n) => String(n).padStart(2, '0');
  return h ? `${h}:${pad(m)}:${pad(s % 60)}` : `${pad(m)}:${pad(s % 60)}`;
}

function renderTimer(container, part, context) {
  const data = context.state || {};
  const mem = kept(part.id);
  const stored = readNumber(data[part.binding_key]) ?? 0;
  const shown = () => stored + (mem.startedAt ? (Date.now() - mem.startedAt) / 1000 : 0);
  paint(container, html`<div class="qp-metric"><div class="qp-figure" data-clock>${clockText(shown())}</div>
    <p><button type="button" class="qp-btn qp-primary" data-act="go">${mem.startedAt ? 'Stop' : 'Start'}</button>
    <button type="button" class="qp-btn" data-act="reset">Reset</button></p></div>`);
  if (mem.startedAt) {
    keepTimer(part.id, 'clock', container, 250, () => {
      const el = container.querySelector('[data-clock]');
      if (el) el.textContent = clockText(shown());
    });
  } else stopTimer(part.id, 'clock');
  on(container, '[data-act="go"]', 'click', () => {
    if (mem.startedAt) {
      const total = round2(shown());
      mem.startedAt = null;
      mutate(context, withKey(data, part.binding_key, total), 'Stopped the clock');
    } else {
      mem.startedAt = Date.now();
      mutate(context, data, 'Started the clock');
    }
  });
  on(container, '[data-act="reset"]', 'click', () => {
    mem.startedAt = null;
    mutate(context, withKey(data, part.binding_key, 0), 'Reset the clock');
  });
}

function renderCalculator(container, part, context) {
  const data = context.state || {};
  const spent = (Array.isArray(data.expenses) ? data.expenses : []).reduce((a, r) => a + (readNumber(r && r.amount) ?? 0), 0);
  const cost = spent || 1200;
  const margin = readNumber(data[part.binding_key]) ?? readNumber(props(part).defaultMargin) ?? 25;
  const price = cost / Math.max(0.05, 1 - margin / 100);
  paint(container, html`<div class="qp-calc"><p>Cost ${formatAmount(cost)}</p>
    <label>Margin <input type="range" min="0" max="90" step="1" data-v value="${margin}"> <strong>${margin}%</strong></label>
    <p>Price ${formatAmount(price)} · Profit ${formatAmount(price - cost)}</p></div>`);
  on(container, '[data-v]', 'change', (e, el) => mutate(context, withKey(data, part.binding_key, Number(el.value)), `Adjusted target margin to ${el.value}%`));
}

function renderWorkings(container, part, context) {
  const sheet = (context.state || {})[part.binding_key];
  const items = sheet && typeof sheet === 'object' && Array.isArray(sheet.items) ? sheet.items : [];
  if (!items.length) return paint(container, empty('Nothing worked out yet. Describe the figures and the answers, then press Build tool.'));
  return paint(container, html`<dl class="qp-kv">${items.filter((i) => i && typeof i === 'object').map((i) => html`<dt>${i.name ?? i.label ?? ''}</dt><dd>${i.value ?? ''}</dd>`)}</dl>`);
}

function renderPress(container, part, context) {
  const p = props(part);
  const actions = Array.isArray(p.actions) ? p.actions.filter((a) => a && typeof a.do === 'string') : [];
  const mem = kept(part.id);
  const labelText = part.title || 'Do it';
  paint(container, html`<button type="button" class="qp-btn qp-primary" data-act="press"${trusted(actions.length ? '' : ' disabled')}>${labelText}</button>
    <p class="qp-status" data-status>${mem.message || ''}</p>`);
  on(container, '[data-act="press"]', 'click', async (e, el) => {
    el.disabled = true;
    const status = container.querySelector('[data-status]');
    const data = context.state || {};
    try {
      const answer = await runActions(actions, data, context.parts || [], (text) => {
        status.textContent = text;
      });
      mem.message = answer && typeof answer.message === 'string' ? answer.message : '';
      if (answer && answer.data && JSON.stringify(answer.data) !== JSON.stringify(data)) mutate(context, answer.data, `Pressed ${labelText}`);
      else status.textContent = mem.message;
    } finally {
      el.disabled = false;
    }
  });
}

function renderExport(container, part, context) {
  const data = context.state || {};
  const rows = rowsOf(part, data).filter((r) => r && typeof r === 'object');
  paint(container, html`<p><button type="button" class="qp-btn" data-act="csv"${trusted(rows.length ? '' : ' disabled')}>Export CSV (${rows.length})</button>
    <button type="button" class="qp-btn" data-act="print">Print</button></p>`);
  on(container, '[data-act="csv"]', 'click', () => {
    const header = Object.keys(rows[0] || {});
    const text = csvText([header, ...rows.map((r) => header.map((k) => (r[k] !== null && typeof r[k] === 'object' ? JSON.stringify(r[k]) : r[k])))]);
    download(`${context.appId || 'tool'}-export.csv`, 'text/csv', text);
  });
  on(container, '[data-act="print"]', 'click', () => window.print());
}

const STAGES = ['1. Draft ready', '2. Reviewed', '3. Signed off'];

function renderApprovals(container, part, context) {
  const data = context.state || {};
  const reached = Math.max(0, Math.min(3, readNumber(data[part.binding_key]) ?? 0));
  paint(container, html`<ol class="qp-stages">${STAGES.map((s, i) => html`<li class="${i < reached ? 'qp-good' : ''}">
    <button type="button" class="qp-row-btn" data-stage="${i + 1}">${i < reached ? '✓ ' : ''}${s}</button></li>`)}</ol>`);
  on(container, '[data-stage]', 'click', (e, el) => {
    const n = Number(el.dataset.stage);
    const next = n === reached ? n - 1 : n;
    mutate(context, withKey(data, part.binding_key, next), `Updated sign-off to stage ${next}`);
  });
}

export function monthlyRepayment(principal, ratePct, years) {
  const c = ratePct / 100 / 12;
  const n = Math.max(1, Math.round(12 * years));
  return c === 0 ? principal / n : (principal * c) / (1 - (1 + c) ** -n);
}

function renderLoan(container, part, context) {
  const data = context.state || {};
  const key = part.binding_key;
  const p = props(part);
  const principal = readNumber(data[key]) ?? 450000;
  const rate = readNumber(data[`${key}_rate`]) ?? readNumber(p.ratePct) ?? 6.2;
  const years = readNumber(data[`${key}_years`]) ?? readNumber(p.years) ?? 25;
  paint(container, html`<div class="qp-calc">
    <label>Amount <input type="text" inputmode="decimal" data-field="${key}" value="${principal}"></label>
    <label>Rate % <input type="text" inputmode="decimal" data-field="${key}_rate" value="${rate}"></label>
    <label>Years <input type="text" inputmode="decimal" data-field="${key}_years" value="${years}"></label>
    <p>Monthly repayment <strong>${formatAmount(monthlyRepayment(principal, rate, years))}</strong></p></div>`);
  on(container, '[data-field]', 'change', (e, el) => mutate(context, withKey(data, el.dataset.field, readNumber(el.value) ?? 0), 'Updated loan parameters'));
}

function renderBreakEven(container, part, context) {
  const data = context.state || {};
  const key = part.binding_key;
  const formulaValue = simpleFormula({ ...part, binding_key: 'expenses' }, data);
  const fixed = formulaValue || readNumber(data[key]) || 2400;
  const price = readNumber(data[`${key}_price`]) ?? 120;
  const cost = readNumber(data[`${key}_cost`]) ?? 45;
  const units = Math.ceil(fixed / Math.max(1, price - cost));
  const margin = price ? Math.round(((price - cost) / price) * 100) : 0;
  paint(container, html`<div class="qp-calc"><p>Fixed cost ${formatAmount(fixed)}</p>
    <label>Price <input type="text" data-field="${key}_price" value="${price}"></label>
    <label>Cost each <input type="text" data-field="${key}_cost" value="${cost}"></label>
    <p>Break-even after <strong>${plural(units, 'unit')}</strong> · margin ${margin}%</p></div>`);
  on(container, '[data-field]', 'change', (e, el) => mutate(context, withKey(data, el.dataset.field, readNumber(el.value) ?? 0), 'Updated ROI calculator'));
}

function renderScenarios(container, part, context) {
  const total = rowsOf(part, context.state).reduce((a, r) => a + (rowFigure(r) ?? 0), 0) || 2500;
  const cases = [['Lean (-15%)', 0.85, 'Costs trimmed by 15%'], ['Baseline (100%)', 1, 'Your current total'], ['Buffered (+20%)', 1.2, 'With a 20% buffer']];
  paint(container, html`<div class="qp-tiles">${cases.map(([name, k, note]) => html`<div class="qp-tile"><span class="qp-muted">${name}</span>
    <strong class="qp-figure-mid">${formatAmount(total * k)}</strong><span class="qp-muted">${note} · GST ${formatAmount(round2((total * k) / 11))}</span></div>`)}</div>`);
}

function renderDuplicates(container, part, context) {
  const rows = rowsOf(part, context.state).filter((r) => r && typeof r === 'object');
  if (!rows.length) return paint(container, empty('No rows to check yet.'));
  const figures = rows.map((r) => rowFigure(r) ?? 0);
  const average = figures.reduce((a, b) => a + b, 0) / rows.length;
  const large = average > 0 ? rows.filter((r, i) => figures[i] > 1.45 * average) : [];
  const seen = new Set();
  let repeated = 0;
  for (const r of rows) {
    const name = String(r.vendor ?? r.title ?? '').trim().toLowerCase();
    if (!name) continue;
    if (seen.has(name)) repeated += 1;
    seen.add(name);
  }
  const odd = large.length + repeated;
  return paint(container, html`<p><strong>Checked ${rows.length} records (average ${formatAmount(average)})</strong> · ${odd ? `${odd} to check` : 'Nothing odd'}</p>
    <ul>${large.slice(0, 2).map((r) => html`<li>Unusually large: ${r.vendor ?? r.title ?? 'Record'} ${formatAmount(rowFigure(r) ?? 0)} (over 1.45× the average)</li>`)}</ul>
    <p>${repeated ? `The same name appears more than once (${repeated} repeated).` : 'No repeated names found.'}</p>`);
}

export const ACTION_KINDS = {
  'action.button': renderTaskButton,
  'action.gate': renderGate,
  'action.timer': renderTimer,
  'action.calculator': renderCalculator,
  'action.workings': renderWorkings,
  'action.press': renderPress,
  'action.export': renderExport,
  'action.approvals': renderApprovals,
  'action.loan_calc': renderLoan,
  'action.roi_break_even': renderBreakEven,
  'action.whatif_scenario_matrix': renderScenarios,
  'action.duplicate_detector': renderDuplicates,
};

