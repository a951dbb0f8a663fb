// The registry of part kinds: each kind of the catalogue with its drawing,
// found by name; extension kinds made on first use; a search over labels,
// names, categories and search words.

import { KIND_RECORDS, SKETCH_KIND } from './catalogue.js';
import { ACTION_KINDS } from './actions.js';
import { renderBooking } from './booking.js';
import { renderCalendar } from './calendar.js';
import { CHART_KINDS } from './charts.js';
import { renderTimer } from './clocks.js';
import { extensionRecord, renderExtension } from './extension.js';
import { INPUT_KINDS } from './inputs.js';
import { LAYOUT_KINDS } from './layout.js';
import { renderLetter } from './letters.js';
import { LIST_KINDS } from './lists.js';
import { renderMap } from './map.js';
import { MEDIA_KINDS } from './media.js';
import { PEOPLE_KINDS } from './people.js';
import { renderPlan } from './plan.js';
import { renderPress } from './press.js';
import { renderTable } from './table.js';
import { renderWorkings } from './workings.js';

const drawings = new Map(Object.entries({
  ...LAYOUT_KINDS, ...LIST_KINDS, ...CHART_KINDS, ...INPUT_KINDS, ...MEDIA_KINDS, ...ACTION_KINDS, ...PEOPLE_KINDS,
  'data.grid': renderTable,
  'action.press': renderPress,
  'action.timer': renderTimer,
  'action.workings': renderWorkings,
  'data.calendar': renderCalendar,
  'data.calendar_month': renderCalendar,
  'data.booking_chart': renderBooking,
  'data.letter': renderLetter,
  'data.plan': renderPlan,
  'data.map': renderMap,
}));

function withDrawing(record) {
  const render = (container, part, context) => {
    const draw = drawings.get(record.type) || drawings.get('layout.card');
    return draw(container, part, context);
  };
  return Object.freeze({ ...record, render });
}

// The built-in kinds in catalogue order, then the sketched box.
export const KINDS = Object.freeze([...KIND_RECORDS.map(withDrawing), withDrawing(SKETCH_KIND)]);
const BY_TYPE = new Map(KINDS.map((k) => [k.type, k]));
const extensions = new Map();

export function isBuiltIn(type) {
  return BY_TYPE.has(type);
}

// A built-in kind by name; an "ext." name that is not built in gives its
// extension kind; any other name gives the notes card.
export function findKind(type) {
  const name = typeof type === 'string' ? type : '';
  if (BY_TYPE.has(name)) return BY_TYPE.get(name);
  if (name.startsWith('ext.')) {
    if (!extensions.has(name)) extensions.set(name, extensionRecord(name, (c, p, ctx) => (drawings.get(name) || renderExtension)(c, p, ctx)));
    return extensions.get(name);
  }
  return BY_TYPE.get('layout.card');
}

// The kinds of a category (all when none) whose label, name, category and
// search words contain the search text.
export function listKinds(category = null, search = '') {
  const needle = String(search ?? '').trim().toLowerCase();
  return KINDS.filter((k) => (!category || k.category === category)
    && (!needle || [k.label, k.type, k.category, ...k.keywords].join(' ').toLowerCase().includes(needle)));
}

// Lets a later module draw a kind its own way (the map, extension frames,
// clocks); the catalogue record stays as it is.
export function setKindDrawing(type, render) {
  if (typeof render === 'function') drawings.set(type, render);
}
