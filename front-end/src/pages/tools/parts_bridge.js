// The one place where the Tools page and the editor reach part rendering
// (src/parts/) and the looks, icons and dialogs (src/looks/). Everything the
// editor needs of them goes through the names exported here, which are the
// names and forms of those modules' own entry points:
//
//   from src/parts/index.js
//     drawPart(cardBody, part, {appId, data, parts, onMutateState(data, reason),
//              onDropFilesIntoApp(files), onTriggerConnectorPipe(part)}) -> {kind} | {waiting}
//     findKind(type), KINDS             the kind records (type, label, category, keywords,
//                                       description, defaultColSpan, defaultRowSpan,
//                                       defaultBindingKey, defaultProps)
//     resetPeriodicColumns(data, parts) -> {data, changed}
//     rowFlag(row, rules, {data}) -> {tone, label} | null;  rowTestWording(test)
//     READY_MADE_SETS; VIEW_KEY
//   from src/looks/index.js
//     LOOKS, firstLook(), applyLook(surface, theme),
//     renderLookTab(container, {blueprint, libraryThemes, setTheme(theme, withUndo), banner(text)}),
//     drawToolIcon({icon, title, accent, size}) -> SVG text, toolIconRgba64({icon, title, accent}),
//     openAppDialog({client, appId, onChange}), openShareDialog({client, appId, title, onChange})
//
// STAND-IN: until those modules are in this tree, this file holds a minimal
// stand-in of each (a part is drawn as a titled box; the table lists its
// rows with "Add row"; the drop area takes files), so the editor and its
// browser scenarios run. At merge the stand-in goes and this file becomes
// the two re-exports:
//   export { drawPart, findKind, KINDS, resetPeriodicColumns, rowFlag, rowTestWording,
//     READY_MADE_SETS, VIEW_KEY } from '../../parts/index.js';
//   export { LOOKS, firstLook, applyLook, renderLookTab, drawToolIcon, toolIconRgba64,
//     openAppDialog, openShareDialog } from '../../looks/index.js';
// (and styles/index.css takes in parts/parts.css and looks/looks.css).

import { h } from '../../core/dom.js';
import { escapeAttr, escapeHtml } from '../../core/escape.js';
import { uniqueId, idsOf } from '../../core/ids.js';

// [type, label, category, columns, rows, key, description]
const KIND_ROWS = [
  ['text.banner', 'Banner', 'Layout & Containers', 12, 1, 'subtitle', 'The tool\'s name and a line about it, across the top of the page.'],
  ['layout.card', 'Section notes', 'Layout & Containers', 6, 2, 'notes_summary', 'A box of written notes for one part of the page.'],
  ['text.heading', 'Heading', 'Layout & Containers', 12, 1, 'section_subtitle', 'A title for a part of the page.'],
  ['text.callout', 'Notice', 'Layout & Containers', 6, 1, 'callout_message', 'A short message that stands out, such as a reminder or a warning.'],
  ['layout.divider', 'Divider', 'Layout & Containers', 12, 1, 'divider_label', 'A line between two parts of the page.'],
  ['data.grid', 'Table', 'Data Views', 12, 3, 'expenses', 'Rows and columns you can add to, edit, sort and filter.'],
  ['data.kanban', 'Board', 'Data Views', 12, 3, 'expenses', 'A board: the rows as cards in columns, one for each stage.'],
  ['data.checklist', 'Checklist', 'Data Views', 6, 2, 'activities', 'Things to tick off.'],
  ['data.timeline', 'Timeline', 'Data Views', 6, 3, 'activities', 'Events in date order.'],
  ['data.calendar', 'Calendar', 'Data Views', 6, 4, 'expenses', 'Dated rows shown on a week.'],
  ['data.map', 'Map', 'Data Views', 8, 3, 'activities', 'A real map with a pin for each row that has a place.'],
  ['data.pivot', 'Totals by group', 'Data Views', 6, 2, 'expenses', 'Rows added up by category, supplier or another column.'],
  ['data.itinerary_day', 'Day-by-day card', 'Data Views', 6, 2, 'activities', 'One card per day with what happens on it.'],
  ['viz.metric', 'Big number', 'Metrics & Charts', 3, 1, 'total_spent', 'One figure, such as a total, a count or an average.'],
  ['viz.progress', 'Progress bar', 'Metrics & Charts', 4, 1, 'budget_total', 'How far along something is, as a bar.'],
  ['viz.bar', 'Bar chart', 'Metrics & Charts', 6, 2, 'expenses', 'Bars comparing amounts across categories.'],
  ['viz.line', 'Line chart', 'Metrics & Charts', 6, 2, 'expenses', 'A line showing how an amount changes over time.'],
  ['viz.gauge', 'Gauge', 'Metrics & Charts', 4, 2, 'expenses', 'A dial showing a figure against its limit.'],
  ['viz.donut', 'Donut chart', 'Metrics & Charts', 6, 2, 'expenses', 'A ring showing each category\'s share of the total.'],
  ['viz.waterfall', 'Waterfall chart', 'Metrics & Charts', 6, 2, 'expenses', 'How a starting figure builds up or runs down, step by step.'],
  ['input.text', 'Text box', 'Form Inputs', 4, 1, 'custom_note', 'A box to type words into.'],
  ['input.number', 'Number box', 'Form Inputs', 4, 1, 'budget_total', 'A box to type a number into.'],
  ['input.select', 'Drop-down list', 'Form Inputs', 4, 1, 'selected_category', 'Pick one from a list.'],
  ['input.segmented', 'Choice buttons', 'Form Inputs', 4, 1, 'tax_mode', 'Pick one of a few buttons.'],
  ['input.toggle', 'Switch', 'Form Inputs', 3, 1, 'show_tax', 'Turn something on or off.'],
  ['input.date', 'Date', 'Form Inputs', 4, 1, 'target_date', 'Pick a date.'],
  ['input.slider', 'Slider', 'Form Inputs', 6, 1, 'budget_total', 'Drag to set a figure, such as a budget.'],
  ['input.markdown', 'Notes', 'Form Inputs', 6, 2, 'scratchpad_md', 'A larger box for written notes.'],
  ['input.rating', 'Star rating', 'Form Inputs', 4, 1, 'priority_rating', 'Give a score out of five.'],
  ['input.tags', 'Tags', 'Form Inputs', 6, 1, 'selected_tags', 'Short labels you add and remove.'],
  ['input.date_range', 'Date range', 'Form Inputs', 6, 1, 'date_window', 'Pick a start date and an end date.'],
  ['media.dropzone', 'File drop area', 'Files & Media', 6, 1, 'expenses', 'Drop invoices, spreadsheets or photos here to add them to the tool.'],
  ['media.gallery', 'Photo gallery', 'Files & Media', 6, 2, 'expenses', 'Photos in a grid.'],
  ['media.audio', 'Recordings', 'Files & Media', 12, 2, 'voice_transcript', 'Recordings kept in the tool.'],
  ['media.picture_work', 'Picture to work on', 'Files & Media', 12, 5, 'picture_work', 'A picture to work on: a plan, a photo or a diagram.'],
  ['mobile.camera', 'Camera', 'Phone & Field Sensors', 4, 1, 'expenses', 'Take a photo on your phone and add it.'],
  ['action.button', 'Run task button', 'Actions & Logic', 4, 1, 'last_action_run', 'A button that starts a task you describe.'],
  ['action.timer', 'Stopwatch', 'Actions & Logic', 6, 1, 'timer_seconds', 'A stopwatch or a countdown clock.'],
  ['action.export', 'Export and print', 'Actions & Logic', 4, 1, 'expenses', 'Save the rows as a file, or print the page.'],
  ['action.workings', 'Working out', 'Actions & Logic', 12, 3, 'workings', 'A few figures typed in and answers worked out from them there and then.'],
  ['data.letter', 'Letter', 'Data Views', 6, 3, 'expenses', 'A letter written once with gaps, filled in for the picked row.'],
  ['data.plan', 'Plan to scale', 'Data Views', 12, 4, 'expenses', 'A plan drawn to scale.'],
  ['data.settle', 'Who owes whom', 'Data Views', 6, 3, 'expenses', 'Works out who owes whom from a list of what each person paid.'],
  ['data.steps', 'Steps, one at a time', 'Data Views', 6, 3, 'expenses', 'Goes through a list one step at a time.'],
  ['data.wheel', 'Wheel to spin', 'Data Views', 6, 4, 'expenses', 'The rows of a list as slices of a wheel that spins and stops on one.'],
  ['data.booking_chart', 'Booking chart', 'Data Views', 12, 4, 'expenses', 'What can be booked down the side and days across the top.'],
];

const KIND_LIST = KIND_ROWS.map(([type, label, category, w, rows, key, description]) => ({
  type, label, category, keywords: [], description, defaultColSpan: w, defaultRowSpan: rows, defaultBindingKey: key, defaultProps: {},
}));
const SKETCH_KIND = {
  type: 'sketch.box', label: 'Sketched box', category: 'Layout & Containers', keywords: [], description: '',
  defaultColSpan: 6, defaultRowSpan: 1, defaultBindingKey: '', defaultProps: {},
};
const BY_TYPE = new Map([...KIND_LIST, SKETCH_KIND].map((k) => [k.type, k]));

export const KINDS = [...KIND_LIST, SKETCH_KIND];

export function findKind(type) {
  if (BY_TYPE.has(type)) return BY_TYPE.get(type);
  if (typeof type === 'string' && type.startsWith('ext.')) {
    return { ...BY_TYPE.get('layout.card'), type, label: type.slice(4).replace(/_/g, ' '), category: 'Layout & Containers' };
  }
  return BY_TYPE.get('layout.card');
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function columnsOf(part, rows) {
  const declared = isObject(part.props) && Array.isArray(part.props.columns) ? part.props.columns : null;
  if (declared && declared.length) return declared.map(String);
  const seen = [];
  for (const row of rows) for (const key of Object.keys(row || {})) if (key !== 'id' && !seen.includes(key)) seen.push(key);
  return seen.slice(0, 6);
}

function standInTable(container, part, ctx) {
  const rows = Array.isArray(ctx.state?.[part.binding_key]) ? ctx.state[part.binding_key] : [];
  const columns = columnsOf(part, rows);
  const add = () => {
    const list = Array.isArray(ctx.state?.[part.binding_key]) ? ctx.state[part.binding_key] : [];
    const row = { id: uniqueId('row-', idsOf(list), 5) };
    for (const column of columns) row[column] = '';
    ctx.onMutateState({ ...ctx.state, [part.binding_key]: [...list, row] }, 'Added row');
  };
  const table = h('table', { class: 'standin-table' },
    h('thead', {}, h('tr', {}, columns.map((c) => h('th', { text: c.replace(/_/g, ' ') })))),
    h('tbody', {}, rows.map((row) => h('tr', { dataset: { rowId: String(row?.id ?? '') } },
      columns.map((c) => h('td', { text: row?.[c] === undefined || row?.[c] === null ? '' : String(row[c]) }))))));
  container.replaceChildren(
    rows.length ? table : h('p', { class: 'muted', text: 'No rows yet. Press Add row, or drop a file here.' }),
    h('div', { class: 'standin-foot' },
      h('button', { class: 'btn small', text: 'Add row', on: { click: add } }),
      h('span', { class: 'muted', text: `${rows.length} ${rows.length === 1 ? 'row' : 'rows'}` })));
}

function standInDropzone(container, part, ctx) {
  const input = h('input', { type: 'file', multiple: true, hidden: true });
  input.addEventListener('change', () => {
    const files = [...(input.files || [])];
    input.value = '';
    if (files.length) ctx.onDropFilesIntoApp(files);
  });
  const zone = h('div', { class: 'standin-drop', attrs: { tabindex: '0' } },
    h('strong', { text: 'Drop files here' }),
    h('span', { class: 'muted', text: String(part.props?.hint ?? 'Excel, Word, PDF, CSV, ZIP and image files') }),
    h('button', { class: 'btn small', text: 'Choose files…', on: { click: () => input.click() } }), input);
  zone.addEventListener('dragover', (event) => event.preventDefault());
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    const files = [...(event.dataTransfer?.files || [])];
    if (files.length) ctx.onDropFilesIntoApp(files);
  });
  container.replaceChildren(zone);
}

export function drawPart(container, part, options) {
  const ctx = { ...options, state: options.data };
  if (part.widget_type === 'data.grid') standInTable(container, part, ctx);
  else if (part.widget_type === 'media.dropzone') standInDropzone(container, part, ctx);
  else {
    const kind = findKind(part.widget_type);
    const value = ctx.state?.[part.binding_key];
    const shown = Array.isArray(value) ? `${value.length} ${value.length === 1 ? 'row' : 'rows'}` : (value ?? '');
    container.replaceChildren(h('div', { class: 'standin-part' },
      h('span', { class: 'standin-kind', text: kind.label }),
      h('span', { class: 'standin-value', text: typeof shown === 'object' ? '' : String(shown) })));
  }
  return { kind: findKind(part.widget_type) };
}

export function resetPeriodicColumns(data) {
  return { data, changed: false };
}

export function rowFlag() {
  return null;
}

export function rowTestWording() {
  return '';
}

// Keys holding a part's view state: each window keeps its own when data is
// merged, and they never travel in a saved copy of a tool.
export const VIEW_KEY = /^__(picked|filter|sort|sort_asc|chosen|all|shown|wide|checked|again|resume)_/;

export const READY_MADE_SETS = [];

export const LOOKS = [{
  id: 'clean-daylight',
  name: 'Clean daylight',
  canvas_bg: '#F8FAFC',
  card_bg: '#FFFFFF',
  text_color: '#0F172A',
  muted_color: '#64748B',
  accent_color: '#2563EB',
  border_color: '#E2E8F0',
  font_family: 'Inter, system-ui, sans-serif',
  border_radius: '10px',
  style: { card_style: 'outlined', density: 'regular' },
}];

export function firstLook() {
  return structuredClone(LOOKS[0]);
}

export function applyLook(element, theme) {
  const t = isObject(theme) ? theme : LOOKS[0];
  const vars = {
    '--tool-bg': t.canvas_bg, '--tool-card': t.card_bg, '--tool-ink': t.text_color, '--tool-muted': t.muted_color,
    '--tool-accent': t.accent_color, '--tool-border': t.border_color, '--tool-font': t.font_family, '--tool-radius': t.border_radius,
  };
  for (const [name, value] of Object.entries(vars)) if (typeof value === 'string') element.style.setProperty(name, value);
}

export function renderLookTab(container, ctx) {
  const current = ctx.blueprint?.theme?.id;
  container.replaceChildren(h('div', { class: 'look-tab' },
    h('p', { text: 'Choose how this tool looks.' }),
    [...LOOKS, ...(ctx.libraryThemes || [])].map((look) => h('button', {
      class: `btn look-choice${look.id === current ? ' active' : ''}`,
      text: String(look.name ?? look.id ?? ''),
      on: { click: () => ctx.setTheme(structuredClone(look), true) },
    }))));
}

export function drawToolIcon({ icon, title, accent, size }) {
  const colour = /^#[0-9a-fA-F]{6}$/.test(icon?.color || '') ? icon.color : (/^#[0-9a-fA-F]{6}$/.test(accent || '') ? accent : '#E06D2B');
  const letter = ([...String(title ?? '').trim()][0] || 'T').toUpperCase();
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="${Number(size) || 36}" height="${Number(size) || 36}" aria-hidden="true">`
    + `<rect x="1" y="1" width="98" height="98" rx="26" fill="${escapeAttr(colour)}"/>`
    + `<text x="50" y="52" text-anchor="middle" dominant-baseline="central" font-family="Poppins, 'Segoe UI', system-ui, sans-serif" font-weight="600" font-size="50" fill="#FFFFFF">${escapeHtml(letter)}</text></svg>`;
}

export async function toolIconRgba64() {
  return '';
}

function standInDialog(title, text) {
  const close = () => backdrop.remove();
  const backdrop = h('div', { class: 'backdrop', on: { pointerdown: (e) => { if (e.target === backdrop) close(); } } },
    h('div', { class: 'dialog', attrs: { role: 'dialog', 'aria-label': title } },
      h('h2', { text: title }), h('p', { text }), h('button', { class: 'btn', text: 'Close', on: { click: close } })));
  document.body.append(backdrop);
}

export function openAppDialog() {
  standInDialog('Make it an app', 'Making a tool an app is not in this build yet.');
}

export function openShareDialog() {
  standInDialog('Share on this network', 'Sharing is not in this build yet.');
}
