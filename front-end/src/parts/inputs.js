// Things to fill in: fields, choices, switches, dates, notes, small
// calculators, quick-add bars and the signature box. Each writes its own
// key (or adds rows to its list) with a reason naming what changed.

import { formatNumber } from '../core/values.js';
import {
  NUMBER_UNITS, addGridLine, appendToday, checklistAdd, clearSquares, countdown, currencyCalc, dateRange, fillSquare,
  flipToggle, pomodoroLog, pressSquare, quickExpense, ratingOf, removeGridLine, setCountdown, setCurrencyAmount,
  setDateBox, setNumberBox, setNumberUnit, setRangeEnd, setRating, setUnitValue, tickGrid, toggleOf, unitConverter,
  wordCount,
} from '../logic/kinds.js';
import { empty, html, mutate, on, paint, plural, trusted, withKey, written } from './dom.js';
import { printPages } from './print.js';
import { formatAmount, localDate, parseLocalDate, props, readDate, readNumber } from './readers.js';
import { renderTapCounter } from './tap-counter.js';

function valueAt(context, part) {
  const data = context.state || {};
  return data[part.binding_key];
}

function set(context, part, value, reason) {
  mutate(context, withKey(context.state || {}, part.binding_key, value), reason);
}

function renderText(container, part, context) {
  const v = valueAt(context, part);
  paint(container, html`<input type="text" class="qp-field" data-v placeholder="${props(part).placeholder ?? 'Type here…'}" value="${v ?? ''}">`);
  on(container, '[data-v]', 'change', (e, el) => set(context, part, el.value, `Updated ${part.title}`));
}

function renderNumber(container, part, context) {
  const p = props(part);
  const data = context.state || {};
  const units = Array.isArray(p.supportedUnits) ? p.supportedUnits : NUMBER_UNITS;
  const unit = data[`${part.binding_key}_unit`] || p.unit || 'AUD';
  paint(container, html`<span class="qp-inline"><input type="text" inputmode="decimal" class="qp-field" data-v value="${valueAt(context, part) ?? ''}">
    <select data-unit>${units.map((u) => html`<option value="${u}"${trusted(u === unit ? ' selected' : '')}>${u}</option>`)}</select></span>`);
  on(container, '[data-v]', 'change', (e, el) => written(context, setNumberBox(part, data, el.value, unit)));
  on(container, '[data-unit]', 'change', (e, el) => written(context, setNumberUnit(part, data, el.value)));
}

function choiceList(p, name) {
  return Array.isArray(p[name]) ? p[name].filter((o) => typeof o === 'string' || typeof o === 'number').map(String) : [];
}

function renderSelect(container, part, context) {
  const options = choiceList(props(part), 'options');
  const v = valueAt(context, part);
  paint(container, html`<select class="qp-field" data-v><option value=""></option>${options.map((o) => html`<option value="${o}"${trusted(o === String(v ?? '') ? ' selected' : '')}>${o}</option>`)}</select>`);
  on(container, '[data-v]', 'change', (e, el) => set(context, part, el.value, `Selected ${el.value}`));
}

function renderSegmented(container, part, context) {
  const segments = choiceList(props(part), 'segments');
  if (!segments.length) return paint(container, empty('Name the choices in this part’s settings.'));
  const v = String(valueAt(context, part) ?? '');
  paint(container, html`<div class="qp-segments" role="group">${segments.map((s) => html`<button type="button" class="qp-seg${s === v ? ' qp-on' : ''}" data-seg="${s}">${s}</button>`)}</div>`);
  on(container, '[data-seg]', 'click', (e, el) => set(context, part, el.dataset.seg, `Selected ${el.dataset.seg}`));
}

function renderToggle(container, part, context) {
  const data = context.state || {};
  paint(container, html`<label class="qp-switch"><input type="checkbox" data-v${trusted(toggleOf(part, data) ? ' checked' : '')}><span>${props(part).label ?? part.title}</span></label>`);
  on(container, '[data-v]', 'change', () => written(context, flipToggle(part, data)));
}

function isoFromShown(text) {
  const d = readDate(String(text ?? ''));
  return d ? localDate(d) : '';
}

function renderDate(container, part, context) {
  const data = context.state || {};
  paint(container, html`<input type="date" class="qp-field" data-v value="${isoFromShown(valueAt(context, part))}">`);
  on(container, '[data-v]', 'change', (e, el) => written(context, setDateBox(part, data, el.value)));
}

function renderSlider(container, part, context) {
  const p = props(part);
  const min = readNumber(p.min) ?? 500;
  const max = readNumber(p.max) ?? 50000;
  const step = readNumber(p.step) ?? 250;
  const v = readNumber(valueAt(context, part)) ?? min;
  paint(container, html`<label class="qp-slider"><span>${p.label || part.title}</span>
    <input type="range" data-v min="${min}" max="${max}" step="${step}" value="${v}"><strong data-shown>${formatAmount(v, p.unit || 'AUD')}</strong></label>`);
  on(container, '[data-v]', 'input', (e, el) => {
    container.querySelector('[data-shown]').textContent = formatAmount(Number(el.value), p.unit || 'AUD');
  });
  on(container, '[data-v]', 'change', (e, el) => set(context, part, Number(el.value), `Adjusted ${part.title}`));
}

function renderMarkdown(container, part, context) {
  const v = String(valueAt(context, part) ?? '');
  paint(container, html`<textarea class="qp-notes" data-v rows="6" placeholder="${props(part).placeholder ?? 'Write notes or reminders…'}">${v}</textarea>
    <p class="qp-muted qp-inline"><span data-count>${plural(wordCount(v), 'word')}</span>
    <button type="button" class="qp-link" data-act="today">Add today's date</button>
    <button type="button" class="qp-link" data-act="print">Print in large type</button></p>`);
  const box = container.querySelector('[data-v]');
  on(container, '[data-v]', 'input', () => {
    container.querySelector('[data-count]').textContent = plural(wordCount(box.value), 'word');
  });
  on(container, '[data-v]', 'change', () => set(context, part, box.value, 'Saved what was written'));
  on(container, '[data-act="today"]', 'click', () => set(context, part, appendToday(box.value), 'Saved what was written'));
  on(container, '[data-act="print"]', 'click', () => printPages(html`<pre class="qp-print-large">${box.value}</pre>`, LARGE_TYPE_PAGE, part.title));
}

const LARGE_TYPE_PAGE = '@page { margin: 18mm; } body { font: 20pt/1.5 Georgia, serif; } pre { white-space: pre-wrap; font: inherit; margin: 0; }';

function renderCurrencyCalc(container, part, context) {
  const data = context.state || {};
  const c = currencyCalc(part, data);
  paint(container, html`<div class="qp-calc"><label>Amount <input type="text" inputmode="decimal" data-v value="${c.amount}"></label>
    <p>GST ${formatAmount(c.gst)} · Before GST ${formatAmount(c.beforeGst)}</p></div>`);
  on(container, '[data-v]', 'change', (e, el) => written(context, setCurrencyAmount(part, data, el.value)));
}

function renderRating(container, part, context) {
  const data = context.state || {};
  const v = ratingOf(part, data);
  const stars = [];
  for (let i = 1; i <= 5; i += 1) {
    stars.push(html`<button type="button" class="qp-star${i <= v ? ' qp-on' : ''}" data-star="${i}" aria-label="${i} of 5">★</button>`);
  }
  paint(container, html`<div class="qp-stars">${stars}</div>`);
  on(container, '[data-star]', 'click', (e, el) => written(context, setRating(part, data, Number(el.dataset.star))));
}

function renderTags(container, part, context) {
  const tags = choiceList(props(part), 'tags');
  const chosen = Array.isArray(valueAt(context, part)) ? valueAt(context, part).map(String) : [];
  if (!tags.length) return paint(container, empty('Name the tags in this part’s settings.'));
  paint(container, html`<div class="qp-tags">${tags.map((t) => html`<button type="button" class="qp-pill${chosen.includes(t) ? ' qp-on' : ''}" data-tag="${t}">${t}</button>`)}</div>`);
  on(container, '[data-tag]', 'click', (e, el) => {
    const t = el.dataset.tag;
    set(context, part, chosen.includes(t) ? chosen.filter((x) => x !== t) : [...chosen, t], 'Updated tags');
  });
}

function renderTickGrid(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const g = tickGrid(part, data, parts);
  const head = html`<tr><th></th>${g.cols.map((c) => html`<th>${c} <button type="button" class="qp-icon-btn" data-remove-col="${c}" aria-label="Remove ${c}">×</button></th>`)}
    ${g.cell === 'number' ? html`<th>Total</th>` : ''}</tr>`;
  const square = (r, c) => {
    const sq = g.square(r, c);
    const key = `${r}|${c}`;
    if (g.cell !== 'tick') {
      return html`<td><input type="text" class="qp-square-field"${trusted(g.cell === 'number' ? ' inputmode="decimal"' : '')} data-fill="${key}" value="${sq.value}" aria-label="${r} ${c}"></td>`;
    }
    if (g.levels) {
      return html`<td><button type="button" class="qp-level qp-level-${sq.level}" data-square="${key}" title="${sq.word}" aria-label="${r} ${c}: ${sq.word}">${sq.level || ''}</button></td>`;
    }
    return html`<td><input type="checkbox" data-square="${key}"${trusted(sq.ticked ? ' checked' : '')} aria-label="${r} ${c}"></td>`;
  };
  const body = g.rows.map((r, i) => html`<tr><th>${r}${g.fromList ? '' : html` <button type="button" class="qp-icon-btn" data-remove-row="${r}" aria-label="Remove ${r}">×</button>`}</th>
    ${g.cols.map((c) => square(r, c))}
    ${g.cell === 'number' ? html`<td class="qp-num"><strong>${formatNumber(g.rowTotals[i].total)}</strong>${g.rowTotals[i].over ? html` <span class="qp-bad">${g.rowTotals[i].over}</span>` : ''}</td>` : ''}</tr>`);
  const foot = g.cell === 'number' && g.rows.length
    ? html`<tfoot><tr><th>Total</th>${g.colTotals.map((t) => html`<td class="qp-num">${formatNumber(t)}</td>`)}<td class="qp-num"><strong>${formatNumber(g.grandTotal)}</strong></td></tr></tfoot>` : '';
  const table = g.rows.length && g.cols.length
    ? html`<div class="qp-scroll"><table class="qp-grid-table"><thead>${head}</thead><tbody>${body}</tbody>${foot}</table></div>`
    : empty('Add a row and a column to start the grid.');
  paint(container, html`${table}
    <p class="qp-muted">${g.cell === 'number' ? g.note : g.count}</p>
    <p class="qp-inline">${g.fromList ? '' : html`<input type="text" data-new-row data-commit-on="enter" placeholder="A new row" aria-label="A new row">`}
    <input type="text" data-new-col data-commit-on="enter" placeholder="A new column" aria-label="A new column">
    ${g.cell !== 'tick' ? html`<button type="button" class="qp-btn qp-small" data-act="clear">Clear every square</button>` : ''}</p>`);
  const split = (key) => {
    const at = key.indexOf('|');
    return [key.slice(0, at), key.slice(at + 1)];
  };
  on(container, '[data-square]', g.levels ? 'click' : 'change', (e, el) => written(context, pressSquare(part, data, ...split(el.dataset.square), parts)));
  on(container, '[data-fill]', 'change', (e, el) => written(context, fillSquare(part, data, ...split(el.dataset.fill), el.value, parts)));
  on(container, '[data-remove-row]', 'click', (e, el) => written(context, removeGridLine(part, data, 'row', el.dataset.removeRow, parts)));
  on(container, '[data-remove-col]', 'click', (e, el) => written(context, removeGridLine(part, data, 'col', el.dataset.removeCol, parts)));
  for (const [selector, which] of [['[data-new-row]', 'row'], ['[data-new-col]', 'col']]) {
    on(container, selector, 'keydown', (e, el) => {
      if (e.key === 'Enter') written(context, addGridLine(part, data, which, el.value, parts));
    });
  }
  on(container, '[data-act="clear"]', 'click', () => written(context, clearSquares(part, data, parts)));
}

function renderCountdown(container, part, context) {
  const data = context.state || {};
  const c = countdown(part, data, new Date(), context.parts);
  if (c.list) {
    return paint(container, html`<div class="qp-metric">${c.days ? html`<div class="qp-figure">${c.days}</div>` : ''}<p>${c.text}</p>
      ${c.label ? html`<p class="qp-muted">${c.label}</p>` : ''}</div>`);
  }
  const v = valueAt(context, part);
  paint(container, html`<div class="qp-metric">${c.days ? html`<div class="qp-figure">${c.days}</div>` : ''}<p>${c.text}</p>
    <input type="date" data-v value="${typeof v === 'string' && parseLocalDate(v) ? v : ''}" aria-label="The date"></div>`);
  on(container, '[data-v]', 'change', (e, el) => written(context, setCountdown(part, data, el.value)));
}

function renderDateRange(container, part, context) {
  const data = context.state || {};
  const r = dateRange(part, data);
  paint(container, html`<span class="qp-inline"><label>From <input type="date" data-end="start" value="${r.start}"></label>
    <label>To <input type="date" data-end="end" value="${r.end}"></label></span>`);
  on(container, '[data-end]', 'change', (e, el) => written(context, setRangeEnd(part, data, el.dataset.end, el.value)));
}

function renderPomodoro(container, part, context) {
  paint(container, html`<span class="qp-inline"><input type="text" data-task placeholder="Consulting session" aria-label="Job">
    <input type="text" inputmode="decimal" data-hours placeholder="1" aria-label="Hours" size="4"> h
    <button type="button" class="qp-btn" data-act="log">Log</button></span>`);
  on(container, '[data-act="log"]', 'click', () => written(context, pomodoroLog(part, context.state || {}, {
    task: container.querySelector('[data-task]').value, hours: container.querySelector('[data-hours]').value,
  })));
}

function renderUnitConverter(container, part, context) {
  const data = context.state || {};
  const u = unitConverter(part, data);
  paint(container, html`<div class="qp-calc"><label>Watts <input type="text" inputmode="decimal" data-v value="${u.value}"></label>
    <p>${u.amps} · ${u.kwh} · ${u.usd}</p></div>`);
  on(container, '[data-v]', 'change', (e, el) => written(context, setUnitValue(part, data, el.value)));
}

function renderChecklistAdder(container, part, context) {
  paint(container, html`<span class="qp-inline"><input type="text" data-item data-commit-on="enter" placeholder="Add an item" aria-label="New item">
    <button type="button" class="qp-btn" data-act="add">Add</button></span>`);
  const add = () => written(context, checklistAdd(part, context.state || {}, container.querySelector('[data-item]').value));
  on(container, '[data-act="add"]', 'click', add);
  on(container, '[data-item]', 'keydown', (e) => {
    if (e.key === 'Enter') add();
  });
}

function renderQuickExpense(container, part, context) {
  paint(container, html`<span class="qp-inline"><input type="text" data-name placeholder="Supplier" aria-label="Supplier">
    <input type="text" data-category placeholder="General" aria-label="Category">
    <input type="text" inputmode="decimal" data-amount placeholder="Amount" aria-label="Amount">
    <button type="button" class="qp-btn qp-primary" data-act="add">Add</button></span>`);
  on(container, '[data-act="add"]', 'click', () => written(context, quickExpense(part, context.state || {}, {
    name: container.querySelector('[data-name]').value,
    category: container.querySelector('[data-category]').value,
    amount: container.querySelector('[data-amount]').value,
  })));
}

function renderSignature(container, part, context) {
  const v = valueAt(context, part);
  const signed = typeof v === 'string' && v.startsWith('data:image');
  paint(container, html`<div class="qp-signature"><canvas data-pad width="480" height="160" aria-label="Signature box"></canvas>
    ${signed ? html`<img alt="The signature" class="qp-signature-img" src="${v}">` : ''}
    <p class="qp-muted">${signed ? 'Signed. Sign again over it, or clear it.' : 'Sign in the box with a finger, a pen or the pointer.'}</p>
    <button type="button" class="qp-btn" data-act="clear">Clear</button></div>`);
  const pad = container.querySelector('[data-pad]');
  const ctx = pad.getContext ? pad.getContext('2d') : null;
  let drawing = false;
  let drew = false;
  const point = (e) => {
    const r = pad.getBoundingClientRect();
    return [((e.clientX - r.left) * pad.width) / Math.max(1, r.width), ((e.clientY - r.top) * pad.height) / Math.max(1, r.height)];
  };
  pad.addEventListener('pointerdown', (e) => {
    if (!ctx) return;
    drawing = true;
    ctx.beginPath();
    ctx.lineWidth = 2.5;
    ctx.lineCap = 'round';
    ctx.moveTo(...point(e));
  });
  pad.addEventListener('pointermove', (e) => {
    if (!drawing) return;
    ctx.lineTo(...point(e));
    ctx.stroke();
    drew = true;
  });
  const finish = () => {
    if (!drawing) return;
    drawing = false;
    if (drew) set(context, part, pad.toDataURL('image/png'), 'Signed');
  };
  pad.addEventListener('pointerup', finish);
  pad.addEventListener('pointerleave', finish);
  on(container, '[data-act="clear"]', 'click', () => set(context, part, '', 'Cleared the signature'));
}

export const INPUT_KINDS = {
  'input.text': renderText,
  'input.number': renderNumber,
  'input.select': renderSelect,
  'input.segmented': renderSegmented,
  'input.toggle': renderToggle,
  'input.date': renderDate,
  'input.slider': renderSlider,
  'input.markdown': renderMarkdown,
  'input.currency_calc': renderCurrencyCalc,
  'input.rating': renderRating,
  'input.tags': renderTags,
  'input.tap_counter': renderTapCounter,
  'input.tick_grid': renderTickGrid,
  'input.countdown': renderCountdown,
  'input.date_range': renderDateRange,
  'input.pomodoro': renderPomodoro,
  'input.unit_converter': renderUnitConverter,
  'input.checklist_adder': renderChecklistAdder,
  'input.quick_expense_bar': renderQuickExpense,
  'input.signature': renderSignature,
};

