// Extension parts (kinds beginning "ext." that the page does not draw
// itself): their kind record, and their card until the part's own page is
// shown in a frame.

import { empty, html, paint } from './dom.js';
import { rowsOf } from './readers.js';

export function extensionLabel(type) {
  return String(type).slice(4).replace(/[._]/g, ' ').trim();
}

export function extensionRecord(type, render) {
  return Object.freeze({
    type,
    label: extensionLabel(type),
    category: 'Metrics & Charts',
    keywords: Object.freeze([]),
    defaultColSpan: 6,
    defaultRowSpan: 2,
    defaultBindingKey: 'expenses',
    defaultProps: Object.freeze({}),
    dataSockets: Object.freeze(['rows']),
    description: '',
    extension: true,
    render,
  });
}

export function renderExtension(container, part, context) {
  const rows = rowsOf(part, context.state || {});
  paint(container, html`<div class="qp-extension" data-extension="${part.widget_type}"><strong>${extensionLabel(part.widget_type)}</strong>
    ${empty(`This part comes from the parts library and works over ${rows.length} row${rows.length === 1 ? '' : 's'}.`)}</div>`);
}
