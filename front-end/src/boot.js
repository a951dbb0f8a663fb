// Runs as the entry page is read, before the interface's bundle has loaded
// (which takes a tool's own window a few seconds): a tool's window shows at
// once what it is opening, the tool's title in its bar and a sign that it is
// on its way, in place of the entry page's own "Opening Quorvel…". The
// interface replaces all of it. A classic script of its own, so it runs
// before the module does.
//
// What the main window's first screen waits for (the tool list, and more:
// client/early_reads.js) is asked for meanwhile, so that it is in when the
// Tools page is drawn.
//
// The same script, started as a worker, makes a date formatter and ends:
// the first date formatter a page's process makes waits for the browser to
// read its locale data (a tenth of a second and more), and the data read on
// that thread is there for the page's own, whose tiles then show their
// dates without that wait. It is started at once, except where the window
// opens on the Tools page, which starts it once its first tiles are painted
// (pages/tools/tiles.js).

import { askEarly } from './client/early_reads.js';
import { DATE_FORMATS_KEY, SHORT_DATE } from './pages/tools/tiles.js';

function showToolWindow(app, params) {
  const make = (tag, className, text) => {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text) el.textContent = text;
    return el;
  };
  const title = params.get('title') || 'Tool';
  document.title = title;
  document.documentElement.classList.add('tool-window');
  const bar = make('header', 'tool-window-bar');
  bar.append(make('span', 'toolbar-icon'), make('span', 'toolbar-name', title));
  const line = make('p', 'boot-wait');
  line.setAttribute('role', 'status');
  line.append(make('span', 'spin'), `Opening ${title}…`);
  const body = make('main', 'tool-window-body');
  body.append(line);
  const frame = make('div', 'tool-window-frame');
  frame.append(bar, body);
  app.replaceChildren(frame);
}

function dateFormatsReader(script) {
  return () => {
    try {
      if (typeof Worker === 'function' && script) new Worker(script);
    } catch {
      // the page reads them itself
    }
  };
}

(() => {
  if (typeof document === 'undefined') {
    try {
      new Intl.DateTimeFormat(undefined, SHORT_DATE).format(new Date());
    } catch {
      // the page's own formatter says what is wrong
    }
    globalThis.close?.();
    return;
  }
  const app = document.getElementById('app');
  const params = new URLSearchParams(window.location.search);
  if (!app) return;
  const readDateFormats = dateFormatsReader(document.currentScript?.src);
  if (params.has('toolwindow') || params.has('view')) readDateFormats();
  else window[DATE_FORMATS_KEY] = readDateFormats;
  if (params.has('toolwindow')) {
    showToolWindow(app, params);
    return;
  }
  try {
    askEarly(window);
  } catch {
    // the page asks for itself
  }
})();
