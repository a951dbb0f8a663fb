// What is being typed into a table's cell is kept for the tab (session
// storage) until the cell's change is made, so that a reload or a page that
// closes before the cell was left loses none of it: the tool opened again
// puts the typing back into its cell and keeps it. The tool's description,
// typed into the box under the page, is kept the same way until the tool
// holds it.
//
// A tab or window that closes keeps no session storage, so the change of
// any field typed into (a cell, a part's box, the description box) is also
// made, as finishing with the field would make it, when the page is hidden
// or closed (visibilitychange, pagehide) and, in the desktop window, before
// the window closes (the window waits for the page's saves then).

import { fieldKey } from './redraw_focus.js';

const KEY = 'quorvel.typing';
const REQUEST_KEY = 'quorvel.request';

function store() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function cellOf(target) {
  if (!(target instanceof Element) || !target.matches('input[data-cell]') || target.readOnly) return null;
  const card = target.closest('[data-part-id]');
  return card ? { part: card.dataset.partId, row: target.dataset.row, col: target.dataset.col } : null;
}

export function readDraft(key = KEY) {
  try {
    const kept = JSON.parse(store()?.getItem(key) ?? 'null');
    return kept && typeof kept === 'object' ? kept : null;
  } catch {
    return null;
  }
}

function writeDraft(key, draft) {
  try {
    store()?.setItem(key, JSON.stringify(draft));
  } catch {
    // A full or closed store keeps nothing; the field still works.
  }
}

function clearDraft(key = KEY) {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing kept.
  }
}

// Keeps the typing of the editor's cells (`root`) for the tool `appId`.
export function keepTyping(root, appId) {
  root.addEventListener('input', (event) => {
    const cell = cellOf(event.target);
    if (cell) writeDraft(KEY, { appId, ...cell, value: event.target.value });
  }, true);
  root.addEventListener('change', (event) => {
    if (cellOf(event.target)) clearDraft();
  }, true);
}

// The fields typed into whose change is not made yet: a table's cell, a
// part's text box or writing box, a checklist's add box, the tool's
// description box, a part's name or note in the inspector. Each makes its
// change as it does when the person finishes with it: most when they are
// left (a change event); a field marked data-commit-on="enter" (an add box,
// which adds what it holds on Enter) by Enter; one marked
// data-commit-on="blur" (a wording that is kept when the field is left, not
// on each change) by leaving it. A password box never counts.
const typedFields = new Set();
const NOT_TYPED_INTO = ['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'range', 'color', 'hidden', 'image', 'password'];
function isTypedInto(target) {
  if (!(target instanceof Element) || target.readOnly || target.disabled) return false;
  if (target.tagName === 'TEXTAREA') return true;
  return target.tagName === 'INPUT' && !NOT_TYPED_INTO.includes(target.type);
}
const commitOf = (field) => field.dataset.commitOn ?? 'change';

function commitField(field, how) {
  if (how === 'enter') field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));
  else if (how === 'blur') field.dispatchEvent(new FocusEvent('blur'));
  else field.dispatchEvent(new Event('change', { bubbles: true }));
}

// The field now in the document that stands for one a redraw took away:
// in the same part, named alike (fieldKey).
function fieldNow(doc, key) {
  if (!key) return null;
  return [...doc.querySelectorAll('[data-part-id]')].filter((card) => card.dataset.partId === key.part)
    .flatMap((card) => [...card.querySelectorAll('input, textarea')])
    .find((field) => fieldKey(field)?.name === key.name) ?? null;
}

// Makes the change of every field typed into whose change is not made yet,
// as finishing with it would: the part takes the typed text in and saves
// it. Each change may draw the parts anew, so what each field holds is
// taken first, and a field drawn anew meanwhile gets it back before its
// change is made. True when there was one.
export function commitTyping(doc = document) {
  const active = doc.activeElement;
  const pending = [...typedFields].filter((field) => field.isConnected)
    .sort((a, b) => Number(b === active) - Number(a === active))
    .map((field) => ({ field, value: field.value, how: commitOf(field), key: fieldKey(field) }));
  typedFields.clear();
  for (const { field, value, how, key } of pending) {
    const now = field.isConnected ? field : fieldNow(doc, key);
    if (!now || now.readOnly || now.disabled) continue;
    if (now.value !== value) now.value = value;
    commitField(now, how);
  }
  return pending.length > 0;
}

// What is typed in a field of `root` is saved as the page is hidden or
// closed, and before the desktop window closes, once `settled()` (the
// page's saves answered) resolves. Answers the function that stops it.
export function saveTypingOnLeave(root, settled, win = window) {
  const doc = win.document;
  const onInput = (event) => {
    if (isTypedInto(event.target)) typedFields.add(event.target);
  };
  // Finished with as it is finished with: the change is made.
  const onChange = (event) => {
    if (commitOf(event.target) === 'change') typedFields.delete(event.target);
  };
  const onKey = (event) => {
    if (event.key === 'Enter' && commitOf(event.target) === 'enter') typedFields.delete(event.target);
  };
  const onLeft = (event) => {
    if (event.target instanceof Element && commitOf(event.target) === 'blur') typedFields.delete(event.target);
  };
  const onHidden = () => {
    if (doc.visibilityState === 'hidden') commitTyping(doc);
  };
  const onPageHide = () => commitTyping(doc);
  root.addEventListener('input', onInput, true);
  root.addEventListener('change', onChange, true);
  root.addEventListener('keydown', onKey, true);
  root.addEventListener('focusout', onLeft, true);
  doc.addEventListener('visibilitychange', onHidden);
  win.addEventListener('pagehide', onPageHide);
  const ipc = win.__QUORVEL_IPC__;
  const unclosing = typeof ipc?.whenClosing === 'function'
    ? ipc.whenClosing(async () => {
      commitTyping(doc);
      await settled();
    })
    : null;
  return () => {
    root.removeEventListener('input', onInput, true);
    root.removeEventListener('change', onChange, true);
    root.removeEventListener('keydown', onKey, true);
    root.removeEventListener('focusout', onLeft, true);
    doc.removeEventListener('visibilitychange', onHidden);
    win.removeEventListener('pagehide', onPageHide);
    if (typeof unclosing === 'function') unclosing();
  };
}

// Puts typing kept for this tool back into its cell, as typed there: the
// cell's change stores it, and the cell has the focus to go on typing.
export function restoreTyping(root, appId) {
  const draft = readDraft();
  if (!draft || draft.appId !== appId) return false;
  clearDraft();
  const card = [...root.querySelectorAll('[data-part-id]')].find((el) => el.dataset.partId === draft.part);
  const cell = card && [...card.querySelectorAll('input[data-cell]')].find((el) => el.dataset.row === draft.row
    && el.dataset.col === draft.col);
  if (!cell || cell.readOnly || typeof draft.value !== 'string') return false;
  cell.focus();
  if (cell.value === draft.value) return false;
  cell.value = draft.value;
  cell.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}

// The description being typed for the tool `appId`.
export function keepRequestTyping(appId, text) {
  writeDraft(REQUEST_KEY, { appId, text: String(text ?? '') });
}

// The tool `appId` holds `text` as its description now.
export function requestKept(appId, text) {
  const draft = readDraft(REQUEST_KEY);
  if (draft?.appId === appId && draft.text === text) clearDraft(REQUEST_KEY);
}

// The description typed for this tool that it does not hold yet, or null.
export function requestTyped(appId) {
  const draft = readDraft(REQUEST_KEY);
  return draft && draft.appId === appId && typeof draft.text === 'string' ? draft.text : null;
}
