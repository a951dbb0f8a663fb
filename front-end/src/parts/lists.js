// Tables and lists other than the table itself: boards, checklists,
// timelines, calendars, grouped lists, comparisons, the picked row in full
// and the planning and people kinds, each drawn from its list's rows.

import { localDate } from '../core/dates.js';
import { idsOf, uniqueId } from '../core/ids.js';
import { empty, html, kept, mutate, on, paint, plural, trusted, withKey } from './dom.js';
import { isPicture } from './photos.js';
import {
  MONTHS_SHORT, addDays, dayNumber, formatAmount, isBlank, isTicked, listKeyOf, props, readDate, readNumber, round2,
  rowFigure, rowLabel, showDate, startOfDay, tableFor,
} from './readers.js';
import { pickedRow } from './view.js';

function listOf(part, context) {
  const data = context.state || {};
  const key = listKeyOf(part, data) || part.binding_key;
  return { data, key, rows: (Array.isArray(data[key]) ? data[key] : []).filter((r) => r && typeof r === 'object') };
}

function label(row, key, context) {
  return rowLabel(row, key, context.parts) || '(no name)';
}

function pick(context, data, key, row, reason) {
  mutate(context, withKey(data, `__picked_${key}`, String(row.id)), reason);
}

function pickedId(data, key) {
  const v = data[`__picked_${key}`];
  return isBlank(v) ? null : String(v);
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
  const p = props(part);
  const statusColumn = p.status_column || 'status';
  let stages = Array.isArray(p.columns) ? p.columns.filter((s) => typeof s === 'string') : [];
  if (!stages.length) stages = [...new Set(rows.map((r) => r[statusColumn]).filter((s) => !isBlank(s)).map(String))];
  if (!stages.length) return paint(container, empty('The board has no columns yet. Say what stages it should have (to do, doing, done) and build again.'));
  const stageOf = (r) => stages.find((s) => s.toLowerCase() === String(r[statusColumn] ?? '').trim().toLowerCase()) ?? null;
  const loose = rows.filter((r) => stageOf(r) === null);
  const columns = (loose.length ? [null] : []).concat(stages);
  const show = Array.isArray(p.show) ? p.show : tableColumns(key, context, rows).slice(1).filter((c) => c !== statusColumn);
  const card = (r) => {
    const i = stages.indexOf(stageOf(r));
    return html`<div class="qp-kcard" draggable="true" data-card="${r.id}"><strong>${label(r, key, context)}</strong>
      <span class="qp-muted">${show.slice(0, 2).map((c) => cellShown(r[c])).filter(Boolean).join(' · ')}</span>
      <span class="qp-kmoves">${i > 0 ? html`<button type="button" class="qp-icon-btn" data-move="${r.id}" data-to="${stages[i - 1]}" aria-label="Move back">←</button>` : ''}
      ${i < stages.length - 1 ? html`<button type="button" class="qp-icon-btn" data-move="${r.id}" data-to="${stages[i + 1]}" aria-label="Move on">→</button>` : ''}</span></div>`;
  };
  paint(container, html`<div class="qp-board">${columns.map((s, ci) => html`<section class="qp-kcol" data-stage="${s ?? ''}"><h4>${s ?? ''}</h4>
    ${rows.filter((r) => stageOf(r) === s).map(card)}
    ${ci === (loose.length ? 1 : 0) ? html`<input type="text" data-add-card placeholder="Add a card" aria-label="Add a card">` : ''}</section>`)}</div>`);
  const move = (id, stage) => {
    const row = rows.find((r) => String(r.id) === id);
    if (!row) return;
    const next = { ...data, [key]: data[key].map((r) => (r === row ? { ...r, [statusColumn]: stage } : r)), [`__picked_${key}`]: id };
    mutate(context, next, `Moved ${label(row, key, context)} to ${stage}`);
  };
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
    const first = tableColumns(key, context, rows)[0];
    if (e.key !== 'Enter' || !el.value.trim() || !first) return;
    const row = { id: uniqueId('row-', idsOf(rows), 5), [first]: el.value.trim(), [statusColumn]: stages[0] };
    mutate(context, withKey(data, key, [...(data[key] || []), row]), `Added ${el.value.trim()}`);
  });
}

function renderChecklist(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const p = props(part);
  const labelField = p.label_field || 'title';
  const checked = p.checked_field || 'done';
  paint(container, html`${rows.length ? html`<ul class="qp-checklist">${rows.map((r) => html`<li><label><input type="checkbox" data-check="${r.id}"${trusted(isTicked(r[checked]) ? ' checked' : '')}>
    <span>${isBlank(r[labelField]) ? label(r, key, context) : r[labelField]}</span></label></li>`)}</ul>`
    : empty('Nothing on this list yet. Add the first item below.')}
    <p class="qp-inline"><input type="text" data-add placeholder="Add an item" aria-label="Add an item"></p>`);
  on(container, '[data-check]', 'change', (e, el) => {
    const list = (data[key] || []).map((r) => (r && String(r.id) === el.dataset.check ? { ...r, [checked]: el.checked } : r));
    mutate(context, withKey(data, key, list), el.checked ? 'Ticked an item' : 'Unticked an item');
  });
  on(container, '[data-add]', 'keydown', (e, el) => {
    if (e.key !== 'Enter' || !el.value.trim()) return;
    const row = { id: uniqueId('row-', idsOf(rows), 5), [labelField]: el.value.trim(), [checked]: false };
    mutate(context, withKey(data, key, [...(data[key] || []), row]), 'Added an item');
  });
}

function dated(rows, field) {
  return rows.map((r, i) => ({ r, i, d: readDate(String(r[field] ?? r.date ?? r.day ?? '')) }));
}

function renderTimeline(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Nothing on the timeline yet.'));
  const p = props(part);
  const field = p.date_field || 'day';
  const items = dated(rows, field).sort((a, b) => {
    if (a.d && b.d) return dayNumber(a.d) - dayNumber(b.d) || a.i - b.i;
    if (a.d) return -1;
    if (b.d) return 1;
    return a.i - b.i;
  });
  const more = tableColumns(key, context, rows).filter((c) => c !== field && c !== (p.title_field || 'title')).slice(0, 2);
  paint(container, html`<ol class="qp-timeline">${items.map(({ r, d }) => html`<li><button type="button" class="qp-row-btn" data-pick="${r.id}">
    <span class="qp-muted">${d ? showDate(localDate(d)) : cellShown(r[field])}</span> <strong>${isBlank(r[p.title_field || 'title']) ? label(r, key, context) : r[p.title_field || 'title']}</strong>
    <span class="qp-muted">${more.map((c) => cellShown(r[c])).filter(Boolean).join(' · ')}</span></button></li>`)}</ol>`);
  on(container, '[data-pick]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.pick);
    if (row) pick(context, data, key, row, 'Picked a row on the timeline');
  });
}

function calendarGrid(rows, key, context, first, days, perRow) {
  const byDay = new Map();
  for (const r of rows) {
    const d = readDate(String(r.date ?? r.day ?? ''));
    if (!d) continue;
    const k = dayNumber(d);
    if (!byDay.has(k)) byDay.set(k, []);
    byDay.get(k).push(r);
  }
  const cells = [];
  for (let i = 0; i < days; i += 1) {
    const d = addDays(first, i);
    const items = byDay.get(dayNumber(d)) || [];
    cells.push(html`<div class="qp-day${dayNumber(d) === dayNumber(startOfDay(new Date())) ? ' qp-on' : ''}"><span class="qp-muted">${d.getDate()} ${MONTHS_SHORT[d.getMonth()]}</span>
      ${items.map((r) => html`<button type="button" class="qp-chip" data-pick="${r.id}">${label(r, key, context)}</button>`)}</div>`);
  }
  return html`<div class="qp-calendar" style="grid-template-columns:repeat(${perRow},1fr)">${cells}</div>`;
}

function renderCalendar(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const today = startOfDay(new Date());
  const monday = addDays(today, -((today.getDay() + 6) % 7));
  paint(container, calendarGrid(rows, key, context, monday, 7, 7));
  on(container, '[data-pick]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.pick);
    if (row) pick(context, data, key, row, 'Picked a row on the calendar');
  });
}

function renderCalendarMonth(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const today = new Date();
  const first = new Date(today.getFullYear(), today.getMonth(), 1);
  const start = addDays(first, -((first.getDay() + 6) % 7));
  const last = new Date(today.getFullYear(), today.getMonth() + 1, 0);
  const days = Math.ceil((dayNumber(last) - dayNumber(start) + 1) / 7) * 7;
  paint(container, html`<p><strong>${MONTHS_SHORT[today.getMonth()]} ${today.getFullYear()}</strong></p>${calendarGrid(rows, key, context, start, days, 7)}`);
  on(container, '[data-pick]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.pick);
    if (row) pick(context, data, key, row, 'Picked a row on the calendar');
  });
}

function groupsOf(rows, columns, fallback) {
  const groups = new Map();
  for (const r of rows) {
    const c = columns.find((col) => !isBlank(r[col]));
    const name = c ? String(r[c]).trim() : fallback;
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(r);
  }
  return groups;
}

function renderTree(container, part, context) {
  const { key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No rows to group yet.'));
  const groups = groupsOf(rows, ['category', 'location'], 'General');
  return paint(container, html`${[...groups].map(([name, items]) => html`<details class="qp-drawer"><summary>${name}
    <span class="qp-muted">${plural(items.length, 'row')} · ${formatAmount(items.reduce((a, r) => a + (rowFigure(r) ?? 0), 0))}</span></summary>
    <ul>${items.slice(0, 6).map((r) => html`<li>${label(r, key, context)}</li>`)}</ul></details>`)}`);
}

function renderKv(container, part, context) {
  const data = context.state || {};
  const entries = Object.entries(data).filter(([k, v]) => !k.startsWith('__') && (v === null || typeof v !== 'object')).slice(0, 8);
  if (!entries.length) return paint(container, empty('No single values in this tool yet.'));
  return paint(container, html`<dl class="qp-kv">${entries.map(([k, v]) => html`<dt>${k.replace(/_/g, ' ')}</dt><dd>${cellShown(v)}</dd>`)}</dl>`);
}

function renderComparator(container, part, context) {
  const { key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Add two or three options to compare them here.'));
  const p = props(part);
  const columns = Array.isArray(p.columns) && p.columns.length ? p.columns : tableColumns(key, context, rows);
  const [nameColumn, ...rest] = columns;
  const money = new Set(Array.isArray(p.money_columns) ? p.money_columns : []);
  const shown = rows.slice(0, 6);
  return paint(container, html`<table class="qp-compare"><thead><tr><th></th>${shown.map((r) => html`<th>${cellShown(r[nameColumn]) || label(r, key, context)}</th>`)}</tr></thead>
    <tbody>${rest.map((c) => html`<tr><th>${c.replace(/_/g, ' ')}</th>${shown.map((r) => html`<td>${money.has(c) ? formatAmount(r[c], p.unit || 'AUD') : cellShown(r[c])}</td>`)}</tr>`)}</tbody></table>`);
}

function renderMap(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const column = props(part).place_column || 'location';
  const places = rows.filter((r) => !isBlank(r[column]) || (r.lat !== undefined && r.lng !== undefined));
  paint(container, html`<div class="qp-map-list"><p class="qp-muted">${places.length ? plural(places.length, 'place') : 'No rows with a place yet.'}</p>
    <ol>${places.map((r) => html`<li><button type="button" class="qp-row-btn" data-pick="${r.id}">${label(r, key, context)}
      <span class="qp-muted">${isBlank(r[column]) ? `${r.lat}, ${r.lng}` : r[column]}</span></button></li>`)}</ol></div>`);
  on(container, '[data-pick]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.pick);
    if (row) pick(context, data, key, row, 'Picked a row');
  });
}

function renderPivot(container, part, context) {
  const { rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No rows to group yet.'));
  const p = props(part);
  const by = typeof p.groupBy === 'string' && p.groupBy ? p.groupBy : 'category';
  const groups = groupsOf(rows, [by, 'category', 'location', 'vendor', 'status'], 'General');
  const count = p.agg === 'count';
  const items = [...groups].map(([name, list]) => ({
    name, value: count ? list.length : round2(list.reduce((a, r) => a + (rowFigure(r) ?? 0), 0)),
  })).sort((a, b) => b.value - a.value);
  const total = items.reduce((a, g) => a + g.value, 0);
  return paint(container, html`<table class="qp-compare"><thead><tr><th>Group</th><th>${count ? 'Rows' : 'Subtotal'}</th><th>Share</th></tr></thead>
    <tbody>${items.map((g) => html`<tr><td>${g.name}</td><td class="qp-num">${count ? g.value : formatAmount(g.value, p.unit || 'AUD')}</td>
    <td class="qp-num">${total ? Math.round((g.value / total) * 100) : 0}%</td></tr>`)}</tbody></table>`);
}

function renderDirectory(container, part, context) {
  const { rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No people or suppliers yet.'));
  const pickText = (r, fields, fallback = '') => {
    const f = fields.find((x) => !isBlank(r[x]));
    return f ? cellShown(r[f]) : fallback;
  };
  return paint(container, html`<ul class="qp-directory">${rows.slice(0, 6).map((r) => html`<li><strong>${pickText(r, ['vendor', 'name', 'title'], '(no name)')}</strong>
    <span class="qp-muted">${pickText(r, ['category', 'location', 'role'])}</span><span>${pickText(r, ['phone', 'email', 'date'], 'Active')}</span></li>`)}</ul>`);
}

function renderInvoice(container, part, context) {
  const { key, rows } = listOf(part, context);
  const p = props(part);
  const total = round2(rows.reduce((a, r) => a + (rowFigure(r) ?? 0), 0));
  const gst = round2(total / 11);
  return paint(container, html`<div class="qp-invoice"><header><strong>Tax invoice</strong><span class="qp-muted">${p.abn || ''}</span></header>
    <p>${p.client || 'Client account'}</p>
    <table class="qp-compare"><tbody>${rows.slice(0, 6).map((r) => html`<tr><td>${label(r, key, context)}</td><td class="qp-num">${formatAmount(rowFigure(r) ?? 0)}</td></tr>`)}</tbody>
    <tfoot><tr><td>Before GST</td><td class="qp-num">${formatAmount(round2(total - gst))}</td></tr><tr><td>GST</td><td class="qp-num">${formatAmount(gst)}</td></tr>
    <tr><th>Total</th><th class="qp-num">${formatAmount(total)}</th></tr></tfoot></table></div>`);
}

function renderGantt(container, part, context) {
  const { key, rows } = listOf(part, context);
  const items = rows.length ? rows.slice(0, 7).map((r) => label(r, key, context)) : ['Plan', 'Build', 'Hand over'];
  return paint(container, html`<ul class="qp-gantt">${items.map((name, i) => {
    const start = (i * 12) % 65;
    const width = Math.max(18, 35 - ((i % 3) * 6));
    return html`<li><span class="qp-bar-name">${name}</span><span class="qp-gantt-track"><span style="margin-left:${start}%;width:${width}%"></span></span></li>`;
  })}</ul>`);
}

function renderItinerary(container, part, context) {
  const { data, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No stops yet.'));
  const idxKey = `__stage_idx_${part.id}`;
  const i = Math.min(rows.length - 1, Math.max(0, readNumber(data[idxKey]) ?? 0));
  const r = rows[i];
  const place = [r.location, r.vendor, r.title].find((v) => !isBlank(v)) || '';
  paint(container, html`<article class="qp-itinerary"><p class="qp-eyebrow">${isBlank(r.day) ? `Stage ${i + 1}` : r.day} ${showDate(String(r.date ?? ''))}</p>
    <h4>${r.title ?? ''}</h4><p class="qp-muted">${place}</p><p>${isBlank(r.notes) ? 'No notes for this stage.' : r.notes}</p>
    <p><button type="button" class="qp-btn" data-step="-1"${trusted(i > 0 ? '' : ' disabled')}>Previous</button>
    <button type="button" class="qp-btn" data-step="1"${trusted(i < rows.length - 1 ? '' : ' disabled')}>Next</button></p></article>`);
  on(container, '[data-step]', 'click', (e, el) => mutate(context, withKey(data, idxKey, i + Number(el.dataset.step)), 'Moved to another stage'));
}

function renderRanked(container, part, context) {
  const { key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Add options to rank them here.'));
  return paint(container, html`<ol class="qp-ranked">${rows.slice(0, 5).map((r, i) => html`<li><strong>#${i + 1} ${label(r, key, context)}</strong>
    <span class="qp-muted">${r.category ?? ''}</span><span>${rowFigure(r) === null ? '' : formatAmount(rowFigure(r))}</span></li>`)}</ol>`);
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

function renderCard(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const row = pickedRow(data, key) || rows[0];
  if (!row) return paint(container, empty('Nothing to show on the card yet.'));
  const columns = tableColumns(key, context, rows);
  const [first, ...rest] = columns;
  const mem = kept(part.id);
  paint(container, html`<div class="qp-flash"><div class="qp-figure-mid">${cellShown(row[first]) || label(row, key, context)}</div>
    ${mem.turned ? html`<dl class="qp-kv">${rest.map((c) => html`<dt>${c.replace(/_/g, ' ')}</dt><dd>${cellShown(row[c])}</dd>`)}</dl>` : ''}
    <button type="button" class="qp-btn" data-act="turn">${mem.turned ? 'Hide the rest' : 'Show the rest'}</button></div>`);
  on(container, '[data-act="turn"]', 'click', () => {
    mem.turned = !mem.turned;
    mutate(context, data, 'Turned the card');
  });
}

function renderBookingChart(container, part, context) {
  const { key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('No bookings yet.'));
  const today = startOfDay(new Date());
  const days = 14;
  const things = groupsOf(rows, ['room', 'resource', 'thing', 'category', 'location'], 'Booking');
  return paint(container, html`<table class="qp-booking"><thead><tr><th></th>${Array.from({ length: days }, (_, i) => {
    const d = addDays(today, i);
    return html`<th>${d.getDate()}</th>`;
  })}</tr></thead><tbody>${[...things].map(([name, list]) => html`<tr><th>${name}</th>${Array.from({ length: days }, (_, i) => {
    const day = dayNumber(addDays(today, i));
    const here = list.filter((r) => {
      const from = readDate(String(r.start ?? r.date ?? ''));
      const to = readDate(String(r.end ?? r.start ?? r.date ?? ''));
      return from && to && dayNumber(from) <= day && day <= dayNumber(to);
    });
    return html`<td class="${here.length > 1 ? 'qp-tone-bad' : here.length ? 'qp-booked' : ''}">${here.map((r) => label(r, key, context)).join(', ')}</td>`;
  })}</tr>`)}</tbody></table>`);
}

function renderWheel(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Add rows to put them on the wheel.'));
  const n = rows.length;
  const slices = rows.map((r, i) => {
    const a = (2 * Math.PI * i) / n;
    const b = (2 * Math.PI * (i + 1)) / n;
    const p = (t) => `${round2(50 + 48 * Math.cos(t))} ${round2(50 + 48 * Math.sin(t))}`;
    return html`<path d="M50 50 L${p(a)} A48 48 0 ${b - a > Math.PI ? 1 : 0} 1 ${p(b)} Z" fill="hsl(${Math.round((360 * i) / n)} 60% 60%)"></path>`;
  });
  const picked = pickedRow(data, key);
  paint(container, html`<div class="qp-wheel"><svg viewBox="0 0 100 100" width="180" height="180" role="img" aria-label="${part.title}">${slices}</svg>
    <p>${picked ? label(picked, key, context) : ''}</p><button type="button" class="qp-btn qp-primary" data-act="spin">Spin</button></div>`);
  on(container, '[data-act="spin"]', 'click', () => {
    const row = rows[Math.floor(Math.random() * rows.length)];
    pick(context, data, key, row, 'Spun the wheel');
  });
}

function renderSteps(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  if (!rows.length) return paint(container, empty('Add the steps to the list to go through them here.'));
  const picked = pickedRow(data, key);
  const i = picked ? rows.indexOf(picked) : 0;
  const row = rows[Math.max(0, i)];
  paint(container, html`<div class="qp-flash"><p class="qp-eyebrow">Step ${Math.max(0, i) + 1} of ${rows.length}</p>
    <div class="qp-figure-mid">${label(row, key, context)}</div>${isBlank(row.notes) ? '' : html`<p>${row.notes}</p>`}
    <p><button type="button" class="qp-btn" data-go="-1"${trusted(i > 0 ? '' : ' disabled')}>Back</button>
    <button type="button" class="qp-btn qp-primary" data-go="1"${trusted(i < rows.length - 1 ? '' : ' disabled')}>Done</button>
    <button type="button" class="qp-btn" data-go="0">Start again</button></p></div>`);
  on(container, '[data-go]', 'click', (e, el) => {
    const step = Number(el.dataset.go);
    const target = step === 0 ? rows[0] : rows[Math.max(0, Math.min(rows.length - 1, Math.max(0, i) + step))];
    pick(context, data, key, target, step === 0 ? 'Started the steps again' : 'Moved to another step');
  });
}

function renderSettle(container, part, context) {
  const { key, rows } = listOf(part, context);
  const who = (r) => String(r.who ?? r.person ?? r.name ?? r.paid_by ?? label(r, key, context)).trim() || '(no name)';
  const paid = new Map();
  for (const r of rows) paid.set(who(r), round2((paid.get(who(r)) || 0) + (rowFigure(r) ?? 0)));
  if (!paid.size) return paint(container, empty('Add what each person paid to work out who owes whom.'));
  const total = [...paid.values()].reduce((a, b) => a + b, 0);
  const share = round2(total / paid.size);
  return paint(container, html`<table class="qp-compare"><thead><tr><th>Who</th><th>Paid</th><th>Even share</th></tr></thead>
    <tbody>${[...paid].map(([name, amount]) => html`<tr><td>${name}</td><td class="qp-num">${formatAmount(amount)}</td><td class="qp-num">${formatAmount(share)}</td></tr>`)}</tbody></table>`);
}

function renderPlan(container, part, context) {
  const { key, rows } = listOf(part, context);
  const sized = rows.filter((r) => readNumber(r.width) > 0 && readNumber(r.depth) > 0);
  if (!sized.length) return paint(container, empty('Give rows a width and a depth to draw them to scale.'));
  const w = readNumber(props(part).space_width) ?? Math.max(...sized.map((r) => readNumber(r.width))) * 3;
  const d = readNumber(props(part).space_depth) ?? Math.max(...sized.map((r) => readNumber(r.depth))) * 2;
  let x = 0;
  return paint(container, html`<svg class="qp-plan" viewBox="0 0 ${w} ${d}" role="img" aria-label="${part.title}">
    <rect x="0" y="0" width="${w}" height="${d}" fill="none" stroke="var(--app-border, #CBD5E1)"></rect>${sized.map((r) => {
    const rw = readNumber(r.width);
    const rect = html`<rect x="${readNumber(r.x) ?? x}" y="${readNumber(r.y) ?? 0}" width="${rw}" height="${readNumber(r.depth)}" fill="var(--app-accent, #2563EB)" fill-opacity="0.2" stroke="var(--app-accent, #2563EB)"><title>${label(r, key, context)}</title></rect>`;
    x += rw;
    return rect;
  })}</svg>`);
}

function renderLetter(container, part, context) {
  const { data, key, rows } = listOf(part, context);
  const row = pickedRow(data, key) || rows[0];
  const text = typeof props(part).template === 'string' ? props(part).template : 'Dear {name},\n\n';
  if (!row) return paint(container, empty('Add a row to fill the letter in.'));
  const filled = text.replace(/\{([A-Za-z0-9_]+)\}/g, (m, c) => (c in row ? cellShown(row[c]) : c === 'name' ? label(row, key, context) : m));
  return paint(container, html`<pre class="qp-letter">${filled}</pre>`);
}

export const LIST_KINDS = {
  'data.kanban': renderKanban,
  'data.checklist': renderChecklist,
  'data.timeline': renderTimeline,
  'data.calendar': renderCalendar,
  'data.tree': renderTree,
  'data.kv': renderKv,
  'data.comparator': renderComparator,
  'data.map': renderMap,
  'data.pivot': renderPivot,
  'data.directory': renderDirectory,
  'data.invoice_preview': renderInvoice,
  'data.gantt': renderGantt,
  'data.itinerary_day': renderItinerary,
  'data.comparison_matrix': renderRanked,
  'data.calendar_month': renderCalendarMonth,
  'data.kanbantable_split': renderMasterDetail,
  'data.detail': renderDetail,
  'data.card': renderCard,
  'data.booking_chart': renderBookingChart,
  'data.wheel': renderWheel,
  'data.steps': renderSteps,
  'data.settle': renderSettle,
  'data.plan': renderPlan,
  'data.letter': renderLetter,
};
