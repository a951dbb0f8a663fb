// The table part (data.grid): one list as rows and columns that the person
// adds to, edits, ticks, photographs, filters, sorts and exports, with
// worked-out columns, row rules, per-row targets and row buttons.

import { html, trusted } from '../core/escape.js';
import { localDate } from '../core/dates.js';
import { idsOf } from '../core/ids.js';
import { runActions } from './actions-engine.js';
import { empty, kept, mutate, paint, plural, withKey } from './dom.js';
import { chooseFile, download, isPicture, scaledJpeg } from './photos.js';
import { formatMoney, isTicked, listKeyOf, props, readNumber, rowCurrency, yearlyDatesOf } from './readers.js';
import { rowFlag, rowTestWording } from './row-tests.js';
import {
  addColumn, addedColumns, builtDefinition, columnNameProblem, cellShown, cellText, columnFacts, columnName, csvExport, editedRow, effectiveWorkedOut,
  columnToWorkOut, filterRows, footerSums, freeColumns, isArithmetic, makeSeveralRows, newRow, perRowTexts, readItems,
  readTypedSum, severalButtonText, severalCount, severalDefaults, shownColumns, sortOf, sortRows, sumLine,
  typedForm, unreadCell, workOutRows, workedOutDiffers,
} from './table-logic.js';

const FOCUS_MS = 1500;

function blanks(text) {
  return String(text).replace(/_/g, ' ');
}

function later(context, fn) {
  if (context && typeof context.later === 'function') context.later(fn);
  else queueMicrotask(fn);
}

// Work on the whole list is kept between draws while everything it reads
// is the same (by identity for lists and objects, by value for texts), so
// redrawing a long table after a change elsewhere costs only its markup.
function memo(mem, slot, key, compute) {
  const last = mem[slot];
  if (last && last.key.length === key.length && last.key.every((k, i) => k === key[i])) return last.value;
  const value = compute();
  mem[slot] = { key, value };
  return value;
}

function perRowKeys(tests, out = []) {
  for (const t of tests) {
    if (!t || typeof t !== 'object') continue;
    if (typeof t.column === 'string' && t.column.startsWith('@')) out.push(`__per_${t.column.slice(1)}`);
    if (t.also) perRowKeys([t.also], out);
  }
  return out;
}

// What the worked-out columns read besides the row itself.
function workedInputs(defs, data) {
  const keys = [];
  for (const d of defs) {
    if (d.op === 'from_list') keys.push(d.list, ...perRowKeys([d.when]));
    if (d.part && ['letters', 'words', 'kept_count'].includes(d.op)) keys.push(`__per_${d.part}`);
    if (d.op === 'km_to_next') keys.push('__places');
  }
  return keys.map((k) => data[k]);
}

function linkedPerRow(parts, listKey, data) {
  return (Array.isArray(parts) ? parts : []).filter((q) => {
    const link = props(q).link;
    return link && link.kind === 'per_row' && link.list === listKey;
  }).map((q) => data[`__per_${q.id}`]);
}

// Everything the drawing and the handlers share for one draw.
function model(part, context) {
  const data = context.state || {};
  const p = props(part);
  const mem = kept(part.id);
  const listKey = listKeyOf(part, data) || part.binding_key || 'expenses';
  const stored = Array.isArray(data[listKey]) ? data[listKey] : [];
  const defs = effectiveWorkedOut(part, data);
  const today = context.today || new Date();
  const day = localDate(today);
  const shape = JSON.stringify([p, defs]);
  const timed = defs.some((d) => d.op === 'time_in');
  const rows = timed ? workOutRows(stored, defs, { data, today })
    : memo(mem, 'worked', [stored, shape, day, ...workedInputs(defs, data)], () => workOutRows(stored, defs, { data, today }));
  const columns = shownColumns(part, rows, listKey, defs, addedColumns(data, part.id));
  const facts = columnFacts(part, defs, rows, context.parts);
  const filter = typeof data[`__filter_${part.id}`] === 'string' ? data[`__filter_${part.id}`] : '';
  const sort = sortOf(part, data);
  const shown = memo(mem, 'shown', [rows, shape, day, filter, JSON.stringify(sort), ...linkedPerRow(context.parts, listKey, data)],
    () => sortRows(filterRows(rows, filter, perRowTexts(data, context.parts, listKey)), sort, facts, today));
  const rules = Array.isArray(p.row_rules) ? p.row_rules : [];
  const flags = rules.length
    ? memo(mem, 'flags', [shown, shape, day, ...perRowKeys(rules).map((k) => data[k])],
      () => shown.map((row) => (row && typeof row === 'object' ? rowFlag(row, rules, { data, today, yearly: yearlyDatesOf(part) }) : null)))
    : [];
  const detail = mem.detail === undefined || mem.detail === null ? null : String(mem.detail);
  return { data, p, listKey, stored, defs, rows, columns, facts, filter, sort, shown, rules, flags, today, detail };
}

function withRows(m, rows) {
  return { ...m.data, [m.listKey]: workOutRows(rows, m.defs, { data: { ...m.data, [m.listKey]: rows }, today: m.today }) };
}

function headCell(column, m) {
  const sorted = m.sort && m.sort.column === column;
  const mark = sorted ? (m.sort.asc ? '▲' : '▼') : '↕';
  const state = sorted ? html` aria-sort="${m.sort.asc ? 'ascending' : 'descending'}"` : '';
  return html`<th${state}><button type="button" class="qp-sort" data-act="sort" data-col="${column}"
    title="Click to sort by ${blanks(column)}">${blanks(column)} <span aria-hidden="true">${mark}</span></button></th>`;
}

// What a cell's field is called: its column and its row, as the table shows them.
function cellName(column, index) {
  return `${blanks(column)}, row ${index + 1}`;
}

function targetBar(value, target) {
  const n = readNumber(value);
  if (n === null || !(target > 0)) return '';
  const pct = Math.min(100, Math.round((n / target) * 100));
  return html`<span class="qp-row-target" title="${n} of ${target}"><span class="qp-bar"><span style="width:${pct}%"></span></span>
    <small>${n >= target ? 'Reached' : `of ${target}`}</small></span>`;
}

function photoCell(row, column, index) {
  const v = row[column];
  const name = cellName(column, index);
  const thumb = isPicture(v)
    ? html`<button type="button" class="qp-thumb" data-act="photo-open" data-row="${row.id}" data-col="${column}" aria-label="See the photo: ${name}"><img alt="" src="${v}"></button>`
    : '';
  return html`${thumb}<button type="button" class="qp-btn qp-small" data-act="photo-add" data-row="${row.id}" data-col="${column}" aria-label="${isPicture(v) ? 'Change' : 'Add'} the photo: ${name}">${isPicture(v) ? 'Change' : 'Add photo'}</button>`;
}

function cell(row, column, m, targets, index) {
  const v = row[column];
  const { facts } = m;
  const name = cellName(column, index);
  if (facts.tick(column) && !facts.worked(column)) {
    return html`<td><input type="checkbox" data-tick data-row="${row.id}" data-col="${column}" aria-label="${name}"${trusted(isTicked(v) ? ' checked' : '')}></td>`;
  }
  const choices = facts.choices(column);
  if (choices) {
    const own = v === null || v === undefined ? '' : String(v);
    const options = own && !choices.map(String).includes(own) ? [own, ...choices.map(String)] : choices.map(String);
    return html`<td><select data-choice data-row="${row.id}" data-col="${column}" aria-label="${name}"><option value=""></option>${options.map(
      (o) => html`<option value="${o}"${trusted(o === own ? ' selected' : '')}>${o}</option>`)}</select></td>`;
  }
  if (facts.photo(column)) return html`<td class="qp-photo-cell">${photoCell(row, column, index)}</td>`;
  const worked = facts.worked(column);
  const numeric = facts.numberLike(column) || typeof v === 'number';
  const target = readNumber(targets[column]);
  // A cell shows its value in its column's form ($1,450.00, or €25.00 in a
  // row in euros) and holds the plain text for editing while it has the
  // focus. One whose text counts as no figure says so.
  const shown = cellShown(v, column, facts, undefined, rowCurrency(row, facts.currency));
  const edit = cellText(v, column, facts);
  const texts = shown === edit ? '' : html` data-edit-text="${edit}" data-shown-text="${shown}"`;
  const unread = unreadCell(v, column, facts);
  const problem = unread ? html` aria-invalid="true" data-problem="${unread}" title="${unread}"` : '';
  return html`<td class="${numeric ? 'qp-num' : ''}"><input type="text" data-cell data-row="${row.id}" data-col="${column}" aria-label="${name}"
    value="${shown}"${texts}${problem}${trusted(worked ? ` readonly title="${WORKED_TIP}"` : '')}
    class="${worked ? 'qp-worked' : unread ? 'qp-unread' : ''}">${target > 0 ? targetBar(v, target) : ''}</td>`;
}

const WORKED_TIP = 'Worked out from the other columns in this row';

// The whole row, each field in full: what a narrow cell cuts short.
function detailText(row, column, facts) {
  const v = row[column];
  if (facts.tick(column)) return isTicked(v) ? 'Yes' : 'No';
  if (facts.photo(column)) return isPicture(v) ? 'A photo' : '';
  if (v !== null && typeof v === 'object') return JSON.stringify(v);
  return cellShown(v, column, facts, undefined, rowCurrency(row, facts.currency));
}

function rowDetail(row, m, span) {
  const others = Object.keys(row).filter((k) => k !== 'id' && !k.startsWith('__') && !m.columns.includes(k));
  const fields = [...m.columns, ...others].map((c) => html`<div><dt>${blanks(c)}</dt><dd>${detailText(row, c, m.facts) || '—'}</dd></div>`);
  return html`<tr class="qp-row-detail" data-detail="${row.id}"><td colspan="${span}"><dl class="qp-detail">${fields}</dl></td></tr>`;
}

// A cell whose text is wider than the cell shows the whole text when the
// pointer rests on it.
// (A field's text is measured against the room inside its padding: a
// field's own scroll width misses a text cut by a pixel or two.)
let measure = null;
function textCut(el) {
  if (el.value === '') return false;
  if (el.scrollWidth > el.clientWidth + 1) return true;
  measure ??= document.createElement('canvas').getContext('2d');
  if (!measure) return false;
  const style = getComputedStyle(el);
  measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return measure.measureText(el.value).width > room + 1;
}

function markCutCells(container) {
  const mark = () => {
    for (const el of container.querySelectorAll('input[data-cell]')) {
      const cut = textCut(el);
      const problem = el.dataset.problem || '';
      const tip = el.readOnly ? (cut ? `${el.value}. ${WORKED_TIP}` : WORKED_TIP) : [cut ? el.value : '', problem].filter((t) => t).join('. ');
      if (tip) el.title = tip;
      else el.removeAttribute('title');
    }
  };
  if (container.isConnected) mark();
  else queueMicrotask(() => { if (container.isConnected) mark(); });
}

function rowEnd(row, m, pickedId, index) {
  const buttons = rowButtons(m);
  const picked = pickedId !== null && String(row.id) === pickedId;
  const open = m.detail === String(row.id);
  const detail = html`<button type="button" class="qp-icon-btn" data-act="detail" data-row="${row.id}" aria-expanded="${open ? 'true' : 'false'}"
    title="${open ? 'Hide the row in full' : 'Show the row in full'}" aria-label="${open ? 'Hide' : 'Show'} row ${index + 1} in full">⋯</button>`;
  return html`<td class="qp-row-end">${detail}${buttons.map(({ b, i }) => html`<button type="button" class="qp-btn qp-small" data-act="row-button"
    data-row="${row.id}" data-index="${i}">${typeof b.label === 'string' && b.label.trim() ? b.label : 'Do it'}</button>`)}${m.p.pickable
    ? html`<button type="button" class="qp-btn qp-small${picked ? ' qp-on' : ''}" data-act="pick" data-row="${row.id}"
      title="Pick this row: the parts linked to this table show what belongs to it">${picked ? 'Picked' : 'Pick'}</button>`
    : ''}<button type="button" class="qp-icon-btn" data-act="delete" data-row="${row.id}" title="Delete row" aria-label="Delete row ${index + 1}">×</button></td>`;
}

function toolbar(part, m) {
  const p = m.p;
  const id = part.id;
  const wide = Array.isArray(m.data[`__wide_${id}`]) ? m.data[`__wide_${id}`] : m.rows;
  const items = [];
  // The filter keeps its place while there are no rows to filter (hidden,
  // not gone), so that the first row added moves none of the buttons: a
  // second press where Add row was lands on Add row again.
  items.push(m.rows.length
    ? html`<input type="search" class="qp-filter" data-filter placeholder="Filter ${plural(m.rows.length, 'row')}" aria-label="Filter the rows" value="${m.filter}">`
    : html`<input type="search" class="qp-filter qp-filter-idle" placeholder="Filter rows" aria-hidden="true" tabindex="-1" disabled>`);
  if (typeof p.choose_by === 'string' && p.choose_by) {
    const chosen = m.data[`__chosen_${id}`];
    const values = [...new Set(wide.map((r) => (r ? r[p.choose_by] : null)).filter((v) => v !== null && v !== undefined && String(v).trim() !== '')
      .map((v) => String(v).trim()))].sort((a, b) => a.localeCompare(b));
    items.push(html`<select data-choose aria-label="Which ${blanks(p.choose_by)}"><option value="">Every ${blanks(p.choose_by)}</option>${values.map(
      (v) => html`<option value="${v}"${trusted(String(chosen ?? '').trim().toLowerCase() === v.toLowerCase() ? ' selected' : '')}>${v}</option>`)}</select>`);
  }
  if (p.only && typeof p.only === 'object') {
    const all = m.data[`__all_${id}`] === true;
    const hidden = all ? 0 : Math.max(0, wide.length - m.rows.length);
    items.push(html`<button type="button" class="qp-btn${all ? ' qp-on' : ''}" data-act="show-all"
      title="${rowTestWording(p.only)}. The other rows are kept.">Show all${hidden ? ` (${hidden} more)` : ''}</button>`);
  }
  items.push(html`<button type="button" class="qp-btn qp-primary" data-act="add-row">Add row</button>`);
  items.push(html`<button type="button" class="qp-btn" data-act="several"
    title="Make many rows at once: every seat, tickets 1 to 630, the same things for each night">Add several…</button>`);
  const problem = kept(id).columnProblem;
  const invalid = problem ? html` aria-invalid="true" aria-describedby="qp-column-problem-${id}"` : '';
  items.push(html`<span class="qp-inline"><input type="text" data-new-column data-commit-on="enter" placeholder="New column" aria-label="New column"
    value="${problem ? problem.typed : ''}"${invalid}>
    <button type="button" class="qp-btn" data-act="add-column">Add column</button></span>`);
  if (problem) items.push(html`<span class="qp-column-problem qp-bad" id="qp-column-problem-${id}" role="alert">${problem.text}</span>`);
  items.push(html`<button type="button" class="qp-btn" data-act="export">Export CSV</button>`);
  return html`<div class="qp-toolbar">${items}</div>`;
}

function severalPanel(m, state) {
  const offered = m.columns.filter((c) => !m.facts.worked(c));
  const select = (name, current) => html`<select data-several="${name}">${offered.map(
    (c) => html`<option value="${c}"${trusted(c === current ? ' selected' : '')}>${blanks(c)}</option>`)}</select>`;
  const first = readItems(state.first);
  const second = readItems(state.second);
  return html`<div class="qp-several">
    <label class="qp-several-words">A row for each of <input type="text" data-several="first" value="${state.first}" placeholder="1 to 180, or A to M, or a list with commas"></label>
    <label>in ${select('firstColumn', state.firstColumn)}</label>
    <label class="qp-several-words">and each of those for each of <input type="text" data-several="second" value="${state.second}" placeholder="Friday, Saturday, Sunday (leave empty for none)"></label>
    <label>in ${select('secondColumn', state.secondColumn)}</label>
    <button type="button" class="qp-btn qp-primary" data-act="several-add"${trusted(first.length ? '' : ' disabled')}>${severalButtonText(first, second)}</button>
    <button type="button" class="qp-btn" data-act="several-close">Close</button>
  </div>`;
}

function sumsSection(part, m, mem) {
  const lines = m.defs.filter((d) => isArithmetic(d) || d.op === 'date_plus_days');
  const free = m.columns.length >= 3 ? freeColumns(m.columns, m.facts) : [];
  const field = mem.sum;
  if (!lines.length && !free.length && !field) return '';
  const lineMarkup = lines.map((d) => html`<li><strong>${blanks(d.key)}</strong> = ${sumLine(d).map((piece) => ('slot' in piece
    ? html`<input type="text" class="qp-slot" data-slot="${piece.slot}" value="${piece.value}" aria-label="A number in the sum">`
    : piece.text))}${d.op === 'date_plus_days' ? '' : html` <button type="button" class="qp-link" data-act="sum-change" data-col="${d.key}">Change</button>`}</li>`);
  let fieldMarkup = '';
  if (field) {
    const typed = m.data[`__sums_${part.id}`] && typeof m.data[`__sums_${part.id}`] === 'object' && m.data[`__sums_${part.id}`][field.column];
    const columnChoice = field.choose
      ? html`<select data-sum-column>${free.map((c) => html`<option value="${c}"${trusted(c === field.column ? ' selected' : '')}>${blanks(c)}</option>`)}</select>`
      : html`<strong>${blanks(field.column)}</strong>`;
    fieldMarkup = html`<div class="qp-sum-field">${columnChoice} = <input type="text" data-sum-text placeholder="hours x rate" value="${field.text}">
      <button type="button" class="qp-btn qp-primary" data-act="sum-save">Save</button>
      <button type="button" class="qp-btn" data-act="sum-cancel">Cancel</button>
      ${typed ? html`<button type="button" class="qp-btn" data-act="sum-reset">${builtDefinition(part, field.column) ? 'As it was built' : 'Stop working it out'}</button>` : ''}
      <p class="qp-help${field.error ? ' qp-bad' : ''}">${field.error || 'Use the column names with x, /, + or - between them. A number can go in too.'}</p></div>`;
  }
  return html`<div class="qp-sums" title="How these columns are worked out in each row.">
    ${lines.length ? html`<ul>${lineMarkup}</ul>` : ''}
    ${free.length && !field ? html`<button type="button" class="qp-btn" data-act="sum-new" title="Have the table fill a column in from the others in each row">Work a column out</button>` : ''}
    ${fieldMarkup}</div>`;
}

// Long lists draw only the rows around the part of the table in view (with
// spacers for the rest), so a redraw costs the same at 50 rows as at 5,000.
const WINDOW_FROM = 200;
const BUFFER = 10;
const ROW_HEIGHT = 36;

function rowsWindow(count, mem) {
  if (count <= WINDOW_FROM) return [0, count];
  const height = mem.rowHeight || ROW_HEIGHT;
  const first = Math.max(0, Math.min(count, Math.floor((mem.scrollTop || 0) / height) - BUFFER));
  const last = Math.min(count, first + Math.ceil((mem.viewHeight || 720) / height) + 2 * BUFFER);
  return [first, last];
}

function bodyMarkup(m, first, last, pickedId, mem) {
  const targets = m.p.row_targets && typeof m.p.row_targets === 'object' ? m.p.row_targets : {};
  const span = m.columns.length + (m.rules.length ? 2 : 1);
  if (!m.rows.length) return html`<tr><td colspan="${span}">${empty('No rows yet. Press Add row, or drop a file here.')}</td></tr>`;
  if (!m.shown.length) return html`<tr><td colspan="${span}">${empty('No rows match the filter.')}</td></tr>`;
  const height = mem.rowHeight || ROW_HEIGHT;
  const spacer = (n) => (n > 0 ? html`<tr class="qp-spacer" aria-hidden="true"><td colspan="${span}" style="height:${n * height}px"></td></tr>` : '');
  const rows = [];
  for (let i = first; i < last; i += 1) {
    const row = m.shown[i];
    if (!row || typeof row !== 'object') continue;
    const flag = m.flags[i];
    rows.push(html`<tr data-row="${row.id}" class="${flag ? `qp-tone-${flag.tone}` : ''}">${m.columns.map((c) => cell(row, c, m, targets, i))}${m.rules.length
      ? html`<td class="qp-flag">${flag ? html`<span class="qp-pill qp-tone-${flag.tone}">${flag.label}</span>` : ''}</td>` : ''}${rowEnd(row, m, pickedId, i)}</tr>`);
    if (m.detail === String(row.id)) rows.push(rowDetail(row, m, span));
  }
  return html`${spacer(first)}${rows}${spacer(m.shown.length - last)}`;
}

// Fixed column widths: the browser lays the table out from these alone,
// never from the cells of every row.
// A column's fixed width: [amount, unit], or null for a text column, which
// takes what is left.
function fixedWidth(c, facts) {
  if (facts.tick(c)) return [56, 'px'];
  if (facts.photo(c)) return [150, 'px'];
  // A date as the table shows it (DD/MM/YYYY) and a figure fit whole.
  if (facts.date(c)) return [8.5, 'em'];
  if (facts.numberLike(c)) return [8, 'em'];
  return null;
}

function colgroup(m) {
  const width = (c) => {
    const fixed = fixedWidth(c, m.facts);
    return fixed ? `${fixed[0]}${fixed[1]}` : null;
  };
  return html`<colgroup>${m.columns.map((c) => (width(c) ? html`<col style="width:${width(c)}">` : html`<col>`))}${m.rules.length
    ? html`<col style="width:120px">` : ''}<col style="width:${rowEndWidth(m)}px"></colgroup>`;
}

// The row buttons that do something, with their places in the part's list.
function rowButtons(m) {
  return (Array.isArray(m.p.row_buttons) ? m.p.row_buttons : [])
    .map((b, i) => ({ b, i }))
    .filter(({ b }) => b && Array.isArray(b.actions) && b.actions.length);
}

function rowEndWidth(m) {
  return 64 + rowButtons(m).length * 80 + (m.p.pickable ? 72 : 0);
}

// The least width the table takes before it scrolls sideways: text columns
// keep room for a few words, so a narrow card scrolls instead of cutting
// every cell to a letter or two.
function tableMinWidth(m) {
  let px = rowEndWidth(m) + (m.rules.length ? 120 : 0);
  let em = 0;
  for (const c of m.columns) {
    const [amount, unit] = fixedWidth(c, m.facts) ?? [9, 'em'];
    if (unit === 'px') px += amount;
    else em += amount;
  }
  return `calc(${em}em + ${px}px)`;
}

export function renderTable(container, part, context) {
  const m = model(part, context);
  const mem = kept(part.id);
  const pickedRaw = m.data[`__picked_${part.binding_key}`] ?? m.data[`__picked_${m.listKey}`];
  const pickedId = pickedRaw === null || pickedRaw === undefined || pickedRaw === '' ? null : String(pickedRaw);
  if (workedOutDiffers(m.stored, m.rows)) {
    later(context, () => mutate(context, { ...m.data, [m.listKey]: m.rows }, 'Worked out a column'));
  }
  const flagged = m.flags.filter(Boolean).length;
  const [first, last] = rowsWindow(m.shown.length, mem);
  const sums = m.shown.length ? footerSums(m.shown, m.columns, m.facts, (n) => formatMoney(n)) : {};
  const foot = m.shown.length
    ? html`<tfoot><tr>${m.columns.map((c, i) => html`<td class="${i === 0 ? '' : 'qp-num'}">${i === 0 ? plural(m.shown.length, 'row') : sums[c] ?? ''}</td>`)}${m.rules.length
      ? html`<td>${flagged} flagged</td>` : ''}<td></td></tr></tfoot>`
    : '';
  if (!mem.several) mem.several = { open: false, first: '', second: '' };
  const hasButtons = Array.isArray(m.p.row_buttons) && m.p.row_buttons.some((b) => b && Array.isArray(b.actions) && b.actions.length);
  paint(container, html`<div class="qp-table" data-list="${m.listKey}">
    ${toolbar(part, m)}
    ${mem.several.open ? severalPanel(m, mem.several) : ''}
    ${hasButtons || mem.message ? html`<p class="qp-status" data-status role="status">${mem.message || ''}</p>` : ''}
    <div class="qp-scroll-frame"><button type="button" class="qp-side" data-side="-1" aria-label="Show the columns further left" title="Show the columns further left" hidden>‹</button>
    <div class="qp-scroll" data-scroll><table style="min-width:${tableMinWidth(m)}">${colgroup(m)}
      <thead><tr>${m.columns.map((c) => headCell(c, m))}${m.rules.length ? html`<th>Flag</th>` : ''}<th></th></tr></thead>
      <tbody data-body>${bodyMarkup(m, first, last, pickedId, mem)}</tbody>${foot}
    </table></div>
    <button type="button" class="qp-side" data-side="1" aria-label="Show the columns further right" title="Show the columns further right" hidden>›</button></div>
    ${sumsSection(part, m, mem)}
  </div>`);
  const scroll = container.querySelector('[data-scroll]');
  sideways(container, scroll, mem);
  if (m.shown.length > WINDOW_FROM) {
    const sample = container.querySelector('tbody tr[data-row]');
    if (sample && sample.offsetHeight > 0) mem.rowHeight = sample.offsetHeight;
    mem.viewHeight = scroll.clientHeight || mem.viewHeight;
    scroll.scrollTop = mem.scrollTop || 0;
    let drawn = first;
    let queued = false;
    scroll.addEventListener('scroll', () => {
      mem.scrollTop = scroll.scrollTop;
      if (queued) return;
      queued = true;
      requestAnimationFrame(() => {
        queued = false;
        const [from, to] = rowsWindow(m.shown.length, mem);
        if (Math.abs(from - drawn) < BUFFER / 2 && to !== m.shown.length) return;
        drawn = from;
        const body = container.querySelector('[data-body]');
        if (body) body.innerHTML = bodyMarkup(m, from, to, pickedId, mem).markup;
      });
    });
  }
  wire(container, part, context, m, mem);
  restoreFocus(container, mem);
  markCutCells(container);
}

// Columns past the table's right edge are there to scroll to, and say so:
// a button at each edge that has more columns beyond it shows them (a
// scroll bar that only shows under the pointer hid that there were any),
// and the table stays scrolled where it was when it is drawn again.
function sideways(container, scroll, mem) {
  const buttons = [...container.querySelectorAll('[data-side]')];
  if (!scroll || !buttons.length) return;
  const mark = () => {
    const beyond = scroll.scrollWidth - scroll.clientWidth - scroll.scrollLeft;
    for (const b of buttons) b.hidden = Number(b.dataset.side) > 0 ? beyond <= 1 : scroll.scrollLeft <= 1;
  };
  scroll.scrollLeft = mem.scrollLeft || 0;
  scroll.addEventListener('scroll', () => {
    mem.scrollLeft = scroll.scrollLeft;
    mark();
  }, { passive: true });
  for (const b of buttons) {
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      scroll.scrollLeft += Number(b.dataset.side) * Math.max(80, Math.round(scroll.clientWidth * 0.8));
      mark();
    });
  }
  mark();
  // Drawn before it is in the page, or while its card changes width.
  requestAnimationFrame(mark);
  if (typeof ResizeObserver === 'function') new ResizeObserver(mark).observe(scroll);
}

// Where the focus goes after a draw: a cell (row and column), or another
// control of the table named by a selector (a row's delete button, the
// "Add several" panel's first field).
function restoreFocus(container, mem) {
  const f = mem.focus;
  if (!f || Date.now() - f.at > FOCUS_MS) return;
  const give = (late) => {
    const el = f.selector ? container.querySelector(f.selector) : cellAt(container, f.row, f.col);
    if (!el || !el.isConnected) return;
    // The editor gave this very field back, with its caret after what was
    // being typed in it: selecting its text now would have the next key
    // replace that text.
    if (late && el === document.activeElement) return;
    el.focus();
    if (el.matches('[data-cell]') && typeof el.select === 'function') el.select();
  };
  // A table drawn into a card that is not on the page yet (the editor
  // draws the whole canvas, then puts it in) gives the focus once it is,
  // after the editor has given back the focus it remembered.
  if (container.isConnected) give(false);
  else queueMicrotask(() => give(true));
}

function findRow(m, rowId) {
  return m.rows.find((r) => r && String(r.id) === rowId) || null;
}

// The stored list with one row changed, worked out again.
function changeRow(m, rowId, change) {
  return withRows(m, m.stored.map((r) => (r && String(r.id) === rowId ? change(r) : r)));
}

function openPhoto(m, say, rowId, col) {
  const r = findRow(m, rowId);
  if (!r || !isPicture(r[col])) return;
  const box = document.createElement('div');
  box.className = 'qp-overlay';
  box.innerHTML = html`<div class="qp-overlay-box"><img alt="" src="${r[col]}"><p>
    <button type="button" class="qp-btn" data-act="close">Close</button>
    <button type="button" class="qp-btn" data-act="remove">Remove the photo</button></p></div>`.markup;
  box.addEventListener('click', (ev) => {
    const act = ev.target && ev.target.dataset ? ev.target.dataset.act : null;
    if (act === 'remove') say(changeRow(m, rowId, (x) => ({ ...x, [col]: '' })), 'Removed a photo');
    if (act === 'close' || act === 'remove' || ev.target === box) box.remove();
  });
  document.body.appendChild(box);
}

// One listener per event on the part's own root element (rows drawn later
// are covered too). The card element itself outlives this drawing, so
// nothing is attached to it.
function wire(container, part, context, m, mem) {
  const id = part.id;
  const root = container.firstElementChild;
  const say = (next, reason) => mutate(context, next, reason);
  const clicks = {
    sort(el) {
      const column = el.dataset.col;
      const asc = m.sort && m.sort.column === column ? !m.sort.asc : true;
      say({ ...m.data, [`__sort_${id}`]: column, [`__sort_asc_${id}`]: asc }, `Sorted by ${column}`);
    },
    'show-all': () => say(withKey(m.data, `__all_${id}`, m.data[`__all_${id}`] !== true), 'Changed which rows show'),
    'add-row': () => {
      const row = newRow(m.columns, m.facts, idsOf(m.stored));
      const firstEditable = m.columns.find((c) => !m.facts.worked(c) && !m.facts.tick(c) && !m.facts.photo(c) && !m.facts.choices(c));
      if (firstEditable) mem.focus = { row: String(row.id), col: firstEditable, at: Date.now() };
      mem.scrollTop = 0;
      say(withRows(m, [row, ...m.stored]), 'Added row');
    },
    'add-column': () => {
      const field = container.querySelector('[data-new-column]');
      const typed = field ? field.value : '';
      const name = columnName(typed);
      if (!name) return;
      // A figure, a date or a price is what goes into a cell, not a column's
      // name: typing meant for a cell that landed here makes no column.
      const problem = columnNameProblem(typed);
      mem.columnProblem = problem ? { typed, text: problem } : null;
      if (problem) {
        mem.focus = { selector: '[data-new-column]', at: Date.now() };
        say(m.data, 'Left the columns as they were');
        return;
      }
      // An empty table keeps the column without making a row for it.
      if (!m.stored.length) {
        const added = addedColumns(m.data, id);
        if (!added.includes(name)) say({ ...m.data, [`__columns_${id}`]: [...added, name] }, `Added column ${name}`);
        return;
      }
      say(withRows(m, addColumn(m.stored, name, m.facts)), `Added column ${name}`);
    },
    export: () => {
      const file = csvExport({ tool: context.appTitle || context.appId, table: part.title }, m.columns, m.rows, m.facts);
      download(file.name, file.type, file.text);
    },
    'photo-add': (el) => {
      const { row, col } = el.dataset;
      chooseFile('image/*', async (file) => {
        try {
          const url = await scaledJpeg(file, 640, 0.82);
          mem.message = '';
          say(changeRow(m, row, (r) => ({ ...r, [col]: url })), 'Added a photo');
        } catch (err) {
          // A file that is no picture is said where the photo was to go.
          const why = err && err.message ? err.message : 'That file is not a picture Quorvel can use.';
          mem.message = `${file && file.name ? file.name : 'The file'} was not added: ${why}`;
          showStatus(container, mem.message);
        }
      });
    },
    'photo-open': (el) => openPhoto(m, say, el.dataset.row, el.dataset.col),
    pick: (el) => say({ ...m.data, [`__picked_${part.binding_key}`]: el.dataset.row }, 'Picked a row'),
    delete: (el) => {
      // The focus goes to the row that takes the deleted one's place (the
      // one before it at the end of the list), else to Add row.
      const at = m.shown.findIndex((r) => r && String(r.id) === el.dataset.row);
      const next = m.shown[at + 1] ?? m.shown[at - 1];
      const selector = next ? `[data-act="delete"][data-row="${CSS.escape(String(next.id))}"]` : '[data-act="add-row"]';
      mem.focus = { selector, at: Date.now() };
      say(withRows(m, m.stored.filter((r) => !(r && String(r.id) === el.dataset.row))), 'Deleted row');
    },
    detail: (el) => {
      mem.detail = m.detail === el.dataset.row ? null : el.dataset.row;
      say(m.data, mem.detail ? 'Showed a row in full' : 'Hid a row');
    },
    'row-button': (el) => pressRowButton(container, part, context, m, mem, el),
    ...severalClicks(container, context, m, mem),
    ...sumClicks(container, part, context, m, mem),
  };
  root.addEventListener('click', (e) => {
    const el = e.target instanceof Element ? e.target.closest('[data-act]') : null;
    if (el && root.contains(el) && clicks[el.dataset.act] && !el.disabled) clicks[el.dataset.act](el, e);
  });
  root.addEventListener('change', (e) => {
    const el = e.target;
    if (!(el instanceof Element)) return;
    const column = el.dataset.col;
    if (el.matches('[data-cell]') && !el.readOnly) {
      const typed = el.value;
      if (mem.focus) mem.focus.at = Date.now();
      say(changeRow(m, el.dataset.row, (r) => editedRow(r, column, typed, m.facts)), `Edited ${column}`);
    } else if (el.matches('[data-tick]')) {
      say(changeRow(m, el.dataset.row, (r) => ({ ...r, [column]: el.checked })), `Ticked ${column}`);
    } else if (el.matches('[data-choice]')) {
      say(changeRow(m, el.dataset.row, (r) => ({ ...r, [column]: el.value })), `Chose ${column}`);
    } else if (el.matches('[data-choose]')) {
      say(withKey(m.data, `__chosen_${id}`, el.value), 'Chose which rows show');
    } else if (el.matches('select[data-several]')) {
      mem.several[el.dataset.several] = el.value;
    } else if (el.matches('[data-slot]')) {
      changeSlot(part, context, m, el);
    } else if (el.matches('[data-sum-column]') && mem.sum) {
      mem.sum.column = el.value;
    }
  });
  root.addEventListener('input', (e) => {
    const el = e.target;
    if (!(el instanceof Element)) return;
    if (el.matches('[data-filter]')) say(withKey(m.data, `__filter_${id}`, el.value), 'Filtered grid');
    else if (el.matches('[data-cell]')) mem.editing = { row: el.dataset.row, col: el.dataset.col };
    else if (el.matches('input[data-several]')) {
      mem.several[el.dataset.several] = el.value;
      refreshSeveral(container, mem.several);
    } else if (el.matches('[data-sum-text]') && mem.sum) mem.sum.text = el.value;
  });
  root.addEventListener('keydown', (e) => {
    const el = e.target;
    if (!(el instanceof Element)) return;
    if (el.matches('[data-new-column]') && e.key === 'Enter') clicks['add-column']();
    else if (el.closest('.qp-several') && (e.key === 'Enter' || e.key === 'Escape') && !el.matches('button')) {
      // In "Add several": Enter adds the rows, Escape closes the panel.
      e.preventDefault();
      e.stopPropagation();
      clicks[e.key === 'Enter' ? 'several-add' : 'several-close']();
    } else if (el.matches('[data-sum-text]') && e.key === 'Enter') {
      e.preventDefault();
      clicks['sum-save']();
    } else if (el.matches('[data-cell]') && e.key === 'Tab') {
      const cells = [...container.querySelectorAll('[data-cell]:not([readonly])')];
      const next = cells[cells.indexOf(el) + (e.shiftKey ? -1 : 1)];
      // Out of a row's last cell the next stop is that row's own buttons
      // ("Show in full", Delete), as the page orders them; back out of a
      // row's first cell, the buttons of the row before.
      const otherRow = next && next.dataset.row !== el.dataset.row;
      if (otherRow && !e.shiftKey) {
        mem.focus = { selector: `[data-act="detail"][data-row="${CSS.escape(String(el.dataset.row))}"]`, at: Date.now() };
      } else if (otherRow) {
        mem.focus = { selector: `[data-act="delete"][data-row="${CSS.escape(String(next.dataset.row))}"]`, at: Date.now() };
      } else if (next) {
        mem.focus = { row: next.dataset.row, col: next.dataset.col, at: Date.now() };
      }
    } else if (el.matches('[data-cell], [data-tick]')) {
      cellKey(container, mem, el, e);
    }
  });
  root.addEventListener('focusin', (e) => {
    const el = e.target;
    if (!(el instanceof Element) || !el.matches('[data-cell], [data-tick]')) return;
    mem.focus = { row: el.dataset.row, col: el.dataset.col, at: Date.now() };
    if (!mem.editing || mem.editing.row !== el.dataset.row || mem.editing.col !== el.dataset.col) mem.editing = null;
    if (el.matches('[data-cell]') && !el.readOnly && !mem.editing) {
      if (typeof el.dataset.editText === 'string' && el.value === el.dataset.shownText) el.value = el.dataset.editText;
      mem.editingFrom = { row: el.dataset.row, col: el.dataset.col, value: el.value };
      el.select();
    }
  });
  root.addEventListener('focusout', (e) => {
    const el = e.target;
    if (!(el instanceof Element) || !el.matches('[data-cell]')) return;
    // Left unchanged, the cell shows its value in its column's form again.
    if (typeof el.dataset.shownText === 'string' && el.value === el.dataset.editText) el.value = el.dataset.shownText;
  });
  root.addEventListener('pointerdown', (e) => {
    const el = e.target instanceof Element ? e.target.closest('[data-cell]') : null;
    if (!el) return;
    mem.focus = { row: el.dataset.row, col: el.dataset.col, at: Date.now() };
    // A second press into the cell being shown places the caret: editing.
    if (el === document.activeElement && !el.readOnly) mem.editing = { row: el.dataset.row, col: el.dataset.col };
  });
  root.addEventListener('dragover', (e) => {
    if (e.dataTransfer && [...(e.dataTransfer.types || [])].includes('Files')) e.preventDefault();
  });
  root.addEventListener('drop', (e) => {
    const files = e.dataTransfer ? [...e.dataTransfer.files] : [];
    if (!files.length || typeof context.onDropFilesIntoApp !== 'function') return;
    e.preventDefault();
    context.onDropFilesIntoApp(files);
  });
}

// Moving through the cells from the keyboard, as in a spreadsheet: Enter
// goes down (Shift+Enter up), the arrow keys go to the next cell while the
// cell is only shown (its text selected) and move the caret once the person
// types in it, presses F2 or presses into it again; Escape puts back what
// the cell held and stops the typing, the cell keeping the focus with its
// text selected (the focus never drops to the page). Leaving a cell stores
// what was typed (its change event),
// and the cell moved to is recorded first, so the redraw that the change
// makes gives it the focus.
const MOVES = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };

function cellAt(container, row, col) {
  return [...container.querySelectorAll('[data-cell], [data-tick]')].find((c) => c.dataset.row === row && c.dataset.col === col) || null;
}

function neighbour(container, el, [down, across]) {
  const rows = [...container.querySelectorAll('tbody tr[data-row]')];
  const at = rows.indexOf(el.closest('tr'));
  const controls = (tr) => [...tr.querySelectorAll('[data-cell], [data-tick]')];
  if (at < 0) return null;
  if (across) {
    const line = controls(rows[at]);
    return line[line.indexOf(el) + across] || null;
  }
  const target = rows[at + down];
  if (!target) return null;
  return controls(target).find((c) => c.dataset.col === el.dataset.col) || null;
}

function moveTo(container, mem, target) {
  const { row, col } = target.dataset;
  mem.focus = { row, col, at: Date.now() };
  mem.editing = null;
  // Leaving the cell stores what was typed (its change event); a change
  // redraws the table, and the redraw gives the cell recorded above the
  // focus. Without a change the cell is simply focused.
  const active = document.activeElement;
  if (active && active !== target) active.blur();
  if (!target.isConnected) return;
  target.focus();
  if (target.matches('[data-cell]') && typeof target.select === 'function') target.select();
}

function cellKey(container, mem, el, e) {
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  const editing = Boolean(mem.editing && mem.editing.row === el.dataset.row && mem.editing.col === el.dataset.col);
  if (e.key === 'F2' && el.matches('[data-cell]') && !el.readOnly) {
    e.preventDefault();
    mem.editing = { row: el.dataset.row, col: el.dataset.col };
    const end = el.value.length;
    el.setSelectionRange(end, end);
    return;
  }
  if (e.key === 'Escape') {
    e.preventDefault();
    const from = mem.editingFrom;
    if (from && from.row === el.dataset.row && from.col === el.dataset.col && el.matches('[data-cell]') && !el.readOnly) el.value = from.value;
    mem.editing = null;
    if (el.matches('[data-cell]') && typeof el.select === 'function') el.select();
    return;
  }
  let move = null;
  if (e.key === 'Enter' && el.matches('[data-cell]')) move = [e.shiftKey ? -1 : 1, 0];
  else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') move = MOVES[e.key];
  else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !editing && !e.shiftKey) move = MOVES[e.key];
  if (!move) return;
  e.preventDefault();
  const target = neighbour(container, el, move);
  if (target) moveTo(container, mem, target);
  else if (e.key === 'Enter') {
    // The last row: what was typed is stored and the cell stays.
    mem.focus = { row: el.dataset.row, col: el.dataset.col, at: Date.now() };
    mem.editing = null;
    el.blur();
    if (el.isConnected) el.focus();
  }
}

// The table's status line says `text`; the line is made when the table
// has none yet.
function showStatus(container, text) {
  let status = container.querySelector('[data-status]');
  if (!status) {
    status = document.createElement('p');
    status.className = 'qp-status';
    status.dataset.status = '';
    status.setAttribute('role', 'status');
    const scroll = container.querySelector('[data-scroll]');
    if (scroll) scroll.before(status);
    else container.appendChild(status);
  }
  status.textContent = text;
}

async function pressRowButton(container, part, context, m, mem, el) {
  const button = (m.p.row_buttons || [])[Number(el.dataset.index)];
  if (!button) return;
  el.disabled = true;
  const status = container.querySelector('[data-status]');
  const sayLine = (text) => {
    if (status) status.textContent = text;
  };
  const before = { ...m.data, [`__picked_${part.binding_key}`]: el.dataset.row };
  try {
    const answer = await runActions(button.actions, before, context.parts || [], sayLine);
    const label = typeof button.label === 'string' && button.label.trim() ? button.label : 'a button';
    if (answer && answer.question) {
      mem.message = typeof answer.question === 'string' ? answer.question : answer.question.text || '';
      sayLine(mem.message);
      el.disabled = false;
      return;
    }
    mem.message = answer && typeof answer.message === 'string' ? answer.message : '';
    const next = answer && answer.data ? answer.data : before;
    if (JSON.stringify(next) !== JSON.stringify(m.data)) mutate(context, next, `Pressed ${label}`);
    else {
      sayLine(mem.message);
      el.disabled = false;
    }
  } catch (err) {
    mem.message = String(err && err.message ? err.message : err);
    sayLine(mem.message);
    el.disabled = false;
  }
}

function refreshSeveral(container, state) {
  const btn = container.querySelector('[data-act="several-add"]');
  if (!btn) return;
  const first = readItems(state.first);
  btn.textContent = severalButtonText(first, readItems(state.second));
  btn.disabled = first.length === 0;
}

const SEVERAL_BUTTON = '[data-act="several"]';

function severalClicks(container, context, m, mem) {
  const state = mem.several;
  const defaults = () => {
    const offered = m.columns.filter((c) => !m.facts.worked(c));
    [state.firstColumn, state.secondColumn] = severalDefaults(offered, m.facts);
  };
  return {
    several: () => {
      state.open = !state.open;
      if (state.open) defaults();
      // Opened, the panel has the focus in its first field; closed, the
      // button that opens it has it again.
      mem.focus = { selector: state.open ? 'input[data-several="first"]' : SEVERAL_BUTTON, at: Date.now() };
      mutate(context, m.data, state.open ? 'Opened Add several' : 'Closed Add several');
    },
    'several-close': () => {
      state.open = false;
      mem.focus = { selector: SEVERAL_BUTTON, at: Date.now() };
      mutate(context, m.data, 'Closed Add several');
    },
    'several-add': () => {
      const first = readItems(state.first);
      if (!first.length) return;
      const second = readItems(state.second);
      if (!state.firstColumn) defaults();
      const rows = makeSeveralRows(first, second, state.firstColumn, state.secondColumn, m.columns, m.facts, idsOf(m.stored));
      const { count } = severalCount(first, second);
      state.open = false;
      mem.focus = { selector: SEVERAL_BUTTON, at: Date.now() };
      state.first = '';
      state.second = '';
      mutate(context, withRows(m, [...m.stored, ...rows]), `Added ${count} row${count === 1 ? '' : 's'}`);
    },
  };
}

function sumKeys(part, m) {
  const sumsKey = `__sums_${part.id}`;
  const figuresKey = `__figures_${part.id}`;
  const typed = m.data[sumsKey] && typeof m.data[sumsKey] === 'object' ? m.data[sumsKey] : {};
  const figures = m.data[figuresKey] && typeof m.data[figuresKey] === 'object' ? m.data[figuresKey] : {};
  return { sumsKey, figuresKey, typed, figures };
}

function changeSlot(part, context, m, el) {
  const { figuresKey, figures } = sumKeys(part, m);
  const n = readNumber(el.value.replace(/\s+/g, ''));
  const next = { ...figures };
  if (n === null) delete next[el.dataset.slot];
  else next[el.dataset.slot] = n;
  mutate(context, { ...m.data, [figuresKey]: next }, 'Changed a number in a sum');
}

function sumClicks(container, part, context, m, mem) {
  const { sumsKey, figuresKey, typed, figures } = sumKeys(part, m);
  return {
    'sum-change': (el) => {
      const def = m.defs.find((d) => d.key === el.dataset.col);
      mem.sum = { column: el.dataset.col, text: def ? typedForm(def) : '', error: '', choose: false };
      mutate(context, m.data, 'Opened a sum');
    },
    'sum-new': () => {
      mem.sum = { column: columnToWorkOut(m.columns, m.facts), text: '', error: '', choose: true };
      mutate(context, m.data, 'Opened a sum');
    },
    'sum-save': () => {
      const field = mem.sum;
      if (!field) return;
      const answer = readTypedSum(field.text, field.column, m.columns);
      if (answer.error) {
        field.error = answer.error;
        const help = container.querySelector('.qp-sum-field .qp-help');
        if (help) {
          help.textContent = answer.error;
          help.classList.add('qp-bad');
        }
        return;
      }
      const nextFigures = Object.fromEntries(Object.entries(figures).filter(([slot]) => !slot.startsWith(`${field.column}.`)));
      mem.sum = null;
      mutate(context, { ...m.data, [sumsKey]: { ...typed, [field.column]: answer.def }, [figuresKey]: nextFigures },
        'Changed how a column is worked out');
    },
    'sum-cancel': () => {
      mem.sum = null;
      mutate(context, m.data, 'Left a sum as it was');
    },
    'sum-reset': () => {
      const column = mem.sum && mem.sum.column;
      mem.sum = null;
      const next = { ...typed };
      delete next[column];
      mutate(context, { ...m.data, [sumsKey]: next }, 'Put a sum back as it was built');
    },
  };
}
