// What the editor's modules share: the everyday kinds, the names of the
// categories, the gallery's search, and the command key in texts shown on
// Apple systems. (Nothing here reaches the part renderer, so node tests
// load it as it is.)

export const EVERYDAY_KINDS = new Set([
  'text.banner', 'text.heading', 'layout.card', 'text.callout', 'layout.divider', 'data.grid', 'data.checklist',
  'data.kanban', 'data.timeline', 'data.calendar', 'data.pivot', 'viz.metric', 'viz.progress', 'viz.bar', 'viz.line',
  'viz.donut', 'viz.gauge', 'input.text', 'input.number', 'input.select', 'input.segmented', 'input.toggle',
  'input.date', 'input.slider', 'input.markdown', 'input.rating', 'input.tags', 'input.date_range', 'media.dropzone',
  'media.gallery', 'media.audio', 'mobile.camera', 'action.button', 'action.timer', 'action.export', 'data.letter',
  'data.plan', 'data.settle', 'data.steps', 'data.wheel', 'data.booking_chart', 'action.workings', 'media.picture_work',
]);

export const CATEGORY_NAMES = [
  ['Metrics & Charts', 'Figures and charts'],
  ['Data Views', 'Tables and lists'],
  ['Form Inputs', 'Things to fill in'],
  ['Actions & Logic', 'Calculators and actions'],
  ['Layout & Containers', 'Headings and layout'],
  ['Files & Media', 'Files and photos'],
  ['Phone & Field Sensors', 'Phone'],
];

export const SHOWN_CATEGORY = Object.fromEntries(CATEGORY_NAMES);

// The everyday kinds of a tab ('all' or a category) matching the text.
export function galleryKinds(kinds, tab, text) {
  const wanted = String(text ?? '').trim().toLowerCase();
  return kinds.filter((k) => EVERYDAY_KINDS.has(k.type) && (tab === 'all' || k.category === tab)).filter((k) => {
    if (!wanted) return true;
    const words = Array.isArray(k.keywords) ? k.keywords.join(' ') : String(k.keywords ?? '');
    return [k.label, k.type, k.category, SHOWN_CATEGORY[k.category], k.description, words].join(' ').toLowerCase().includes(wanted);
  });
}

export function isApplePlatform() {
  return document.documentElement.dataset.platform === 'macos';
}
// Whether a key pressed there is the text field's own (typing, its own
// undo), not a key of the page.
export function inTextField(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !['checkbox', 'radio', 'button', 'submit', 'file', 'range'].includes(target.type);
  return false;
}
// "Ctrl+" in a text shown, as the command key on Apple systems.
export function keysText(text) {
  return isApplePlatform() ? text.replaceAll('Ctrl+', '⌘') : text;
}

