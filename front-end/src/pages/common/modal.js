// A modal box over a backdrop, for the pages' dialogs (the task dialog, About,
// Licences, the account's confirmation). Escape is caught before any other
// handler of the page and closes it; so does a press on the backdrop, and
// the focus goes back to what had it before. Opening a dialog of a kind
// replaces one of that kind already open.

import { focusToReturn, h } from '../../core/dom.js';

export function openModal({ kind, label, role = 'dialog', className = '', onClose } = {}) {
  document.querySelectorAll(`.pages-backdrop[data-dialog="${kind}"]`).forEach((old) => old.qvClose?.());
  const box = h('div', { class: `dialog pages-dialog ${className}`.trim(), attrs: { role, 'aria-modal': 'true', 'aria-label': label } });
  const backdrop = h('div', { class: 'backdrop pages-backdrop', dataset: { dialog: kind } }, box);
  let open = true;
  const giveFocusBack = focusToReturn();
  const onKey = (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    close();
  };
  function close() {
    if (!open) return;
    open = false;
    window.removeEventListener('keydown', onKey, true);
    backdrop.remove();
    onClose?.();
    giveFocusBack();
  }
  backdrop.qvClose = close;
  backdrop.addEventListener('pointerdown', (event) => {
    if (event.target === backdrop) close();
  });
  window.addEventListener('keydown', onKey, true);
  document.body.append(backdrop);
  return { box, close, isOpen: () => open };
}
