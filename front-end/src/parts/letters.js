// Letters and labels (`data.letter`): the wording with its gaps filled in
// for the picked row, copying, printing (one, all, labels or several to a
// page, through a hidden page), starting an email, and changing the
// wording. The filling and the layouts are src/logic/letters.js.

import {
  changeWording, copiedMessage, fillLetter, gapButtons, letterEmail, letterWording, printAllLabel, printLayout,
  printPicture, printRows, unknownGaps,
} from '../logic/letters.js';
import { html, kept, on, paint, trusted, written } from './dom.js';
import { printPages } from './print.js';
import { listKeyOf, pickedRow, tableFor } from './readers.js';
import { effects } from './services.js';
import { objectRows } from '../logic/rows.js';

const LETTER_PAGE = '@page { size: A4; margin: 22mm; } body { margin: 0; } .qp-print-letter { font: 12pt/1.45 Georgia, serif; white-space: pre-wrap; break-after: page; }';
const LABEL_PAGE = '@page { size: A4; margin: 15mm 7mm; } body { margin: 0; font: 10.5pt/1.3 Georgia, serif; }'
  + ' .qp-print-labels { display: grid; grid-template-columns: repeat(3, 1fr); grid-auto-rows: 38.1mm; }'
  + ' .qp-print-label { white-space: pre-wrap; overflow: hidden; padding: 2mm 3mm; }';

function gridPage(layout) {
  return `@page { size: A4; margin: ${layout.marginMm}mm; } body { margin: 0; font: ${layout.fontPt}pt/1.35 Georgia, serif; }`
    + ` .qp-print-sheet { display: grid; grid-template-columns: repeat(${layout.across}, 1fr); grid-auto-rows: ${layout.pieceHeightMm}mm; break-after: page; }`
    + ' .qp-print-piece { display: flex; gap: 3mm; overflow: hidden; padding: 3mm; border: 1px dashed #999; white-space: pre-wrap; }'
    + ` .qp-print-piece img { width: ${layout.picture.widthMm}mm; height: ${layout.picture.heightMm}mm; object-fit: cover; flex: none; }`;
}

// The printed pages for the rows, in the part's layout.
export function printMarkup(part, data, rows, opts) {
  const wording = letterWording(part, data);
  const layout = printLayout(part);
  const texts = rows.map((r) => ({ row: r, text: fillLetter(wording, r, opts) }));
  if (layout.mode === 'labels') {
    return { css: LABEL_PAGE, markup: html`<div class="qp-print-labels">${texts.map((t) => html`<div class="qp-print-label">${t.text}</div>`)}</div>` };
  }
  if (layout.mode === 'grid') {
    const per = layout.across * layout.down;
    const sheets = [];
    for (let i = 0; i < texts.length; i += per) sheets.push(texts.slice(i, i + per));
    return {
      css: gridPage(layout),
      markup: html`${sheets.map((sheet) => html`<div class="qp-print-sheet">${sheet.map((t) => {
        const picture = printPicture(part, t.row);
        return html`<div class="qp-print-piece">${picture ? html`<img alt="" src="${picture}">` : ''}<div>${t.text}</div></div>`;
      })}</div>`)}`,
    };
  }
  return { css: LETTER_PAGE, markup: html`${texts.map((t) => html`<div class="qp-print-letter">${t.text}</div>`)}` };
}

export function renderLetter(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const list = listKeyOf(part, data) || part.binding_key;
  const rows = objectRows(data, list);
  const props = part.props && typeof part.props === 'object' ? part.props : {};
  const mem = kept(part.id);
  const row = pickedRow(data, list);
  const wording = mem.editing && typeof mem.draft === 'string' ? mem.draft : letterWording(part, data);
  const opts = { parts, list };
  const unknown = unknownGaps(wording, parts, list, rows);
  const email = row && props.to ? letterEmail(part, data, row, opts) : null;
  const table = tableFor(list, parts);
  const tableName = table && typeof table.title === 'string' && table.title.trim() ? table.title.trim() : 'the table';
  const gaps = gapButtons(parts, list, rows);
  paint(container, html`<div class="qp-letter-part">
    <p class="qp-inline">
      <button type="button" class="qp-btn" data-act="copy"${trusted(row ? '' : ' disabled')}>Copy</button>
      <button type="button" class="qp-btn" data-act="print"${trusted(row ? '' : ' disabled')}>Print</button>
      ${props.to ? html`<button type="button" class="qp-btn" data-act="email"${trusted(email && email.link ? '' : ' disabled')}>Start an email</button>` : ''}
      <button type="button" class="qp-btn" data-act="print-all"${trusted(printRows(part, rows).length ? '' : ' disabled')}>${printAllLabel(part, rows)}</button>
      <button type="button" class="qp-btn" data-act="wording">${mem.editing ? 'Done' : 'Change the wording'}</button></p>
    <p class="qp-status" data-line role="status">${mem.message || ''}</p>
    ${mem.editing ? html`<textarea class="qp-notes" data-wording data-commit-on="blur" rows="8" aria-label="The wording of the letter">${wording}</textarea>
      <p class="qp-help">A column's name in curly brackets is a gap, filled from the picked row. Press one to put it in:
      ${gaps.map((g) => html`<button type="button" class="qp-pill" data-gap="${g}">${g}</button>`)}</p>`
    : row ? html`<pre class="qp-letter">${fillLetter(wording, row, opts)}</pre>`
      : html`<p class="qp-muted">Pick a row in ${tableName} to see its letter.</p><pre class="qp-letter qp-muted">${wording}</pre>`}
    ${unknown.line ? html`<p class="qp-warn">${unknown.line}</p>` : ''}</div>`);
  mem.message = '';
  const say = (text) => {
    container.querySelector('[data-line]').textContent = text;
  };
  on(container, '[data-act="copy"]', 'click', async () => {
    const ok = await effects.copy(fillLetter(wording, row, opts));
    say(copiedMessage(ok, row, opts));
  });
  on(container, '[data-act="print"]', 'click', () => {
    const page = printMarkup({ ...part, props: { ...props, per_page: undefined, labels: false } }, data, [row], opts);
    printPages(page.markup, page.css, part.title);
  });
  on(container, '[data-act="print-all"]', 'click', () => {
    const page = printMarkup(part, data, printRows(part, rows), opts);
    printPages(page.markup, page.css, part.title);
  });
  on(container, '[data-act="email"]', 'click', async () => {
    if (!email || !email.link) return;
    let opened = false;
    try {
      opened = (await effects.open(email.link)) !== false;
    } catch {
      opened = false;
    }
    say(opened ? email.message : 'That could not be opened.');
  });
  const store = () => {
    const field = container.querySelector('[data-wording]');
    const text = field ? field.value : wording;
    mem.editing = false;
    mem.draft = null;
    const result = changeWording(part, data, text);
    if (result.data) written(context, result);
    else renderLetter(container, part, context);
  };
  on(container, '[data-act="wording"]', 'click', () => {
    if (mem.editing) store();
    else {
      mem.editing = true;
      mem.draft = letterWording(part, data);
      renderLetter(container, part, context);
      container.querySelector('[data-wording]')?.focus();
    }
  });
  const field = container.querySelector('[data-wording]');
  if (field) {
    field.addEventListener('input', () => { mem.draft = field.value; });
    // Leaving the field stores it, unless the press that left it is on a gap
    // button or Done (those handle it themselves).
    field.addEventListener('blur', (e) => {
      const to = e.relatedTarget;
      if (to && container.contains(to) && (to.dataset.gap !== undefined || to.dataset.act === 'wording')) return;
      store();
    });
    on(container, '[data-gap]', 'mousedown', (e) => e.preventDefault());
    on(container, '[data-gap]', 'click', (e, el) => {
      const start = field.selectionStart ?? field.value.length;
      const end = field.selectionEnd ?? start;
      field.value = `${field.value.slice(0, start)}${el.dataset.gap}${field.value.slice(end)}`;
      mem.draft = field.value;
      field.focus();
      field.setSelectionRange(start + el.dataset.gap.length, start + el.dataset.gap.length);
    });
  }
}
