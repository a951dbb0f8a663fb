// Tables and lists other than the table itself: boards, checklists,
// timelines, grouped lists, comparisons, totals by group, invoices and the
// picked row in full, each drawn from its list's rows (their working out is
// src/logic/kinds.js and src/logic/charts.js). The planning and people kinds,
// calendars, booking charts and the map have modules of their own.

import {idsOf, newRowId} from '../core/ids.js';
import {formatMoneyIn} from '../core/values.js';
import {groupedList, rankedOptions} from '../logic/charts.js';
import {addCard, board, checklistFields, detailsList, directory, ganttBars, invoicePreview, itineraryStage, moveCard, pivot, stepItinerary, tickChecklistItem, timelineOrder,} from '../logic/kinds.js';
import {objectRows} from '../logic/rows.js';

import {empty, html, mutate, on, paint, plural, trusted, withKey, written} from './dom.js';
import {isPicture} from './photos.js';
import {formatAmount, isBlank, isTicked, listKeyOf, localDate, pickedRow, props, readDate, readNumber, rowCurrency, rowLabel, showDate, tableFor,} from './readers.js';

function listOf(part, context) {
  const data = context.state || {};
  const key = listKeyOf(part, data) || part.binding_key;
  return { data, key, rows: objectRows(data, key) };
}

function label(row, key, context) {
  return rowLabel(row, key, context.parts) || '(no name)';
}

function pick(context, data, key, row, reason) {
  mutate(context, withKey(data, `__picked_${key}`, String(row.id)), reason);
}

function tableColumns(key, context, rows) {
  const table = tableFor(key, context.parts);
  const declared = table && Array.isArray(props(table).columns) ? props(table).columns.filter((c) => typeof c === 'string' && c !== 'id') : [];
  if (declared.length) return declared;
  const seen = new Set();
  for (const r of rows.slice(0, 8)) for (const k of Object.keys(r)) if (k !== 'id' && !k.startsWith('__')) seen.add(k);
  return [...seen];
}

function cellShown(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'boolean') return v ? 'Yes' : 'No';
  if (typeof v === 'object') return JSON.stringify(v);
  return showDate(String(v));
}

function renderKanban(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const parts = context.parts || [];
  const b = board(part, rows, parts, key);
  if (b.empty) return paint(container, empty(b.empty));
  const columns = [...(b.loose.length ? [{ name: null, cards: b.loose }] : []), ...b.columns];
  const stageAt = (name) => b.stages.indexOf(name);
  const card = (c, stage) => {
    const i = stage === null ? -1 : stageAt(stage);
    const back = i > 0 ? b.stages[i - 1] : null;
    const next = i < b.stages.length - 1 ? b.stages[i + 1] : null;
    return html`<div class="qp-kcard${String(c.id) === String(data[`__picked_${key}`]) ? ' qp-on' : ''}" draggable="true" data-card="${c.id}"><strong>${c.label || '(no name)'}</strong>
      ${c.more ? html`<span class="qp-muted">${c.more}</span>` : ''}
      <span class="qp-kmoves">${back !== null ? html`<button type="button" class="qp-icon-btn" data-move="${c.id}" data-to="${back}" aria-label="Move to ${back}">←</button>` : ''}
      ${next !== null ? html`<button type="button" class="qp-icon-btn" data-move="${c.id}" data-to="${next}" aria-label="Move to ${next}">→</button>` : ''}</span></div>`;
  };
  paint(container, html`<div class="qp-board">${columns.map((col) => html`<section class="qp-kcol" data-stage="${col.name ?? ''}"><h4>${col.name ?? ''}</h4>
    ${col.cards.map((c) => card(c, col.name))}
    ${col.name === b.stages[0] && b.canAdd ? html`<input type="text" data-add-card data-commit-on="enter" placeholder="Add a card" aria-label="Add a card">` : ''}</section>`)}</div>`);
  const move = (id, stage) => written(context, moveCard(part, data, key, id, stage, parts));
  on(container, '[data-move]', 'click', (e, el) => {
    e.stopPropagation();
    move(el.dataset.move, el.dataset.to);
  });
  on(container, '[data-card]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.card);
    if (row) pick(context, data, key, row, 'Picked a card');
  });
  on(container, '[data-card]', 'dragstart', (e, el) => e.dataTransfer.setData('text/plain', el.dataset.card));
  on(container, '[data-stage]', 'dragover', (e) => e.preventDefault());
  on(container, '[data-stage]', 'drop', (e, el) => {
    e.preventDefault();
    if (el.dataset.stage) move(e.dataTransfer.getData('text/plain'), el.dataset.stage);
  });
  on(container, '[data-add-card]', 'keydown', (e, el) => {
    if (e.key === 'Enter') written(context, addCard(part, data, key, el.value, parts));
  });
  return undefined;
}

function renderChecklist(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const {label: labelField, checked} = checklistFields(part);
  paint(container, html`${rows.length ? html`<ul class="qp-checklist">${rows.map((r) => html`<li><label><input type="checkbox" data-check="${r.id}"${trusted(isTicked(r[checked]) ? ' checked' : '')}>
    <span>${isBlank(r[labelField]) ? label(r, key, context) : r[labelField]}</span></label></li>`)}</ul>`
    : empty('Nothing on this list yet. Add the first item below.')}
    <p class="qp-inline"><input type="text" data-add data-commit-on="enter" placeholder="Add an item" aria-label="Add an item"></p>`);
  on(container, '[data-check]', 'change', (e, el) => {
    const ticked = tickChecklistItem(part, data, key, el.dataset.check, el.checked);
    if (ticked.data) mutate(context, ticked.data, ticked.reason);
  });
  on(container, '[data-add]', 'keydown', (e, el) => {
    if (e.key !== 'Enter' || !el.value.trim()) return;
    const row = { id: newRowId(idsOf(rows)), [labelField]: el.value.trim(), [checked]: false };
    mutate(context, withKey(data, key, [...(data[key] || []), row]), 'Added an item');
  });
}

function renderTimeline(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Nothing on the timeline yet.'));
  const p = props(part);
  const field = p.date_field || 'day';
  const titleField = p.title_field || 'title';
  const more = tableColumns(key, context, rows).filter((c) => c !== field && c !== titleField).slice(0, 2);
  // A money column of the list's table shows as money, as the table shows it:
  // a row in another currency in its own.
  const table = tableFor(key, context.parts);
  const money = new Set(table && Array.isArray(props(table).money_columns) ? props(table).money_columns : []);
  const own = table ? ownCurrency(props(table)) : 'AUD';
  const shown = (r, c) => {
    const n = money.has(c) ? readNumber(r[c]) : null;
    if (n === null) return cellShown(r[c]);
    const code = rowCurrency(r, own);
    return code ? formatMoneyIn(n, code) : formatAmount(n, 'AUD');
  };
  paint(container, html`<ol class="qp-timeline">${timelineOrder(rows, field).map((r) => {
    const d = readDate(r[field]) ?? readDate(r.date);
    return html`<li><button type="button" class="qp-row-btn" data-pick="${r.id}">
    <span class="qp-muted">${d ? showDate(localDate(d)) : cellShown(r[field])}</span> <strong>${isBlank(r[titleField]) ? label(r, key, context) : r[titleField]}</strong>
    <span class="qp-muted">${more.map((c) => shown(r, c)).filter(Boolean).join(' · ')}</span></button></li>`;
  })}</ol>`);
  on(container, '[data-pick]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.pick);
    if (row) pick(context, data, key, row, 'Picked a row on the timeline');
  });
  return undefined;
}

function renderTree(container, part, context) {
  const { key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No rows to group yet.'));
  return paint(container, html`${groupedList(part, rows).map((g) => html`<details class="qp-drawer"><summary>${g.name}
    <span class="qp-muted">${plural(g.count, 'row')} · ${g.total}</span></summary>
    <ul>${g.rows.map((r) => html`<li>${label(r, key, context)}</li>`)}</ul></details>`)}`);
}

function renderKv(container, part, context) {
  const entries = detailsList(context.state || {});
  if (!entries.length) return paint(container, empty('No single values in this tool yet.'));
  return paint(container, html`<dl class="qp-kv">${entries.map((e) => html`<dt>${e.label}</dt><dd>${cellShown(e.value)}</dd>`)}</dl>`);
}

// The money a part counts: its own currency, else AUD.
function ownCurrency(p) {
  return typeof p.currency === 'string' && /^[a-z]{3}$/i.test(p.currency.trim()) ? p.currency.trim().toUpperCase() : 'AUD';
}

function renderComparator(container, part, context) {
  const { key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Add two or three options to compare them here.'));
  const p = props(part);
  const columns = Array.isArray(p.columns) && p.columns.length ? p.columns : tableColumns(key, context, rows);
  const [nameColumn, ...rest] = columns;
  const money = new Set(Array.isArray(p.money_columns) ? p.money_columns : []);
  const shown = rows.slice(0, 6);
  // An option priced in another currency is said in its own.
  const optionMoney = (r, c) => {
    const code = rowCurrency(r, ownCurrency(p));
    const n = readNumber(r[c]);
    return code && n !== null ? formatMoneyIn(n, code) : formatAmount(r[c], p.unit || 'AUD');
  };
  return paint(container, html`<table class="qp-compare"><thead><tr><th></th>${shown.map((r) => html`<th>${cellShown(r[nameColumn]) || label(r, key, context)}</th>`)}</tr></thead>
    <tbody>${rest.map((c) => html`<tr><th>${c.replace(/_/g, ' ')}</th>${shown.map((r) => html`<td>${money.has(c) ? optionMoney(r, c) : cellShown(r[c])}</td>`)}</tr>`)}</tbody></table>`);
}

function renderPivot(container, part, context) {
  const { rows } = listOf(part, context);
  const t = pivot(part, rows);
  if (t.empty) return paint(container, empty(t.empty));
  const share = (g) => (t.shares ? html`<td class="qp-num">${g.share}%</td>` : '');
  return paint(
      container,
      html`<table class="qp-compare"><thead><tr><th>${t.groupHeading}</th><th class="qp-num">${t.valueHeading}</th>${
          t.shares ? html`<th class="qp-num">Share</th>` : ''}</tr></thead>
    <tbody>${
          t.groups.map((g) => html`<tr><td>${g.name}</td><td class="qp-num">${g.shown}</td>${share(g)}</tr>`)}</tbody>
    <tfoot><tr><th>${t.totalLabel}</th><th class="qp-num">${t.totalShown}</th>${
          t.shares ? html`<th></th>` : ''}</tr></tfoot></table>`);
}

function renderDirectory(container, part, context) {
  const { rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No people or suppliers yet.'));
  return paint(container, html`<ul class="qp-directory">${directory(rows).map((d) => html`<li><strong>${cellShown(d.name) || '(no name)'}</strong>
    <span class="qp-muted">${cellShown(d.role)}</span><span>${cellShown(d.contact)}</span></li>`)}</ul>`);
}

function renderInvoice(container, part, context) {
  const { key, rows } = listOf(part, context);
  const inv = invoicePreview(part, rows);
  const unit = props(part).unit || 'AUD';
  return paint(container, html`<div class="qp-invoice"><header><strong>Tax invoice</strong><span class="qp-muted">${inv.abn}</span></header>
    <p>${inv.client}</p>
    <table class="qp-compare"><tbody>${rows.slice(0, 6).map((r, i) => html`<tr><td>${label(r, key, context)}</td><td class="qp-num">${formatAmount(inv.lines[i].amount, unit)}</td></tr>`)}</tbody>
    <tfoot><tr><td>Before GST</td><td class="qp-num">${formatAmount(inv.beforeGst, unit)}</td></tr><tr><td>GST</td><td class="qp-num">${formatAmount(inv.gst, unit)}</td></tr>
    <tr><th>Total</th><th class="qp-num">${formatAmount(inv.total, unit)}</th></tr></tfoot></table></div>`);
}

function renderGantt(container, part, context) {
  const { key, rows } = listOf(part, context);
  return paint(container, html`<ul class="qp-gantt">${ganttBars(rows).map((b, i) => html`<li><span class="qp-bar-name">${rows[i] ? label(rows[i], key, context) : b.label}</span>
    <span class="qp-gantt-track"><span style="margin-left:${b.start}%;width:${b.width}%"></span></span></li>`)}</ul>`);
}

function renderItinerary(container, part, context) {
  const { data, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No stops yet.'));
  const i = itineraryStage(part, data, rows);
  const r = rows[i];
  const place = [r.location, r.vendor, r.title].find((v) => !isBlank(v)) || '';
  paint(container, html`<article class="qp-itinerary"><p class="qp-eyebrow">${isBlank(r.day) ? `Stage ${i + 1}` : r.day} ${showDate(String(r.date ?? ''))}</p>
    <h4>${r.title ?? ''}</h4><p class="qp-muted">${place}</p><p>${isBlank(r.notes) ? 'No notes for this stage.' : r.notes}</p>
    <p><button type="button" class="qp-btn" data-step="-1"${trusted(i > 0 ? '' : ' disabled')}>Previous</button>
    <button type="button" class="qp-btn" data-step="1"${trusted(i < rows.length - 1 ? '' : ' disabled')}>Next</button></p></article>`);
  on(container, '[data-step]', 'click', (e, el) => written(context, stepItinerary(part, data, rows, Number(el.dataset.step))));
  return undefined;
}

function renderRanked(container, part, context) {
  const { key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Add options to rank them here.'));
  return paint(container, html`<ol class="qp-ranked">${rankedOptions(part, rows).map((o, i) => html`<li><strong>${o.rank} ${o.name || label(rows[i], key, context)}</strong>
    <span class="qp-muted">${cellShown(o.category)}</span><span>${o.figure}</span></li>`)}</ol>`);
}

function renderMasterDetail(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No rows yet.'));
  const idxKey = `__md_idx_${part.id}`;
  const i = Math.min(rows.length - 1, Math.max(0, readNumber(data[idxKey]) ?? 0));
  const fields = Object.entries(rows[i]).filter(([k]) => k !== 'id').slice(0, 6);
  paint(container, html`<div class="qp-split" style="grid-template-columns:1fr 1fr"><ul class="qp-md-list">${rows.map((r, j) => html`<li>
    <button type="button" class="qp-row-btn${j === i ? ' qp-on' : ''}" data-md="${j}">${label(r, key, context)}</button></li>`)}</ul>
    <section><h4>Selected record #${i + 1}</h4><dl class="qp-kv">${fields.map(([k, v]) => html`<dt>${k.replace(/_/g, ' ')}</dt><dd>${cellShown(v)}</dd>`)}</dl></section></div>`);
  on(container, '[data-md]', 'click', (e, el) => mutate(context, withKey(data, idxKey, Number(el.dataset.md)), 'Chose a record'));
}

function renderDetail(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const row = pickedRow(data, key);
  if (!row) return paint(container, empty('Pick a row in the table to see all of it here.'));
  const columns = tableColumns(key, context, rows);
  const photo = columns.map((c) => row[c]).find(isPicture);
  return paint(container, html`<div class="qp-detail">${photo ? html`<img alt="" class="qp-detail-photo" src="${photo}">` : ''}
    ${columns.filter((c) => !isPicture(row[c])).map((c) => html`<div class="qp-detail-box"><span class="qp-muted">${c.replace(/_/g, ' ')}</span><strong>${cellShown(row[c])}</strong></div>`)}</div>`);
}

export const LIST_KINDS = {
  'data.kanban': renderKanban,
  'data.checklist': renderChecklist,
  'data.timeline': renderTimeline,
  'data.tree': renderTree,
  'data.kv': renderKv,
  'data.comparator': renderComparator,
  'data.pivot': renderPivot,
  'data.directory': renderDirectory,
  'data.invoice_preview': renderInvoice,
  'data.gantt': renderGantt,
  'data.itinerary_day': renderItinerary,
  'data.comparison_matrix': renderRanked,
  'data.kanbantable_split': renderMasterDetail,
  'data.detail': renderDetail,
};
