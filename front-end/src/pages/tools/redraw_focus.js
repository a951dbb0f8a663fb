// Keeping the focus across a redraw of a tool's parts: the field that had
// it has it again afterwards, with its caret and with what was typed in it
// and not yet kept. The editor and a tool's own page both draw parts anew
// on every change and on data that comes in from elsewhere.

const FIELD_SELECTOR = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

const TEXT_FIELD_TYPES_NOT = ['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'range', 'color'];
const isTextField = (el) => el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && !TEXT_FIELD_TYPES_NOT.includes(el.type));
// Text typed in a field and not yet kept (kept text is drawn as the value).
const typedText = (el) => (isTextField(el) && el.value !== el.defaultValue ? el.value : null);

// What names a field apart from its place: its type and data attributes
// (but not those ending "-text", which hold what it shows; a table cell's
// row and column are among them), or, for a field without any, its label
// and name. Labels are left out where data attributes name the field, as a
// cell's label counts its row ("vendor, row 2") and changes when a row
// comes in above it. A part that adds a line above a field (a checklist's
// new item above its add field, another writer's row above a cell) moves
// the field down the list of fields, so the focus goes back to the field
// with the same name first and only to the same place when no field is
// named alike.
function fieldName(field) {
  const data = [...field.attributes].filter((a) => a.name.startsWith('data-') && !a.name.endsWith('-text'));
  const marks = (data.length ? data : [...field.attributes].filter((a) => a.name === 'aria-label' || a.name === 'name'))
    .map((a) => `${a.name}=${a.value}`).sort();
  return `${field.tagName}|${field.type || ''}|${marks.join('|')}`;
}

// Where a field is, to find the field drawn anew in its place: its part and
// its name there; null for a field outside the parts.
export function fieldKey(field) {
  const card = field.closest('[data-part-id]');
  return card ? { part: card.dataset.partId, name: fieldName(field) } : null;
}

// The field's name when it singles the field out in its card, else ''.
function uniqueName(card, field) {
  const name = fieldName(field);
  return [...card.querySelectorAll(FIELD_SELECTOR)].filter((f) => fieldName(f) === name).length === 1 ? name : '';
}

// The focused field of a part before a redraw. Text typed in it and not
// yet kept goes to the field drawn anew: taking the field away would
// otherwise have it report that text as finished (a change event), in the
// middle of the typing. After a part's own change (Enter in a checklist's
// add field, a cell's edit kept) the part has taken what was typed, and the
// field drawn anew shows it as the part keeps it: nothing is carried then.
export function rememberFocus(root, { carryTyped: carry = true } = {}) {
  const active = document.activeElement;
  if (!active || !root.contains(active)) return null;
  const card = active.closest('[data-part-id]');
  if (!card) return null;
  const fields = [...card.querySelectorAll(FIELD_SELECTOR)];
  const index = fields.indexOf(active);
  if (index < 0) return null;
  let selection = null;
  try {
    if (typeof active.selectionStart === 'number') selection = [active.selectionStart, active.selectionEnd];
  } catch {
    selection = null;
  }
  const typed = carry ? typedText(active) : null;
  let release = () => {};
  if (typed !== null) {
    const hold = (event) => {
      if (event.target === active) event.stopPropagation();
    };
    root.addEventListener('change', hold, true);
    release = () => root.removeEventListener('change', hold, true);
  }
  return {
    partId: card.dataset.partId, index, tag: active.tagName, type: active.type || '', className: active.className,
    name: fieldName(active), key: uniqueName(card, active), selection, typed, field: active, release,
  };
}

// Whether a redraw now keeps what is being typed (see rememberFocus).
export function focusCarries(root) {
  const active = document.activeElement;
  const card = active && root.contains(active) ? active.closest('[data-part-id]') : null;
  if (!card || active.isContentEditable) return !card;
  return typedText(active) === null || uniqueName(card, active) !== '';
}

function fieldFor(fields, focus) {
  // A field being typed in is found only by a name of its own, so that its
  // text never lands in another row's cell.
  if (focus.typed !== null && focus.typed !== undefined) {
    return focus.key ? fields.find((f) => fieldName(f) === focus.key) ?? null : null;
  }
  const named = fields.map((f, i) => ({ f, i })).filter(({ f }) => fieldName(f) === focus.name);
  if (named.length) {
    return named.reduce((best, c) => (Math.abs(c.i - focus.index) < Math.abs(best.i - focus.index) ? c : best)).f;
  }
  const field = fields[focus.index];
  if (!field || field.tagName !== focus.tag || (field.type || '') !== focus.type || field.className !== focus.className) return null;
  // A field that carries a name of its own is another field.
  return [...field.attributes].some((a) => a.name.startsWith('data-')) ? null : field;
}

// A field drawn anew in place of the one that had the focus is, to the
// person typing, that same field (a table's filter draws its part again at
// each key): it answers the field it took over from, else null.
const takenOver = new WeakMap();
export const fieldTakenOver = (field) => takenOver.get(field) ?? null;

export function restoreFocus(root, focus) {
  if (!focus) return;
  focus.release?.();
  const pending = focus.typed !== null && focus.typed !== undefined;
  // What was typed is kept as typed when its field is not drawn again.
  const keepTyped = () => {
    if (pending) focus.field.dispatchEvent(new Event('change', { bubbles: true }));
  };
  // A part that gave a field the focus while it was drawn (a table moving
  // to the cell below, or back to the cell it had) has said where the focus
  // goes; what was typed goes with it when that is the same field.
  const now = document.activeElement;
  if (now && now !== document.body && root.contains(now)) {
    if (now !== focus.field && fieldName(now) === focus.name) takenOver.set(now, focus.field);
    if (pending && focus.key && fieldName(now) === focus.key) {
      if (now.value !== focus.typed) carryTyped(now, focus.typed);
    } else {
      keepTyped();
    }
    return;
  }
  const card = [...root.querySelectorAll('[data-part-id]')].find((c) => c.dataset.partId === focus.partId);
  const field = card ? fieldFor([...card.querySelectorAll(FIELD_SELECTOR)], focus) : null;
  if (!field) {
    keepTyped();
    return;
  }
  if (field !== focus.field) takenOver.set(field, focus.field);
  field.focus();
  if (pending && field.value !== focus.typed) carryTyped(field, focus.typed);
  if (focus.selection) {
    try {
      field.setSelectionRange(focus.selection[0], focus.selection[1]);
    } catch {
      // not a text field
    }
  }
}

// Puts typed text into a field as typing does, so that leaving the field
// keeps it as it would have been kept.
function carryTyped(field, text) {
  field.select();
  let typed = false;
  try {
    typed = document.execCommand('insertText', false, text) && field.value === text;
  } catch {
    typed = false;
  }
  if (typed) return;
  field.value = text;
  let kept = false;
  field.addEventListener('change', () => { kept = true; }, { once: true });
  field.addEventListener('blur', () => {
    if (!kept && field.isConnected && field.value !== field.defaultValue) field.dispatchEvent(new Event('change', { bubbles: true }));
  }, { once: true });
}
