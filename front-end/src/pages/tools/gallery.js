// The parts gallery ("Add a part"): the everyday kinds by category, found
// by a search text.

import { focusToReturn, h } from '../../core/dom.js';
import { KINDS } from './parts_bridge.js';
import { CATEGORY_NAMES, EVERYDAY_KINDS, galleryKinds, SHOWN_CATEGORY } from './editor_common.js';

export function openGallery(ed) {
  document.querySelector('.gallery-backdrop')?.remove();
  let tab = 'all';
  const search = h('input', {
    class: 'field gallery-search', type: 'search', placeholder: 'Search, for example chart, checklist or date',
    attrs: { 'aria-label': 'Search the parts' },
  });
  const tabs = h('div', { class: 'gallery-tabs', attrs: { role: 'tablist' } });
  const list = h('div', { class: 'gallery-list' });
  const giveFocusBack = focusToReturn();
  const close = () => {
    backdrop.remove();
    document.removeEventListener('keydown', onKey, true);
    giveFocusBack();
  };
  const dialog = h('div', { class: 'dialog gallery', attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Add a part' } },
    h('div', { class: 'gallery-head' }, h('h2', { text: 'Add a part' }), h('button', { class: 'btn small', text: 'Close', on: { click: close } })),
    search, tabs, list);
  const backdrop = h('div', { class: 'backdrop gallery-backdrop' }, dialog);
  function draw() {
    const everyday = KINDS.filter((k) => EVERYDAY_KINDS.has(k.type));
    const tabButton = (value, text) => h('button', {
      class: `gallery-tab${tab === value ? ' active' : ''}`,
      text,
      attrs: { role: 'tab', 'aria-selected': tab === value ? 'true' : 'false' },
      on: { click: () => { tab = value; draw(); } },
    });
    const focused = tabs.contains(document.activeElement);
    tabs.replaceChildren(tabButton('all', `All (${everyday.length})`),
      ...CATEGORY_NAMES.map(([category, shown]) => tabButton(category, shown)));
    if (focused) tabs.querySelector('.gallery-tab.active')?.focus();
    const found = galleryKinds(KINDS, tab, search.value);
    list.replaceChildren(...(found.length
      ? found.map((k) => h('div', { class: 'gallery-card' },
        h('strong', { text: k.label }),
        h('span', { class: 'muted', text: k.description || SHOWN_CATEGORY[k.category] || k.category }),
        h('button', { class: 'btn small', text: 'Add', attrs: { 'aria-label': `Add ${k.label}` }, on: { click: () => { close(); ed.addKind(k.type); } } })))
      : [h('p', { class: 'muted', text: 'Nothing matches that. Try a different word.' })]));
  }
  function onKey(event) {
    if (event.key !== 'Escape') return;
    if (document.activeElement === search && search.value) return;
    event.preventDefault();
    close();
  }
  search.addEventListener('input', draw);
  backdrop.addEventListener('pointerdown', (e) => { if (e.target === backdrop) close(); });
  document.addEventListener('keydown', onKey, true);
  document.body.append(backdrop);
  draw();
  search.focus();
}
