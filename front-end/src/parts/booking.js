// The booking chart (`data.booking_chart`): what is booked down the side and
// days (or the time blocks of one day) across, bars for bookings, red clash
// cells, a booking added by pressing an empty cell, moving the chart, and a
// calendar file of the bookings. The working out is src/logic/booking.js.

import { addBooking, bookingChart, bookingFile, hhmm, moveChart, pickBooking, setHours } from '../logic/booking.js';
import { ICS_TOOLTIP } from '../logic/calendar.js';
import { plural } from '../core/values.js';
import { empty, html, mutate, on, paint, withKey, written } from './dom.js';
import { download } from './photos.js';
import { listKeyOf, parseLocalDate } from './readers.js';
import { objectRows } from '../logic/rows.js';

function cell(c, i, first) {
  if (c.kind === 'free') {
    return html`<td class="qp-free"><button type="button" class="qp-cell-btn" data-add="${i}" aria-label="Book ${c.unit}${c.minute !== undefined ? '' : ` on ${c.day}`}"></button></td>`;
  }
  if (c.kind === 'clash') return html`<td class="qp-clash" title="${c.title}">Clash</td>`;
  // A bar carries its words in its first cell only.
  return html`<td class="qp-booked${c.picked ? ' qp-on' : ''}${first ? ' qp-bar-start' : ''}" title="${c.title || c.label}">
    <button type="button" class="qp-cell-btn" data-pick="${c.id}">${first ? c.label : ''}</button></td>`;
}

export function renderBooking(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const list = listKeyOf(part, data) || part.binding_key;
  const rows = objectRows(data, list);
  const chart = bookingChart(part, rows, data, parts, list);
  if (chart.empty) return paint(container, empty(chart.empty));
  const blocks = chart.mode === 'blocks';
  const free = [];
  const body = chart.grid.map((line) => html`<tr><th scope="row">${line.unit}</th>${line.cells.map((c, k) => {
    if (c.kind === 'free') free.push(c);
    const before = line.cells[k - 1];
    return cell(c, free.length - 1, c.kind === 'booked' && !(before && before.kind === 'booked' && String(before.id) === String(c.id)));
  })}</tr>`);
  const head = html`<tr><th></th>${chart.columns.map((c) => (blocks
    ? html`<th class="${c.hour ? 'qp-hour' : ''}">${c.hour ? c.head : ''}</th>`
    : html`<th><span class="qp-muted">${c.head[0]}</span><br>${c.head[1]}</th>`))}</tr>`;
  paint(container, html`<div class="qp-booking-part">
    <p class="qp-inline">
      <button type="button" class="qp-btn qp-small" data-move="-1">${blocks ? '◀ A day back' : '◀ 7 days back'}</button>
      <button type="button" class="qp-btn qp-small" data-move="today">Today</button>
      <button type="button" class="qp-btn qp-small" data-move="1">${blocks ? 'A day on ▶' : '7 days on ▶'}</button>
      ${blocks ? html`<input type="date" data-day value="${chart.day}" aria-label="The day shown">
        <label class="qp-inline">From <input type="time" data-hours="start" value="${chart.columns[0].head}"></label>
        <label class="qp-inline">to <input type="time" data-hours="end" value="${endOfDay(chart)}"></label>` : ''}
      <button type="button" class="qp-btn qp-small" data-act="ics" title="${ICS_TOOLTIP}">Save a calendar file</button></p>
    <div class="qp-scroll"><table class="qp-booking${blocks ? ' qp-blocks' : ''}"><thead>${head}</thead><tbody>${body}</tbody></table></div>
    ${blocks && chart.outside ? html`<p class="qp-muted">${plural(chart.outside, 'booking')} of this day ${chart.outside === 1 ? 'falls' : 'fall'} outside the hours shown.</p>` : ''}
    ${chart.clashes.map((line) => html`<p class="qp-bad">${line}</p>`)}</div>`);
  on(container, '[data-add]', 'click', (e, el) => {
    const c = free[Number(el.dataset.add)];
    if (c) written(context, addBooking(part, data, list, { unit: c.unit, day: c.day, minute: c.minute ?? null }, parts));
  });
  on(container, '[data-pick]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.pick);
    if (row) written(context, pickBooking(data, list, row.id));
  });
  on(container, '[data-move]', 'click', (e, el) => written(context, moveChart(part, data, el.dataset.move === 'today' ? 'today' : Number(el.dataset.move))));
  on(container, '[data-day]', 'change', (e, el) => {
    if (parseLocalDate(el.value)) mutate(context, withKey(data, `__shown_from_${part.id}`, el.value), 'Moved the chart');
  });
  on(container, '[data-hours]', 'change', () => {
    const value = (which) => container.querySelector(`[data-hours="${which}"]`).value;
    written(context, setHours(part, data, value('start'), value('end')));
  });
  on(container, '[data-act="ics"]', 'click', () => {
    const file = bookingFile(part, rows, data, parts, list);
    download(file.name, file.type, file.text);
  });
  return undefined;
}

// The end of the shown hours as HH:MM (the last block's end).
function endOfDay(chart) {
  const last = chart.columns[chart.columns.length - 1];
  return hhmm(last.minute + chart.block);
}
