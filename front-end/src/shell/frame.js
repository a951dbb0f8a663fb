// The window frame's markup: the title bar, the side bar and the content
// pane around the views. One text for both of its users: the build writes it
// into the entry page that opens on the Tools page, so that the first frame
// is painted before any script has come, and the shell builds its frame from
// it and wires it, so that the frame it puts in that one's place is the same.
// No page is needed to make it (the build runs it under Node).

import { html, trusted } from '../core/escape.js';
import { paletteKeysText, SIDEBAR_LABELS } from './logic.js';
import { windowButtonsMarkup } from './window_buttons.js';

const SIDEBAR_ICONS = {
  home: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><rect x="2.5" y="2.5" width="19" height="19" rx="4" fill="none" stroke="#AD4B10" stroke-width="1.6"/><rect x="6" y="6" width="5" height="5" rx="1.2" fill="#E06D2B"/><rect x="13" y="6" width="5" height="5" rx="1.2" fill="#F2A36E"/><rect x="6" y="13" width="5" height="5" rx="1.2" fill="#F2A36E"/><rect x="13" y="13" width="5" height="5" rx="1.2" fill="#E06D2B"/></svg>',
  tasks: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><rect x="3" y="4" width="18" height="4" rx="2" fill="#D8E6F7"/><rect x="3" y="4" width="14" height="4" rx="2" fill="#2F6FBF"/><rect x="3" y="10" width="18" height="4" rx="2" fill="#D8E6F7"/><rect x="3" y="10" width="9" height="4" rx="2" fill="#2F6FBF"/><rect x="3" y="16" width="18" height="4" rx="2" fill="#D8E6F7"/><rect x="3" y="16" width="4" height="4" rx="2" fill="#2F6FBF"/></svg>',
  companion: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><rect x="6" y="2.5" width="12" height="19" rx="2.5" fill="none" stroke="#1F7A45" stroke-width="1.6"/><path d="M10 19h4" stroke="#1F7A45" stroke-width="1.6" stroke-linecap="round"/><path d="M12 6v8M9 11l3 3 3-3" fill="none" stroke="#2FA566" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  settings: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><path d="M12 2.8l1.6 2.3 2.7-.7.7 2.7 2.3 1.6-1.2 2.5 1.2 2.5-2.3 1.6-.7 2.7-2.7-.7L12 21.2l-1.6-2.3-2.7.7-.7-2.7-2.3-1.6 1.2-2.5-1.2-2.5 2.3-1.6.7-2.7 2.7.7z" fill="#7A6AA8"/><circle cx="12" cy="12" r="3.4" fill="#FFFFFF"/></svg>',
};

const MAGNIFIER = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true"><circle cx="11" cy="11" r="6.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M16 16l4.5 4.5" stroke="currentColor" stroke-width="2" stroke-linecap="round"/></svg>';

export const SIDEBAR_VIEWS = ['home', 'tasks', 'companion', 'settings'];

// `logo` is the logo's address, `ownBar` whether the page draws the
// window's buttons, `active` the view whose side-bar button is marked, and
// `content` the content pane's markup (trusted).
export function frameMarkup({ logo, platform, ownBar = false, active = '', content = trusted('') }) {
  const keys = paletteKeysText(platform);
  const item = (view) => {
    const current = view === active;
    return html`<button class="${current ? 'sidebar-item active' : 'sidebar-item'}" title="${SIDEBAR_LABELS[view]}"${trusted(current ? ' aria-current="page"' : '')}>${trusted(SIDEBAR_ICONS[view])}<span>${SIDEBAR_LABELS[view]}</span></button>`;
  };
  return html`<div class="frame"><header class="titlebar" data-drag-region=""><div class="titlebar-left"><button class="titlebar-home" title="Go to your tools"><img src="${logo}" alt="" width="22" height="22"><span class="titlebar-name">Quorvel</span></button><span class="titlebar-context">Tools</span></div><div class="titlebar-centre"><button class="titlebar-palette" title="Find a tool or go somewhere (${keys})">${trusted(MAGNIFIER)}<span>Find a tool or a page</span><kbd>${keys}</kbd></button></div><div class="titlebar-right"><span class="titlebar-working" role="status" hidden=""><span class="spin"></span><span>Working…</span></span>${ownBar ? windowButtonsMarkup('main') : ''}</div></header><div class="frame-body"><nav class="sidebar" aria-label="Pages">${SIDEBAR_VIEWS.map(item)}<div class="sidebar-spacer"></div><button class="sidebar-item sidebar-help" title="How Quorvel works (F1)" data-help-link="1"><span class="sidebar-help-mark">?</span><span>Help</span></button></nav><main class="content">${content}</main></div></div>`;
}
