// The page's one command client, made from the window it runs in.

import { createCommandClient } from './commands.js';
import { sessionOf } from './dev_bridge.js';
import { EARLY_READS_KEY } from './early_reads.js';

/* global __QUORVEL_SUPPORT_PAGE__ */
const SUPPORT_PAGE = typeof __QUORVEL_SUPPORT_PAGE__ === 'string' ? __QUORVEL_SUPPORT_PAGE__ : '';

export const client = createCommandClient({
  ipc: window.__QUORVEL_IPC__ || null,
  origin: window.location.origin,
  search: window.location.search,
  session: sessionOf(window),
  fetch: (...args) => window.fetch(...args),
  openTab: (url) => window.open(url, '_blank', 'noopener,noreferrer'),
  replaceLocation: (url) => window.location.assign(url),
  earlyReads: window[EARLY_READS_KEY] || null,
  supportPage: SUPPORT_PAGE ? `${SUPPORT_PAGE}${SUPPORT_PAGE.includes('?') ? '&' : '?'}app=quorvel` : '',
});
