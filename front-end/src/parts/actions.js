// Calculators and actions: task buttons, approvals, export and print, and
// the small calculators (their working out is src/logic/kinds.js). The
// action button, the stopwatch and the working-out part have modules of
// their own (press.js, clocks.js, workings.js).

import {
  duplicateFinder, exportCsv, flipGate, gateView, holdingGate, loanCalculator, marginCalculator, roiBreakEven, setApprovalStage, setLoanField,
  setMargin, setRoiField, whatIfScenarios,
} from '../logic/kinds.js';
import { empty, html, mutate, on, paint, plural, trusted, withKey, written } from './dom.js';
import { download } from './photos.js';
import { formatAmount, props, readNumber, rowsOf } from './readers.js';

function listRowsOf(part, context) {
  return rowsOf(part, context.state || {}).filter((r) => r && typeof r === 'object');
}

function renderTaskButton(container, part, context) {
  const label = props(part).buttonLabel || 'Run task';
  const last = (context.state || {})[part.binding_key];
  // An approval step of the tool that is not approved holds the task back.
  const gate = holdingGate(context.state || {}, context.parts);
  paint(container, html`<button type="button" class="qp-btn qp-primary" data-act="run"${trusted(gate ? ' disabled' : '')}>${label}</button>
    ${gate ? html`<p class="qp-muted">Waiting for “${gate.title || 'Approval step'}” to be approved.</p>` : ''}
    ${typeof last === 'string' && last ? html`<p class="qp-muted">Last run ${last}</p>` : ''}`);
  on(container, '[data-act="run"]', 'click', () => {
    if (typeof context.onTriggerConnectorPipe === 'function') context.onTriggerConnectorPipe(part);
    mutate(context, withKey(context.state || {}, part.binding_key, new Date().toISOString()), `Triggered ${label}`);
  });
}

function renderGate(container, part, context) {
  const data = context.state || {};
  const approved = data[part.binding_key] === true;
  const view = gateView(part, data, context.parts);
  paint(container, html`<p>${props(part).motto || 'Approve before tasks run'}</p>
    <p class="${view.canFlip ? (approved ? 'qp-good' : 'qp-warn') : 'qp-muted'}">${view.state}</p>
    <p class="qp-muted">${view.words}</p>
    ${view.canFlip ? html`<button type="button" class="qp-btn" data-act="flip">${approved ? 'Hold again' : 'Approve'}</button>` : ''}`);
  on(container, '[data-act="flip"]', 'click', () => written(context, flipGate(part, data)));
}

function renderCalculator(container, part, context) {
  const data = context.state || {};
  const m = marginCalculator(part, data);
  paint(container, html`<div class="qp-calc"><p>Cost ${formatAmount(m.cost)}</p>
    <label>Margin <input type="range" min="0" max="90" step="1" data-v value="${m.margin}"> <strong>${m.margin}%</strong></label>
    <p>Price ${formatAmount(m.price)} · Profit ${formatAmount(m.profit)}</p></div>`);
  on(container, '[data-v]', 'change', (e, el) => written(context, setMargin(part, data, el.value)));
}

function renderExport(container, part, context) {
  const rows = listRowsOf(part, context);
  const file = exportCsv(context.appTitle || context.appId, rows);
  paint(container, html`<p><button type="button" class="qp-btn" data-act="csv"${trusted(rows.length ? '' : ' disabled')}>${file.label}</button>
    <button type="button" class="qp-btn" data-act="print">Print</button></p>`);
  on(container, '[data-act="csv"]', 'click', () => download(file.name, file.type, file.text));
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
    written(context, setApprovalStage(part, data, n === reached ? n - 1 : n));
  });
}

function renderLoan(container, part, context) {
  const data = context.state || {};
  const loan = loanCalculator(part, data);
  paint(container, html`<div class="qp-calc">
    <label>Amount <input type="text" inputmode="decimal" data-field="" value="${loan.principal}"></label>
    <label>Rate % <input type="text" inputmode="decimal" data-field="rate" value="${loan.rate}"></label>
    <label>Years <input type="text" inputmode="decimal" data-field="years" value="${loan.years}"></label>
    <p>Monthly repayment <strong>${formatAmount(loan.monthly)}</strong></p></div>`);
  on(container, '[data-field]', 'change', (e, el) => written(context, setLoanField(part, data, el.dataset.field, el.value)));
}

function renderBreakEven(container, part, context) {
  const data = context.state || {};
  const r = roiBreakEven(part, data);
  paint(container, html`<div class="qp-calc"><p>Fixed cost ${formatAmount(r.fixed)}</p>
    <label>Price <input type="text" inputmode="decimal" data-field="price" value="${r.price}"></label>
    <label>Cost each <input type="text" inputmode="decimal" data-field="cost" value="${r.cost}"></label>
    <p>Break-even after <strong>${plural(r.units, 'unit')}</strong> · margin ${r.margin}%</p></div>`);
  on(container, '[data-field]', 'change', (e, el) => written(context, setRoiField(part, data, el.dataset.field, el.value)));
}

function renderScenarios(container, part, context) {
  const cases = whatIfScenarios(part, listRowsOf(part, context));
  paint(container, html`<div class="qp-tiles">${cases.map((c) => html`<div class="qp-tile"><span class="qp-muted">${c.name}</span>
    <strong class="qp-figure-mid">${formatAmount(c.value)}</strong><span class="qp-muted">${c.note} · GST ${formatAmount(c.gst)}</span></div>`)}</div>`);
}

function renderDuplicates(container, part, context) {
  const rows = listRowsOf(part, context);
  if (!rows.length) return paint(container, empty('No rows to check yet.'));
  const d = duplicateFinder(part, rows);
  return paint(container, html`<p><strong>${d.head[0]}</strong> · ${d.head[1]}</p>
    ${d.large.length ? html`<ul>${d.large.map((line) => html`<li>${line}</li>`)}</ul>` : ''}
    <p>${d.repeats}</p>`);
}

export const ACTION_KINDS = {
  'action.button': renderTaskButton,
  'action.gate': renderGate,
  'action.calculator': renderCalculator,
  'action.export': renderExport,
  'action.approvals': renderApprovals,
  'action.loan_calc': renderLoan,
  'action.roi_break_even': renderBreakEven,
  'action.whatif_scenario_matrix': renderScenarios,
  'action.duplicate_detector': renderDuplicates,
};

