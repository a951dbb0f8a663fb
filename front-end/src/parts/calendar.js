// The month calendar (`data.calendar`, `data.calendar_month`): the rows on
// the days of a month, weeks from Monday, moving month by month, picking a
// row, and a calendar file of the dated rows. The working out is
// src/logic/calendar.js; the month shown is kept for the page's life.

import { ICS_TOOLTIP, calendarFile, monthStart, monthView, pickOnCalendar, shiftMonth } from '../logic/calendar.js';
import { empty, html, kept, on, paint, trusted, written } from './dom.js';
import { download } from './photos.js';
import { listKeyOf } from './readers.js';
import { objectRows } from '../logic/rows.js';

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

export function renderCalendar(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const list = listKeyOf(part, data) || part.binding_key;
  const rows = objectRows(data, list);
  const mem = kept(part.id);
  const v = monthView(part, rows, data, parts, list, mem.month || null);
  if (v.empty) return paint(container, empty(v.empty));
  paint(container, html`<div class="qp-month">
    <p class="qp-inline"><button type="button" class="qp-btn qp-small" data-month="-1" aria-label="The month before">◀</button>
      <strong>${v.title}</strong>
      <button type="button" class="qp-btn qp-small" data-month="1" aria-label="The month after">▶</button>
      <button type="button" class="qp-btn qp-small" data-month="0">This month</button>
      <span class="qp-muted">${v.count}</span>
      <button type="button" class="qp-btn qp-small" data-act="ics" title="${ICS_TOOLTIP}"${trusted(v.canSave ? '' : ' disabled')}>Save a calendar file</button></p>
    <div class="qp-calendar qp-month-grid">${WEEKDAYS.map((d) => html`<span class="qp-muted qp-weekday">${d}</span>`)}
    ${v.weeks.flat().map((day) => html`<div class="qp-day${day.today ? ' qp-on' : ''}${day.inMonth ? '' : ' qp-other-month'}">
      <span class="qp-muted">${day.date.getDate()}${day.today ? html` <strong>Today</strong>` : ''}</span>
      ${day.rows.map((r) => html`<button type="button" class="qp-chip${r.picked ? ' qp-picked' : ''}" data-pick="${r.id}">${r.label}</button>`)}
      ${day.more ? html`<span class="qp-muted">${day.more}</span>` : ''}</div>`)}</div></div>`);
  on(container, '[data-month]', 'click', (e, el) => {
    const by = Number(el.dataset.month);
    mem.month = by === 0 ? null : shiftMonth(monthStart(mem.month || new Date()), by);
    renderCalendar(container, part, context);
  });
  on(container, '[data-pick]', 'click', (e, el) => {
    const row = rows.find((r) => String(r.id) === el.dataset.pick);
    if (row) written(context, pickOnCalendar(data, list, row.id));
  });
  on(container, '[data-act="ics"]', 'click', () => {
    const file = calendarFile(part, rows, parts, list);
    download(file.name, file.type, file.text);
  });
  return undefined;
}
