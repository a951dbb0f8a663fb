// What is being typed into a table's cell is kept for the tab (session
// storage) until the cell's change is made, so that a reload or a page that
// closes before the cell was left loses none of it: the tool opened again
// puts the typing back into its cell and keeps it. The tool's description,
// typed into the box under the page, is kept the same way until the tool
// holds it.
//
// A tab or window that closes keeps no session storage, so the cell's
// change is also made, as leaving the cell would make it, when the page is
// hidden or closed (visibilitychange, pagehide) and, in the desktop window,
// before the window closes (the window waits for the page's saves then).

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

// The cells typed into whose change is not made yet.
const typedCells = new WeakSet();
function isCell(target) {
  return target instanceof Element && target.matches('input[data-cell]') && !target.readOnly;
}

// Makes the change of the cell typed into that has the focus, as leaving it
// would: the part takes the typed text in and saves it. True when there was
// one.
export function commitTyping(doc = document) {
  const cell = doc.activeElement;
  if (!cell || !typedCells.has(cell) || !cell.isConnected) return false;
  typedCells.delete(cell);
  cell.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}

// What is typed in a cell of `root` is saved as the page is hidden or
// closed, and before the desktop window closes, once `settled()` (the
// page's saves answered) resolves. Answers the function that stops it.
export function saveTypingOnLeave(root, settled, win = window) {
  const doc = win.document;
  const onInput = (event) => {
    if (isCell(event.target)) typedCells.add(event.target);
  };
  const onChange = (event) => {
    if (isCell(event.target)) typedCells.delete(event.target);
  };
  const onHidden = () => {
    if (doc.visibilityState === 'hidden') commitTyping(doc);
  };
  const onPageHide = () => commitTyping(doc);
  root.addEventListener('input', onInput, true);
  root.addEventListener('change', onChange, true);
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
