// The command palette: a modal dialog that finds a page or a tool by typing.

import { focusToReturn, h } from '../core/dom.js';
import { moveSelection, paletteEntries } from './logic.js';

let open = null;
// Gives the focus back to what had it when the palette opened.
let giveFocusBack = null;

export function paletteIsOpen() {
  return open !== null;
}

export function closePalette() {
  if (!open) return;
  open.remove();
  open = null;
  giveFocusBack?.();
  giveFocusBack = null;
}

// Reads the list of tools, then shows the palette; `run(entry)` runs the
// chosen entry after the palette has closed. A failing list leaves the page
// as it was and is handed to `failed`, which says so.
export async function openPalette({ client, run, failed = () => {} }) {
  if (open) {
    closePalette();
    return;
  }
  let tools;
  try {
    tools = await client.listMiniApps();
  } catch (err) {
    console.error('The palette could not read the tools', err);
    failed(err);
    return;
  }
  if (open) return;
  let entries = [];
  let selected = 0;
  const input = h('input', {
    class: 'field palette-input',
    type: 'text',
    placeholder: 'Type the name of a tool or a page',
    attrs: { 'aria-label': 'Find a tool or a page', 'aria-controls': 'qv-palette-list', autocomplete: 'off' },
  });
  const list = h('ul', { class: 'palette-list', id: 'qv-palette-list', attrs: { role: 'listbox' } });
  const dialog = h('div', {
    class: 'dialog palette',
    attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Find a tool or a page' },
  }, input, list);
  const backdrop = h('div', { class: 'backdrop palette-backdrop' }, dialog);

  function choose(entry) {
    closePalette();
    run(entry);
  }

  function draw() {
    list.replaceChildren();
    entries.forEach((entry, index) => {
      const item = h('li', {
        class: `palette-item${index === selected ? ' selected' : ''}`,
        id: `qv-palette-${index}`,
        attrs: { role: 'option', 'aria-selected': index === selected ? 'true' : 'false' },
        on: { click: () => choose(entry), mousemove: () => { if (selected !== index) { selected = index; draw(); } } },
      }, h('span', { class: 'palette-label', text: entry.label }), h('span', { class: 'palette-hint', text: entry.hint }));
      list.append(item);
    });
    input.setAttribute('aria-activedescendant', selected >= 0 ? `qv-palette-${selected}` : '');
    list.children[selected]?.scrollIntoView?.({ block: 'nearest' });
  }

  function rebuild() {
    entries = paletteEntries(input.value, tools);
    selected = entries.length ? 0 : -1;
    draw();
  }

  input.addEventListener('input', rebuild);
  dialog.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      selected = moveSelection(selected, event.key === 'ArrowDown' ? 1 : -1, entries.length);
      draw();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (selected >= 0 && entries[selected]) choose(entries[selected]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      closePalette();
    } else if (event.key === 'Tab') {
      event.preventDefault();
    }
  });
  backdrop.addEventListener('pointerdown', (event) => {
    if (event.target === backdrop) closePalette();
  });
  open = backdrop;
  giveFocusBack = focusToReturn();
  document.body.append(backdrop);
  rebuild();
  input.focus();
}
