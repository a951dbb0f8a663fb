// The Tasks, Phone capture, Settings and Help pages are built by their own
// modules in a later step; until then each view shows its heading and says
// so, so that navigation works end to end.

import { h } from '../core/dom.js';

const HEADINGS = {
  tasks: ['Tasks', 'Run a task'],
  companion: ['Phone capture', 'Send things from your phone'],
  settings: ['Settings', 'Settings'],
  help: ['Help', 'How Quorvel works'],
};

export function renderOtherPage(container, view) {
  const [eyebrow, heading] = HEADINGS[view] || HEADINGS.help;
  container.replaceChildren(h('section', { class: 'page other-page' },
    h('div', { class: 'eyebrow', text: eyebrow }),
    h('h1', { text: heading }),
    h('p', { class: 'muted', text: 'This page is not in this build of Quorvel yet.' })));
}
