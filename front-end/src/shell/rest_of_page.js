// What the first screen (the frame and the Tools page's list) does without,
// so that it is drawn sooner: the style sheet of everything else (named in
// the entry page, disabled, so that it is fetched only now) and the parts'
// services (the rule engine behind buttons and cards). Taken once the first
// tiles are filled; whatever draws more than the Tools page's list (a tool,
// another view, a tool's own window, the looks' dialogs) takes it first and
// waits for it, so that nothing shows without its style.

import { client } from '../client/index.js';

let ready = null;

// Resolves once the rest is in (a style sheet that failed to load is left
// as it is: the page still works, less well dressed). A script that could
// not be loaded is asked for again by the next call.
export function restOfPage(doc = document) {
  if (!ready) {
    ready = Promise.all([laterStyle(doc), partServices()]).then(() => {});
    ready.catch(() => { ready = null; });
  }
  return ready;
}

function laterStyle(doc) {
  const link = doc.querySelector('link[data-later-style]');
  if (!link) return Promise.resolve();
  const loaded = link.sheet
    ? Promise.resolve()
    : new Promise((resolve) => {
      link.addEventListener('load', resolve, { once: true });
      link.addEventListener('error', resolve, { once: true });
    });
  link.removeAttribute('disabled');
  return loaded;
}

async function partServices() {
  const { installPartServices } = await import('../parts/install.js');
  installPartServices({ client, fetch: (...args) => window.fetch(...args) });
}
