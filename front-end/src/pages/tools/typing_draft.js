// What is being typed into a table's cell is kept for the tab (session
// storage) until the cell's change is made, so that a reload or a page that
// closes before the cell was left loses none of it: the tool opened again
// puts the typing back into its cell and keeps it.

const KEY = 'quorvel.typing';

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

export function readDraft() {
  try {
    const kept = JSON.parse(store()?.getItem(KEY) ?? 'null');
    return kept && typeof kept === 'object' ? kept : null;
  } catch {
    return null;
  }
}

function clearDraft() {
  try {
    store()?.removeItem(KEY);
  } catch {
    // Nothing kept.
  }
}

// Keeps the typing of the editor's cells (`root`) for the tool `appId`.
export function keepTyping(root, appId) {
  root.addEventListener('input', (event) => {
    const cell = cellOf(event.target);
    if (!cell) return;
    try {
      store()?.setItem(KEY, JSON.stringify({ appId, ...cell, value: event.target.value }));
    } catch {
      // A full or closed store keeps nothing; the cell still works.
    }
  }, true);
  root.addEventListener('change', (event) => {
    if (cellOf(event.target)) clearDraft();
  }, true);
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
