// The frame both tool dialogs use: a box over a backdrop that Escape,
// "Close" or a press outside the box closes, giving the focus back to what
// had it before. Opening one removes any old one of the same kind first.

import { focusToReturn } from '../core/dom.js';

export function openModal(kind, label) {
  document.querySelectorAll(`.ql-backdrop[data-dialog="${kind}"]`).forEach((old) => old.remove());
  const backdrop = document.createElement('div');
  backdrop.className = 'ql-backdrop';
  backdrop.dataset.dialog = kind;
  const box = document.createElement('div');
  box.className = 'ql-dialog';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-label', label);
  backdrop.appendChild(box);
  const giveFocusBack = focusToReturn();
  const onKey = (e) => {
    if (e.key === 'Escape') close();
  };
  function close() {
    document.removeEventListener('keydown', onKey, true);
    if (!backdrop.isConnected) return;
    backdrop.remove();
    giveFocusBack();
  }
  backdrop.addEventListener('pointerdown', (e) => {
    if (e.target === backdrop) close();
  });
  box.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target.closest('[data-act="close"]') : null;
    if (target) close();
  });
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(backdrop);
  return { box, close, isOpen: () => backdrop.isConnected };
}
