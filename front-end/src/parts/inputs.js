// Things to fill in: fields, choices, switches, dates, notes, small
// calculators, quick-add bars and the signature box. Each writes its own
// key (or adds rows to its list) with a reason naming what changed.

import { localDate } from '../core/dates.js';
import { idsOf, uniqueId } from '../core/ids.js';
import { empty, html, mutate, on, paint, plural, trusted, withKey } from './dom.js';
import {
  daysBetween, formatAmount, isTicked, listKeyOf, props, readDate, readNumber, round2, showDate, startOfDay,
} from './readers.js';
import { renderTapCounter } from './tap-counter.js';

function valueAt(context, part) {
  const data = context.state || {};
  return data[part.binding_key];
}

function set(context, part, value, reason) {
  mutate(context, withKey(context.state || {}, part.binding_key, value), reason);
}

function listOf(part, context) {
  const data = context.state || {};
  const key = listKeyOf(part, data) || part.binding_key;
  return { key, rows: Array.isArray(data[key]) ? data[key] : [] };
}

function renderText(container, part, context) {
  const v = valueAt(context, part);
  paint(container, html`<input type="text" class="qp-field" data-v placeholder="${props(part).placeholder ?? 'Type here…'}" value="${v ?? ''}">`);
  on(container, '[data-v]', 'change', (e, el) => set(context, part, el.value, `Updated ${part.title}`));
}

function renderNumber(container, part, context) {
  const p = props(part);
  const data = context.state || {};
  const units = Array.isArray(p.supportedUnits) ? p.supportedUnits : ['AUD', 'mm', 'kg', 'L', 'mL', 'Ah', 'W'];
  const unit = data[`${part.binding_key}_unit`] || p.unit || 'AUD';
  paint(container, html`<span class="qp-inline"><input type="text" inputmode="decimal" class="qp-field" data-v value="${valueAt(context, part) ?? ''}">
    <select data-unit>${units.map((u) => html`<option value="${u}"${trusted(u === unit ? ' selected' : '')}>${u}</option>`)}</select></span>`);
  on(container, '[data-v]', 'change', (e, el) => {
    const n = readNumber(el.value);
    set(context, part, n === null ? el.value.trim() : n, `Set ${part.title} to ${n ?? el.value.trim()} ${unit}`);
  });
  on(container, '[data-unit]', 'change', (e, el) => mutate(context, withKey(data, `${part.binding_key}_unit`, el.value), `Changed unit to ${el.value}`));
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
  const v = valueAt(context, part);
  const onNow = v === undefined || v === null ? true : isTicked(v);
  paint(container, html`<label class="qp-switch"><input type="checkbox" data-v${trusted(onNow ? ' checked' : '')}><span>${props(part).label ?? part.title}</span></label>`);
  on(container, '[data-v]', 'change', (e, el) => set(context, part, el.checked, `Toggled ${part.title}`));
}

function isoFromShown(text) {
  const d = readDate(String(text ?? ''));
  return d ? localDate(d) : '';
}

function renderDate(container, part, context) {
  const v = valueAt(context, part);
  paint(container, html`<input type="date" class="qp-field" data-v value="${isoFromShown(v)}">`);
  on(container, '[data-v]', 'change', (e, el) => {
    const shown = el.value ? showDate(el.value) : '';
    set(context, part, shown, `Set date to ${shown}`);
  });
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

function wordCount(text) {
  return String(text || '').trim().split(/\s+/).filter(Boolean).length;
}

function renderMarkdown(container, part, context) {
  const v = String(valueAt(context, part) ?? '');
  paint(container, html`<textarea class="qp-notes" data-v rows="6" placeholder="${props(part).placeholder ?? 'Write notes or reminders…'}">${v}</textarea>
    <p class="qp-muted"><span data-count>${plural(wordCount(v), 'word')}</span>
    <button type="button" class="qp-link" data-act="today">Add today's date</button></p>`);
  on(container, '[data-v]', 'input', (e, el) => {
    container.querySelector('[data-count]').textContent = plural(wordCount(el.value), 'word');
  });
  on(container, '[data-v]', 'change', (e, el) => set(context, part, el.value, 'Saved what was written'));
  on(container, '[data-act="today"]', 'click', () => {
    const text = v.replace(/\s+$/, '');
    set(context, part, `${text}${text ? '\n' : ''}${showDate(localDate())}\n`, 'Saved what was written');
  });
}

function renderCurrencyCalc(container, part, context) {
  const amount = readNumber(valueAt(context, part)) ?? 110;
  const gst = round2(amount / 11);
  paint(container, html`<div class="qp-calc"><label>Amount <input type="text" inputmode="decimal" data-v value="${amount}"></label>
    <p>GST ${formatAmount(gst)} · Before GST ${formatAmount(round2(amount - gst))}</p></div>`);
  on(container, '[data-v]', 'change', (e, el) => set(context, part, readNumber(el.value) ?? 0, 'Updated GST converter'));
}

function renderRating(container, part, context) {
  const max = Math.min(10, Math.max(1, readNumber(props(part).max) ?? 5));
  const v = readNumber(valueAt(context, part)) ?? 4;
  const stars = [];
  for (let i = 1; i <= max; i += 1) {
    stars.push(html`<button type="button" class="qp-star${i <= v ? ' qp-on' : ''}" data-star="${i}" aria-label="${i} of ${max}">★</button>`);
  }
  paint(container, html`<div class="qp-stars">${stars}</div>`);
  on(container, '[data-star]', 'click', (e, el) => set(context, part, Number(el.dataset.star), `Set rating to ${el.dataset.star}/${max}`));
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
  const p = props(part);
  const data = context.state || {};
  const grid = data[part.binding_key] && typeof data[part.binding_key] === 'object' && !Array.isArray(data[part.binding_key]) ? data[part.binding_key] : {};
  let rows = Array.isArray(grid.rows) ? grid.rows.map(String) : [];
  if (p.rows_from && Array.isArray(data[p.rows_from])) {
    rows = [...new Set(data[p.rows_from].map((r) => (r && typeof r === 'object' ? String(Object.entries(r).find(([k]) => k !== 'id')?.[1] ?? '') : '')).filter(Boolean))];
  }
  const cols = Array.isArray(grid.cols) ? grid.cols.map(String) : choiceList(p, 'cols');
  const ticks = grid.ticks && typeof grid.ticks === 'object' ? grid.ticks : {};
  if (!rows.length || !cols.length) {
    paint(container, html`${empty('Add a row and a column to start the grid.')}<p class="qp-inline"><input type="text" data-new-row placeholder="A row"></p>`);
  } else {
    let done = 0;
    const body = rows.map((r) => html`<tr><th>${r}</th>${cols.map((c) => {
      const on2 = ticks[`${r}|${c}`] === true;
      if (on2) done += 1;
      return html`<td><input type="checkbox" data-square="${r}|${c}"${trusted(on2 ? ' checked' : '')} aria-label="${r} ${c}"></td>`;
    })}</tr>`);
    const all = rows.length * cols.length;
    paint(container, html`<table class="qp-grid-table"><thead><tr><th></th>${cols.map((c) => html`<th>${c}</th>`)}</tr></thead><tbody>${body}</tbody></table>
      <p class="qp-muted">${done} of ${all} ticked${all - done ? `, ${all - done} to go` : ''}.</p>
      <p class="qp-inline"><input type="text" data-new-row placeholder="Another row"></p>`);
  }
  const write = (next, reason) => mutate(context, withKey(data, part.binding_key, { ...grid, rows, cols, ...next }), reason);
  on(container, '[data-square]', 'change', (e, el) => write({ ticks: { ...ticks, [el.dataset.square]: el.checked } }, 'Ticked a square'));
  on(container, '[data-new-row]', 'keydown', (e, el) => {
    if (e.key !== 'Enter' || !el.value.trim() || rows.includes(el.value.trim())) return;
    write({ rows: [...rows, el.value.trim()], cols: cols.length ? cols : ['Mon', 'Tue', 'Wed', 'Thu', 'Fri'] }, 'Added a row to the grid');
  });
}

function renderCountdown(container, part, context) {
  const v = valueAt(context, part);
  const date = typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v) ? readDate(v) : null;
  let big = '';
  let words = 'Choose the date to count to, or from.';
  if (date) {
    const n = daysBetween(date, startOfDay(new Date()));
    if (n === 0) words = 'It is today.';
    else {
      big = String(Math.abs(n));
      words = n > 0 ? (n === 1 ? 'day to go' : 'days to go') : (n === -1 ? 'day since' : 'days since');
    }
  }
  paint(container, html`<div class="qp-metric">${big ? html`<div class="qp-figure">${big}</div>` : ''}<p>${words}</p>
    <input type="date" data-v value="${date ? localDate(date) : ''}"></div>`);
  on(container, '[data-v]', 'change', (e, el) => set(context, part, el.value, 'Set the date'));
}

function renderDateRange(container, part, context) {
  const data = context.state || {};
  const key = part.binding_key;
  paint(container, html`<span class="qp-inline"><label>From <input type="date" data-end="start" value="${data[`${key}_start`] ?? '2026-11-01'}"></label>
    <label>To <input type="date" data-end="end" value="${data[`${key}_end`] ?? '2026-11-30'}"></label></span>`);
  on(container, '[data-end]', 'change', (e, el) => mutate(context, withKey(data, `${key}_${el.dataset.end}`, el.value),
    el.dataset.end === 'start' ? 'Updated start date' : 'Updated end date'));
}

function renderPomodoro(container, part, context) {
  const rate = readNumber(props(part).hourlyRate) ?? 120;
  paint(container, html`<span class="qp-inline"><input type="text" data-task placeholder="Consulting session" aria-label="Job">
    <input type="text" inputmode="decimal" data-hours placeholder="1" aria-label="Hours" size="4"> h
    <button type="button" class="qp-btn" data-act="log">Log</button></span>`);
  on(container, '[data-act="log"]', 'click', () => {
    const { key, rows } = listOf(part, context);
    const hours = readNumber(container.querySelector('[data-hours]').value) ?? 1;
    const task = container.querySelector('[data-task]').value.trim() || 'Consulting session';
    const row = {
      id: uniqueId('row-', idsOf(rows), 5), date: localDate(), vendor: task, category: `${hours}h @ $${rate}/h`,
      amount: round2(hours * rate), notes: 'Added from the hours log',
    };
    mutate(context, withKey(context.state, key, [...rows, row]), `Logged ${hours}h billable session`);
  });
}

function renderUnitConverter(container, part, context) {
  const v = readNumber(valueAt(context, part)) ?? 240;
  paint(container, html`<div class="qp-calc"><label>Watts <input type="text" inputmode="decimal" data-v value="${v}"></label>
    <p>${(v / 12).toFixed(1)} A at 12 V · ${((v * 24) / 1000).toFixed(2)} kWh a day · $${(v * 0.66).toFixed(2)} USD</p></div>`);
  on(container, '[data-v]', 'change', (e, el) => set(context, part, readNumber(el.value) ?? 0, 'Updated unit converter'));
}

function renderChecklistAdder(container, part, context) {
  paint(container, html`<span class="qp-inline"><input type="text" data-item placeholder="Add an item" aria-label="New item">
    <button type="button" class="qp-btn" data-act="add">Add</button></span>`);
  const add = () => {
    const title = container.querySelector('[data-item]').value.trim();
    if (!title) return;
    const { key, rows } = listOf(part, context);
    const row = { id: uniqueId('row-', idsOf(rows), 5), title, done: false, status: 'Todo', date: localDate() };
    mutate(context, withKey(context.state, key, [...rows, row]), `Added checklist item “${title}”`);
  };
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
  on(container, '[data-act="add"]', 'click', () => {
    const name = container.querySelector('[data-name]').value.trim();
    if (!name) return;
    const { key, rows } = listOf(part, context);
    const category = container.querySelector('[data-category]').value.trim() || 'General';
    const amount = readNumber(container.querySelector('[data-amount]').value) ?? 0;
    const row = {
      id: uniqueId('qe-', idsOf(rows), 4), date: localDate(), vendor: name, title: name, category, location: category,
      amount, cost: amount, status: 'To Do', notes: 'Added from the quick add bar',
    };
    mutate(context, withKey(context.state, key, [row, ...rows]), `Added ${name}`);
  });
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

