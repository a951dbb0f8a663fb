// The page's own Minimise, Maximise and Close buttons (drawn when the
// desktop window carries no system title bar), for the window of the label.

import { fromMarkup } from '../core/dom.js';
import { html, trusted } from '../core/escape.js';

const GLYPHS = {
  minimise: '<svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true"><path d="M0 5h10" stroke="currentColor" stroke-width="1"/></svg>',
  maximise: '<svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true"><rect x="0.5" y="0.5" width="9" height="9" fill="none" stroke="currentColor" stroke-width="1"/></svg>',
  restore: '<svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true"><rect x="0.5" y="2.5" width="7" height="7" fill="none" stroke="currentColor" stroke-width="1"/><path d="M2.5 2.5V0.5h7v7h-2" fill="none" stroke="currentColor" stroke-width="1"/></svg>',
  close: '<svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true"><path d="M0 0l10 10M10 0L0 10" stroke="currentColor" stroke-width="1"/></svg>',
};

const SNAP_HOVER_MS = 450;

// The three buttons as markup: the entry page carries them in the app's
// window, before any script runs. Maximise is drawn as for a window that is
// not maximised, as a window opens, until the window says otherwise.
export function windowButtonsMarkup(label) {
  return html`<div class="winbtns"><button class="winbtn" title="Minimise" aria-label="Minimise">${trusted(GLYPHS.minimise)}</button><button class="winbtn winbtn-max" data-window-label="${label}" title="Maximise" aria-label="Maximise">${trusted(GLYPHS.maximise)}</button><button class="winbtn winbtn-close" title="Close" aria-label="Close">${trusted(GLYPHS.close)}</button></div>`;
}

// Wires the buttons of windowButtonsMarkup: those given, else new ones.
export function windowButtons(label, platform, buttons = null) {
  const box = buttons ?? fromMarkup(windowButtonsMarkup(label)).firstElementChild;
  const [minimise, maximise, close] = box.children;
  const ipc = window.__QUORVEL_IPC__;
  const root = document.documentElement;
  const op = (name) => Promise.resolve().then(() => ipc.windowOp(name));

  async function refresh() {
    let maximised = false;
    try {
      maximised = Boolean(await op('is_maximized'));
    } catch (err) {
      console.error('is_maximized failed', err);
    }
    root.dataset.maximised = maximised ? '1' : '';
    maximise.replaceChildren(fromMarkup(trusted(maximised ? GLYPHS.restore : GLYPHS.maximise)));
    const text = maximised ? 'Restore down' : 'Maximise';
    maximise.title = text;
    maximise.setAttribute('aria-label', text);
  }

  let snapTimer = null;
  const cancelSnap = () => {
    clearTimeout(snapTimer);
    snapTimer = null;
  };
  if (platform !== 'linux') {
    maximise.addEventListener('pointerenter', () => {
      cancelSnap();
      snapTimer = setTimeout(() => {
        snapTimer = null;
        ipc.invoke('snap_layouts', {}).catch(() => {});
      }, SNAP_HOVER_MS);
    });
    maximise.addEventListener('pointerleave', cancelSnap);
    maximise.addEventListener('pointerdown', cancelSnap);
  }
  maximise.addEventListener('click', async () => {
    cancelSnap();
    try {
      await op('toggle_maximize');
    } catch (err) {
      console.error('toggle_maximize failed', err);
    }
    refresh();
  });
  minimise.addEventListener('click', () => op('minimize').catch((err) => console.error('minimize failed', err)));
  close.addEventListener('click', () => op('close').catch((err) => console.error('close failed', err)));
  window.addEventListener('resize', refresh);
  refresh();
  return box;
}

// Pressing the bar (not one of its controls) drags the window.
export function dragRegion(bar) {
  const ipc = window.__QUORVEL_IPC__;
  if (!ipc) return;
  bar.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest('button, input, a, select, textarea, kbd')) return;
    Promise.resolve().then(() => ipc.windowOp('start_dragging')).catch((err) => console.error('start_dragging failed', err));
  });
}
