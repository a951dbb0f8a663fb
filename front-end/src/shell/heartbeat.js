// The main page's heartbeat (for the hang watchdog) and its crash notice.

import { h } from '../core/dom.js';

export const HEARTBEAT_MS = 5000;
export const CRASH_CHECK_MS = 30000;

export function startHeartbeat(client, { doc = document, every = HEARTBEAT_MS } = {}) {
  const beat = () => {
    client.pageAlive(doc.visibilityState === 'hidden').catch(() => {});
  };
  beat();
  const timer = setInterval(beat, every);
  doc.addEventListener('visibilitychange', beat);
  return () => {
    clearInterval(timer);
    doc.removeEventListener('visibilitychange', beat);
  };
}

// Asks for a crash notice at once and then every 30 s; a notice is shown
// once at the bottom right and not again while it is on screen.
export function startCrashNotice(client, { doc = document, every = CRASH_CHECK_MS } = {}) {
  let shown = null;
  const check = async () => {
    let notice;
    try {
      notice = await client.crashNotice();
    } catch {
      return;
    }
    if (!notice || typeof notice !== 'object' || shown) return;
    shown = h('div', { class: 'crash-notice', attrs: { role: 'alertdialog', 'aria-label': String(notice.title ?? '') } },
      h('strong', { text: String(notice.title ?? '') }),
      h('p', { text: String(notice.text ?? notice.body ?? '') }),
      h('div', { class: 'crash-notice-buttons' },
        h('button', { class: 'btn small', text: 'Open the Logs folder', on: { click: () => client.crashFolder().catch(() => {}) } }),
        h('button', { class: 'btn small', text: 'Contact support', on: { click: () => client.openSupportPage().catch(() => {}) } }),
        h('button', { class: 'btn small quiet', text: 'Close', on: { click: () => { shown?.remove(); shown = null; } } })));
    doc.body.append(shown);
  };
  check();
  const timer = setInterval(check, every);
  return () => clearInterval(timer);
}
