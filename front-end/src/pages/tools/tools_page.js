// The Tools page: the person's tools as tiles; making, opening, copying to
// a file, making from a file, removing with an undo; and the tool editor
// when a tool is open.

import { append, fromMarkup, h, svgFromText as svgNode } from '../../core/dom.js';
import { focusFirstItem, menuKeys } from '../../core/menu.js';
import { html } from '../../core/escape.js';
import { dropUnchangedTools } from './leaving.js';
import { refusalText } from '../../core/values.js';
import { inTextField, isApplePlatform, keysText } from './editor_common.js';
import { figureFact, flaggedFact, isExampleTool, readDateFormatsAside, shortDate, tilesInAScreen, tileStatus } from './tiles.js';
import { restOfPage } from '../../shell/rest_of_page.js';
import { toolsHeadMarkup } from './tools_head.js';

// The editor and the looks (the tiles' icons, the app dialog) are loaded
// when first wanted, so the list of tiles comes up without them; so are
// the saved copies' reading and writing, and a removed tool's putting back.
const copies = () => import('./tool_copy.js');
const layouts = () => import('./layout.js');
const savings = () => import('./saving.js');
let looksLoading = null;
function looks() {
  if (!looksLoading) {
    looksLoading = import('../../looks/index.js');
    looksLoading.catch(() => { looksLoading = null; });
  }
  return looksLoading;
}

// Kept while the page is loaded: the summaries of tools removed in this run,
// and the record that lets the last removal be undone.
const removedSummaries = [];
let undoRecord = null;
// What the last press on the page could not do, said on the list drawn
// after it.
let pressFailed = '';

// `shown` is the page's section as the entry page's markup holds it (its
// head alone), in `container`: the list is drawn into it, so that the head
// on the screen stays as it is.
export async function renderToolsPage(container, { client, shell, shown = null }) {
  const dropped = new Set(await dropUnchangedTools(client, shell.toolToOpen));
  // Folders among the tools that cannot be opened are shown with what is
  // wrong and where their files are, never left out without a word. Both
  // lists are asked for at once. The tools may come in two steps (the first
  // screen's, then the others); the page is drawn from the first. A list
  // read as the page started may still hold a new tool just dropped.
  const kept = (list) => (Array.isArray(list) && dropped.size ? list.filter((t) => !dropped.has(t?.app_id)) : list);
  const steps = client.listMiniAppsInSteps();
  const listed = {
    first: Promise.resolve(steps.first).then(kept),
    rest: steps.rest ? () => Promise.resolve(steps.rest()).then(kept) : null,
  };
  const damagedListed = client.listDamagedTools().catch((err) => {
    console.error('The damaged tools could not be listed', err);
    return [];
  });
  const wanted = shell.toolToOpen;
  let tools;
  let rest = listed.rest;
  try {
    tools = await listed.first;
    // The tool to open may be any of them.
    if (wanted && rest && Array.isArray(tools)) {
      tools = tools.concat(await rest());
      rest = null;
    }
  } catch (err) {
    container.replaceChildren(h('section', { class: 'page tools-page' },
      h('h1', { text: 'Your tools' }), h('p', { class: 'problem', text: err?.message || 'The tools could not be listed.' })));
    return;
  }
  if (!Array.isArray(tools)) {
    tools = [];
    rest = null;
  }
  if (wanted) {
    const meta = tools.find((t) => t.app_id === wanted);
    if (meta) {
      const failure = await openToolEditor(container, meta, { client, shell });
      if (!failure) return;
      pressFailed = `${meta.title || 'The tool'} could not be opened: ${failure}`;
    }
    shell.toolToOpen = null;
  }
  shell.setContext('Tools');
  drawList(container, tools, { client, shell, damaged: damagedListed, rest }, shown);
}

async function openToolEditor(container, meta, { client, shell }) {
  shell.toolToOpen = meta.app_id;
  try {
    const [{ openEditor }] = await Promise.all([import('./editor.js'), restOfPage()]);
    await openEditor(container, meta, {
      client,
      back: () => {
        shell.toolToOpen = null;
        shell.setContext('Tools');
        renderToolsPage(container, { client, shell });
      },
      setWorking: shell.setWorking,
      titleChanged: (title) => shell.setContext(title),
    });
    return '';
  } catch (err) {
    console.error('The tool could not be opened', err);
    return refusalText(err);
  }
}

function download(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const a = h('a', { href: url, download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// The tiles made at once are those of the window's height, and a screenful
// more as soon as they are laid out (the New tool tile after them is then
// within a screen); the others are made as the person scrolls or moves the
// focus towards the last made ones, and a batch at a time while the page is
// idle once the first in view are filled, so a page of thousands of tools
// shows and fills its first tiles without waiting for the others.
const TILES_A_TURN = 200;

function drawList(container, tools, ctx, shown = null) {
  const { client, shell } = ctx;
  const status = h('p', { class: 'tools-status', attrs: { role: 'status' }, text: pressFailed });
  pressFailed = '';
  const undoSlot = h('div', { class: 'tools-undo-slot' });
  const reload = () => renderToolsPage(container, ctx);
  const openTool = (meta) => {
    shell.toolToOpen = meta.app_id;
    reload();
  };

  const fileInput = h('input', { type: 'file', accept: '.json,application/json', hidden: true });
  fileInput.addEventListener('change', async () => {
    const file = fileInput.files?.[0];
    if (!file) return;
    try {
      await openSavedCopy(file, client, shell, status);
    } finally {
      fileInput.value = '';
    }
  });

  const grid = h('div', { class: 'tool-tiles' });
  const newTile = h('button', { class: 'tool-tile tool-tile-new', on: { click: () => shell.newTool() } },
    h('span', { class: 'tool-tile-plus', text: '+' }),
    h('strong', { text: 'New tool' }),
    h('span', { class: 'muted', text: 'Sketch it, describe it, or build it from a file.' }));
  grid.append(newTile);
  // Each tile is wired when it is filled or first pressed, whichever comes
  // first.
  const tiles = [];
  const indexOf = new Map();
  const wired = new Map();
  const tileOf = (i) => {
    if (!wired.has(i)) wired.set(i, wireTile(tiles[i], tools[i], { ...ctx, status, reload, openTool }));
    return wired.get(i);
  };
  grid.addEventListener('click', (event) => {
    const tile = event.target instanceof Element ? event.target.closest('.tool-tile[data-app-id]') : null;
    const i = tile ? indexOf.get(tile) ?? -1 : -1;
    if (i >= 0) tileOf(i).press(event);
  });

  const page = shown?.parentElement === container ? shown : h('section', { class: 'page tools-page' }, fromMarkup(toolsHeadMarkup()));
  page.querySelector('.tools-head .btn').addEventListener('click', () => shell.newTool());
  append(page,
    undoSlot,
    grid,
    h('div', { class: 'tools-copy' },
      h('button', {
        class: 'btn',
        text: 'Open a saved copy of a tool…',
        title: 'Makes a new tool from a copy saved with Save a copy as a file',
        on: { click: () => fileInput.click() },
      }), fileInput, status),
    removedSummaries.length ? removedList() : null);
  if (page.parentElement !== container || container.childElementCount !== 1) container.replaceChildren(page);
  // The tools that cannot be opened go after the others' buttons, when
  // their list is in: the tiles are not held back for it (when it came
  // first, it is drawn before the page is painted all the same).
  ctx.damaged.then((damaged) => {
    if (!page.isConnected || !Array.isArray(damaged) || !damaged.length) return;
    page.insertBefore(damagedList(damaged), page.querySelector(':scope > .tools-removed'));
  });
  if (undoRecord && !undoRecord.dismissed) undoSlot.append(undoBanner(ctx, reload));

  // Tiles are made from markup (every text escaped by html``), many in one
  // parse: built element by element they take several times longer.
  const screen = tilesInAScreen();
  let watch = null;
  // The tools after the first screen's, when they come in a second step:
  // asked for once the first tiles are filled, or sooner when the person
  // reaches the end of those made; `owed` tiles are made once they are in.
  let complete = !ctx.rest;
  let restComing = false;
  let owed = 0;
  const takeRest = () => {
    if (complete || restComing) return;
    restComing = true;
    ctx.rest().then((more) => {
      complete = true;
      if (!grid.isConnected) return;
      for (const tool of more) tools.push(tool);
      const due = owed;
      owed = 0;
      if (due) addTiles(due);
      watchTheEnd();
      if (idleStarted) whenIdle(turn);
    }, (err) => {
      complete = true;
      console.error('The rest of the tools could not be listed', err);
      if (grid.isConnected) status.textContent = `Not every tool could be listed: ${refusalText(err)}`;
    });
  };
  // Answers whether it made any.
  const addTiles = (count) => {
    const from = tiles.length;
    const to = Math.min(tools.length, from + count);
    if (to < from + count && !complete) {
      owed = Math.max(owed, from + count - to);
      takeRest();
    }
    if (to <= from) return false;
    const made = fromMarkup(html`${tools.slice(from, to).map((meta) => tileMarkup(meta, from === 0))}`);
    const added = [...made.children];
    grid.insertBefore(made, newTile);
    for (const tile of added) {
      indexOf.set(tile, tiles.length);
      tiles.push(tile);
    }
    watch(added);
    return true;
  };
  // The rest while the page is idle, once the first in view are filled.
  let idleStarted = false;
  const turn = (deadline) => {
    if (!grid.isConnected || tiles.length >= tools.length) return;
    do addTiles(TILES_A_TURN);
    while (tiles.length < tools.length && deadline && deadline.timeRemaining() > 20);
    whenIdle(turn);
  };
  const makeWhileIdle = () => {
    if (idleStarted) return;
    idleStarted = true;
    // The rest of the page (its later style and the parts' services) is
    // taken once the first tiles in view are filled.
    restOfPage().catch(() => {});
    takeRest();
    watchTheEnd();
    whenIdle(turn);
  };
  // The first tiles are filled once they are painted: their icons' drawings
  // and the date formats are read, and their figures shown, only then, as
  // beside that paint they would take the processor time it waits for.
  const painted = afterThePaint();
  watch = fillInView(grid, indexOf, (indices) => (indices.length ? fillTiles(indices, tools, tileOf, client, painted) : painted)
    .finally(makeWhileIdle));
  // A screenful more as the end of the made tiles (the New tool tile after
  // them) comes within a screen of the window, once the first tiles in view
  // are filled, and as the focus reaches the last screenful of them, so that
  // scrolling and Tab never run out of tiles.
  let endWatch = null;
  const watchTheEnd = () => {
    endWatch?.disconnect();
    endWatch = nearTheEnd(grid, newTile, () => addTiles(screen));
  };
  grid.addEventListener('focusin', (event) => {
    const tile = event.target instanceof Element ? event.target.closest('.tool-tile[data-app-id]') : null;
    const i = tile ? indexOf.get(tile) ?? -1 : -1;
    if (i >= 0 && i >= tiles.length - screen) addTiles(screen);
  });
  addTiles(screen);
  painted.then(() => {
    if (!tiles.length || !grid.isConnected) return;
    readDateFormatsAside();
    looks().catch(() => {});
  });
}

// Settles after the frame drawn next has been painted (as near as a page
// can tell: two frames later), or at once without frames.
function afterThePaint() {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      resolve();
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)));
  });
}

// Runs `turn` when the page is idle (with the idle deadline), else soon.
function whenIdle(turn) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(turn, { timeout: 1000 });
  else setTimeout(turn, 0);
}

// Calls `more` whenever `end` comes within a screen below the window, again
// after each call while it is still that near, until it answers false.
// Answers the observer (null without one).
function nearTheEnd(grid, end, more) {
  if (typeof IntersectionObserver !== 'function') return null;
  const observer = new IntersectionObserver((entries) => {
    if (!grid.isConnected) {
      observer.disconnect();
      return;
    }
    if (!entries.some((e) => e.isIntersecting)) return;
    if (!more()) {
      observer.disconnect();
      return;
    }
    // Observed afresh, it is reported again where it stands now.
    observer.unobserve(end);
    observer.observe(end);
  }, { root: grid.closest('.content'), rootMargin: '0px 0px 100% 0px' });
  observer.observe(end);
  return observer;
}

// Tiles are filled as they come into view (and a little before, below the
// window): the ones that arrive in one turn are read with one command, so a
// page of thousands of tools reads only what is seen. Answers the function
// that watches newly added tiles.
function fillInView(grid, indexOf, fill) {
  if (typeof IntersectionObserver !== 'function') {
    return (added) => fill(added.map((tile) => indexOf.get(tile)));
  }
  let reported = false;
  const observer = new IntersectionObserver((entries) => {
    if (!grid.isConnected) {
      observer.disconnect();
      return;
    }
    const seen = [];
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      observer.unobserve(entry.target);
      seen.push(indexOf.get(entry.target));
    }
    // With none in view at first, the first in view are filled all the
    // same: fill([]).
    if (seen.length || !reported) fill(seen);
    reported = true;
  }, { root: grid.closest('.content'), rootMargin: '0px 0px 50% 0px' });
  return (added) => {
    for (const tile of added) observer.observe(tile);
  };
}

// The tiles' figures are asked for at once, and worked out by the program
// meanwhile; what is answered is shown, and the icons drawn, once `painted`
// settles.
async function fillTiles(indices, tools, tileOf, client, painted) {
  const asked = Promise.resolve()
    .then(() => client.loadToolTiles(indices.map((i) => tools[i].app_id)))
    .catch((err) => {
      console.warn('The tiles could not be read', err);
      return null;
    });
  await painted;
  // The icons' drawings come with the looks, fetched beside the tiles. The
  // tiles are filled once both are in: a tile's first date makes the page's
  // date formatter, which holds the page a while when the locale data is not
  // read yet, and would hold up the looks' loading meanwhile.
  const drawing = looks().then((m) => m.drawToolIcon, () => null);
  const [answers] = await Promise.all([asked, drawing]);
  // Settled once the tiles show their icons too.
  await Promise.all(indices.map((i, n) => {
    const answer = Array.isArray(answers) && answers.length === indices.length ? answers[n] : null;
    return tileOf(i).fill(answer, drawing);
  }));
}

function damagedList(damaged) {
  return h('section', { class: 'tools-damaged' },
    h('h2', { text: damaged.length === 1 ? 'A tool that cannot be opened' : 'Tools that cannot be opened' }),
    damaged.map((d) => h('div', { class: 'tools-damaged-item' },
      h('strong', { text: String(d.name ?? '') }),
      h('span', { text: ` ${String(d.problem ?? '')}` }),
      h('span', { class: 'muted', text: ` Its files are in ${String(d.folder ?? '')}.` }))));
}

function removedList() {
  return h('details', { class: 'tools-removed' },
    h('summary', { text: `Summaries of removed tools (${removedSummaries.length})` }),
    removedSummaries.map((s) => h('div', { class: 'tools-removed-item' },
      h('strong', { text: String(s.title ?? '') }),
      h('span', { class: 'muted', text: `Saved ${String(s.archived_at ?? '')}` }),
      h('pre', { class: 'tools-removed-preview', text: String(s.markdown_preview ?? '') }))));
}

// What a removal kept of the person's own things in the tool's folder, in
// words; empty when there were none.
export function keptFilesText(summary) {
  const kept = Array.isArray(summary?.kept_files) ? summary.kept_files : [];
  if (!kept.length) return '';
  const names = kept.map((k) => String(k?.name ?? '')).filter(Boolean);
  const where = kept.find((k) => typeof k?.kept_as === 'string')?.kept_as ?? '';
  const folder = where ? where.replace(/\/[^/]*$/, '') : '';
  const left = kept.filter((k) => typeof k?.kept_as !== 'string').map((k) => String(k?.name ?? ''));
  let text = `Your own ${names.length === 1 ? 'file' : 'files'} in its folder (${names.join(', ')})`
    + (folder ? ` ${names.length === 1 ? 'is' : 'are'} kept in ${folder}.` : '.');
  if (left.length) text += ` Not kept, as ${left.length === 1 ? 'it holds' : 'they hold'} no bytes: ${left.join(', ')}.`;
  return text;
}

function undoBanner(ctx, reload) {
  const record = undoRecord;
  const kept = keptFilesText(record.summary);
  const banner = h('div', { class: 'banner', attrs: { role: 'status' } },
    h('span', { text: `Removed ${record.meta.title}. A summary of it is saved below.${kept ? ` ${kept}` : ''}` }),
    h('button', {
      class: 'btn small', text: 'Undo', title: keysText('Put the tool back (Ctrl+Z)'),
      on: { click: () => undoRemove(record, ctx, reload) },
    }),
    h('button', { class: 'btn small quiet', text: 'Dismiss', on: { click: () => { record.dismissed = true; banner.remove(); } } }));
  shownUndo = { banner, record, ctx, reload };
  if (!undoKeyHeard) {
    window.addEventListener('keydown', undoKey);
    undoKeyHeard = true;
  }
  return banner;
}

// Ctrl+Z does what the banner's Undo does while the banner shows, unless the
// key is a text field's own or a dialog is over the page.
let shownUndo = null;
let undoKeyHeard = false;
function undoKey(event) {
  const shown = shownUndo;
  if (!shown || !shown.banner.isConnected || shown.record !== undoRecord) return;
  const mod = isApplePlatform() ? event.metaKey : event.ctrlKey;
  if (!mod || event.shiftKey || event.altKey || (event.key !== 'z' && event.key !== 'Z')) return;
  if (event.defaultPrevented || inTextField(event.target) || document.querySelector('[aria-modal="true"]')) return;
  event.preventDefault();
  undoRemove(shown.record, shown.ctx, shown.reload);
}

async function undoRemove(record, { client }, reload) {
  if (undoRecord !== record) return;
  undoRecord = null;
  try {
    // Back under its own id: its share link and its own window name it
    // still.
    const made = await client.createMiniApp(record.meta.title, '', record.meta.lifespan === 'Flash' ? 'Flash' : 'Project',
      record.meta.app_id);
    if (record.blueprint) {
      await client.saveAppBlueprint(made.app_id, {
        ...record.blueprint, app_id: made.app_id, description: record.meta.description,
      });
    }
    // The rows as they were, saved as the new tool's first data: the old
    // tool's revision means nothing to the new one's store.
    if (record.data) {
      const { withoutReserved } = await savings();
      await client.saveMiniAppData(made.app_id, withoutReserved(record.data));
    }
    const at = removedSummaries.indexOf(record.summary);
    if (at >= 0) removedSummaries.splice(at, 1);
  } catch (err) {
    console.error('The tool could not be put back', err);
    pressFailed = `${record.meta.title || 'The tool'} could not be put back: ${refusalText(err)}`;
  }
  reload();
}

async function removeTool(meta, { client, shell }, reload) {
  const [data, blueprint] = await Promise.all([
    client.loadMiniAppData(meta.app_id).catch(() => null),
    client.loadAppBlueprint(meta.app_id).catch(() => null),
  ]);
  let summary;
  try {
    summary = await client.archiveAndDestroyMiniApp(meta.app_id);
  } catch (err) {
    return err?.message || 'The tool could not be removed.';
  }
  removedSummaries.unshift(summary);
  undoRecord = { meta, data, blueprint, summary, dismissed: false };
  if (shell.toolToOpen === meta.app_id) shell.toolToOpen = null;
  reload();
  return null;
}

async function saveCopy(meta, client, status) {
  try {
    const [blueprint, data, tiles, { copyFileName, copyRecord, copyRowCount, savedCopyText }] = await Promise.all([
      client.loadAppBlueprint(meta.app_id), client.loadMiniAppData(meta.app_id),
      client.loadToolTiles([meta.app_id]).catch(() => []), copies()]);
    const title = meta.title || blueprint?.title || 'Tool';
    const copy = copyRecord(title, blueprint, data);
    download(copyFileName(title), JSON.stringify(copy, null, 2));
    // The count the tile shows of the same rows.
    status.textContent = savedCopyText(title, copyRowCount(copy.data, Array.isArray(tiles) ? tiles[0] : null));
  } catch (err) {
    status.textContent = err?.message || 'The copy could not be saved.';
  }
}

async function openSavedCopy(file, client, shell, status) {
  let text;
  try {
    text = await file.text();
  } catch {
    status.textContent = 'That copy could not be opened.';
    return;
  }
  let tool;
  try {
    tool = await Promise.all([copies(), layouts()]);
  } catch (err) {
    status.textContent = err?.message || 'That copy could not be opened.';
    return;
  }
  const [{ copyTitle, readCopy }, { renamed }] = tool;
  const copy = readCopy(text);
  if (copy.error) {
    status.textContent = copy.error;
    return;
  }
  try {
    // Beside a tool of the same name the copy is named a copy.
    const tools = await client.listMiniApps().catch(() => []);
    const title = copyTitle(copy.title, (Array.isArray(tools) ? tools : []).map((t) => t?.title));
    const made = await client.createMiniApp(title, '', 'Project');
    const named = renamed(copy.blueprint, made.title ?? title);
    await client.saveAppBlueprint(made.app_id, { ...named, app_id: made.app_id });
    await client.saveMiniAppData(made.app_id, copy.data);
    shell.openTool(made.app_id);
  } catch (err) {
    status.textContent = err?.message || 'That copy could not be opened.';
  }
}

function fact(label, value, extra = {}) {
  return h('div', { class: 'tile-fact', ...extra }, h('span', { class: 'tile-fact-label', text: label }), h('span', { class: 'tile-fact-value', text: value }));
}

const EXAMPLE_TIP = 'An example that comes with Quorvel. Change it, or remove it and start your own.';

// A tile's markup before it is filled. Its date comes with the filling: the
// first date formatter a page makes waits a tenth of a second and more for
// the browser's locale data, which would hold the whole page back.
function tileMarkup(meta, first) {
  const example = isExampleTool(meta.app_id);
  const description = String(meta.description ?? '');
  const title = String(meta.title ?? '');
  const tip = example ? html` title="${EXAMPLE_TIP}"` : '';
  return html`<article class="${first ? 'tool-tile tile-first' : 'tool-tile'}" data-app-id="${meta.app_id}"><div class="tile-top"><span class="tile-icon tile-icon-waiting"></span><div class="tile-names"><button class="tile-title">${title}</button><p class="tile-description" title="${description}">${description}</p></div></div><div class="tile-status"${tip}><span class="tile-dot"></span><span class="tile-status-text">${example ? 'Example' : 'Ready'}</span></div><div class="tile-facts"><div class="tile-fact"><span class="tile-fact-label">Updated</span><span class="tile-fact-value"> </span></div></div><div class="tile-foot"><button class="btn small tile-open" aria-label="Open ${title}">Open</button><div class="menu-anchor"><button class="btn small quiet tile-more" aria-haspopup="menu" aria-label="More for ${title}">···</button><div class="menu" hidden role="menu"></div></div></div></article>`;
}

// Wires a tile made from tileMarkup: fill(answer, drawing) shows what it was
// answered and then its icon, press(event) handles a press on it.
function wireTile(tile, meta, ctx) {
  const { client, status, reload, openTool } = ctx;
  const icon = tile.querySelector('.tile-icon');
  const statusText = tile.querySelector('.tile-status-text');
  const dot = tile.querySelector('.tile-dot');
  const facts = tile.querySelector('.tile-facts');
  const menu = tile.querySelector('.menu');
  const menuButton = tile.querySelector('.tile-more');
  const description = String(meta.description ?? '');
  let isApp = false;

  // A tile's menu reaches past the tile: while it is open the tile is drawn
  // whole and above its neighbours (tiles are otherwise drawn only when in
  // view, which clips what leaves them).
  const closeMenu = () => {
    menu.hidden = true;
    tile.classList.remove('menu-open');
    menuButton.setAttribute('aria-expanded', 'false');
  };
  menuKeys(menu, { close: closeMenu, opener: menuButton });
  const item = (text, run, title) => h('button', {
    class: 'menu-item', text, title, attrs: { role: 'menuitem' },
    on: { click: (e) => { e.stopPropagation(); closeMenu(); run(); } },
  });
  const openMenu = () => {
    menu.replaceChildren(
      item('Open in its own window', () => client.spawnMiniAppWindow(meta.app_id).catch((err) => { status.textContent = err?.message || ''; })),
      item(isApp ? 'Its app and icon…' : 'Make it an app…', () => Promise.all([looks(), restOfPage()])
        .then(([{ openAppDialog }]) => openAppDialog({ client, appId: meta.app_id, onChange: reload }))
        .catch((err) => { status.textContent = err?.message || 'The tool\'s app could not be shown.'; })),
      item('Save a copy as a file', () => saveCopy(meta, client, status), 'Saves the whole tool, with everything in it, as one file you can keep anywhere'),
      item('Remove', async () => {
        const problem = await removeTool(meta, ctx, reload);
        if (problem) status.textContent = problem;
      }, 'Remove this tool and keep a summary of what was in it'));
    menu.hidden = !menu.hidden;
    tile.classList.toggle('menu-open', !menu.hidden);
    menuButton.setAttribute('aria-expanded', menu.hidden ? 'false' : 'true');
    if (!menu.hidden) {
      focusFirstItem(menu);
      const away = (event) => {
        if (!menu.contains(event.target) && event.target !== menuButton) {
          closeMenu();
          document.removeEventListener('pointerdown', away, true);
        }
      };
      document.addEventListener('pointerdown', away, true);
    }
  };
  // A press on the tile: its menu button, its menu, its title and Open, or
  // anywhere else on it but its other controls.
  const press = (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || target.closest('.menu')) return;
    if (target.closest('.tile-more')) {
      openMenu();
      return;
    }
    if (target.closest('.tile-title, .tile-open') || !target.closest('button, a, input')) openTool(meta);
  };

  // What the tile shows of its tool (a tile of load_tool_tiles, or null when
  // it could not be read), and its icon once `drawing` gives the looks'
  // drawToolIcon.
  const fill = (answer, drawing) => {
    const known = answer && typeof answer === 'object' ? answer : {};
    const blueprintRead = answer != null && known.blueprint_problem == null;
    const dataRead = answer != null && known.data_problem == null;
    isApp = blueprintRead && known.made === true;
    if (blueprintRead || dataRead) {
      const parts = blueprintRead ? Number(known.part_count) || 0 : 0;
      const rows = dataRead ? Number(known.row_count) || 0 : 0;
      const dataUnreadable = !dataRead && typeof known.data_problem === 'string';
      const { status: text, good } = tileStatus({
        appId: meta.app_id, description, partCount: parts, rowCount: rows, dataUnreadable,
      });
      statusText.textContent = text;
      if (dataUnreadable) statusText.title = known.data_problem;
      else statusText.removeAttribute('title');
      dot.classList.toggle('good', good);
      facts.replaceChildren();
      if (!dataUnreadable && (parts > 0 || rows > 0)) facts.append(fact('Rows', dataRead ? String(rows) : 'Ready'));
      const flagged = blueprintRead && dataRead && Array.isArray(known.flagged) ? flaggedFact(known.flagged) : null;
      const figure = dataRead ? figureFact(known) : null;
      if (flagged) facts.append(fact('Flagged', flagged.text, { title: flagged.tooltip, dataset: { tone: flagged.tone } }));
      else if (figure) facts.append(fact(figure.label, figure.text, figure.title ? { title: figure.title } : undefined));
      facts.append(fact('Updated', shortDate(meta.updated_at)));
    } else {
      facts.querySelector('.tile-fact-value').textContent = shortDate(meta.updated_at);
    }
    // A glyph name that names no glyph draws the title's first letter.
    const toolIcon = blueprintRead ? known.icon ?? null : { glyph: '?', color: '', image: '' };
    const accent = blueprintRead && typeof known.accent_color === 'string' ? known.accent_color : '';
    return drawing.then((drawToolIcon) => {
      if (!drawToolIcon) return;
      icon.classList.remove('tile-icon-waiting');
      icon.replaceChildren(svgNode(drawToolIcon({ icon: toolIcon, title: meta.title, accent, size: 36 })));
    });
  };
  return { fill, press };
}
