// Drawing the tool in the editor: the page strip, the selection bar, the
// suggestion strip and the canvas (the themed surface with its cards, the
// sketch surface, group outlines, the pills of a selected part and the
// links between parts).

import { h } from '../../core/dom.js';
import { focusFirstItem, menuKeys } from '../../core/menu.js';
import { applyLook, drawPart, findKind as kindOf, partPlacement, partShowsTitle } from './parts_bridge.js';
import {
  boundsOf, currentPageId, groupParts, nextFreeRow, pageRename, pagesOf, partsOf, partsOnPage,
  removePage, setCell, sketchBox, sketchPart, swapCells, SKETCH_ROW,
} from './layout.js';
import { applyConnections, partLinks, suggestionStrip } from './suggest.js';
import { keysText, EVERYDAY_KINDS } from './editor_common.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const propsOf = (part) => (isObject(part?.props) ? part.props : {});

// ---- keeping the focus across a redraw

export { fieldTakenOver, focusCarries, rememberFocus, restoreFocus } from './redraw_focus.js';

// Whether the focus is in a field of the tool that takes typing.
export function typingInTool(root) {
  const el = document.activeElement;
  if (!el || !root.contains(el) || !el.closest('.tool-surface')) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  if (el.tagName !== 'INPUT') return false;
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'option'].includes(el.type);
}

// ---- the page strip

export function drawPageStrip(ed, slot) {
  const pages = pagesOf(ed.blueprint);
  slot.replaceChildren();
  if (!pages.length) return;
  const draft = ed.mode === 'Draft';
  const strip = h('div', { class: 'page-strip', attrs: { role: 'tablist' } });
  const choose = (id) => {
    ed.pageId = id;
    ed.selection.clear();
    ed.regionId = null;
    ed.pageNameEditing = false;
    ed.render();
  };
  const shownAs = { popup: 'Pop-up', panel: 'Side panel' };
  for (const page of pages) {
    const tab = page.show_as === 'popup' || page.show_as === 'panel';
    if (!draft && tab) continue;
    strip.append(h('button', {
      class: `page-tab${page.id === ed.pageId ? ' active' : ''}`,
      attrs: { role: 'tab', 'aria-selected': page.id === ed.pageId ? 'true' : 'false' },
      on: {
        click: () => choose(page.id),
        dblclick: () => { if (draft) { ed.pageId = page.id; ed.pageNameEditing = true; ed.render(); } },
      },
    }, String(page.title ?? ''), draft && shownAs[page.show_as] ? h('span', { class: 'page-mark', text: shownAs[page.show_as] }) : null));
  }
  if (!draft) {
    const extras = pages.filter((p) => p.show_as === 'popup' || p.show_as === 'panel');
    const right = h('div', { class: 'page-strip-right' }, extras.map((page) => h('button', {
      class: 'btn small', text: String(page.title ?? ''), on: { click: () => { ed.overlayPage = page.id; ed.redrawParts(); } },
    })));
    slot.append(h('div', { class: 'page-strip-row' }, strip, right));
    return;
  }
  strip.append(h('button', { class: 'btn small quiet', text: 'Add page', on: { click: () => ed.newPage() } }));
  const current = pages.find((p) => p.id === ed.pageId) || pages[0];
  const isFirst = current === pages[0];
  let tools;
  if (ed.pageNameEditing) {
    // Kept when it is left (or on Enter): so also as the page closes.
    const field = h('input', {
      class: 'field page-name', value: String(current.title ?? ''), attrs: { 'aria-label': 'Page name', 'data-commit-on': 'blur' },
    });
    let done = false;
    const finish = (apply) => {
      if (done) return;
      done = true;
      ed.pageNameEditing = false;
      const name = apply ? pageRename(current.title, field.value) : null;
      if (name) {
        ed.changeBlueprint((bp) => ({ ...bp, pages: pagesOf(bp).map((p) => (p.id === current.id ? { ...p, title: name } : p)) }));
      } else ed.render();
    };
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') finish(true);
      if (e.key === 'Escape') finish(false);
    });
    field.addEventListener('blur', () => finish(true));
    tools = field;
    queueMicrotask(() => { field.focus(); field.select(); });
  } else {
    const menu = h('div', { class: 'menu', hidden: true, attrs: { role: 'menu' } },
      h('button', { class: 'menu-item', text: 'Rename this page', attrs: { role: 'menuitem' }, on: { click: () => { ed.pageNameEditing = true; ed.render(); } } }),
      h('button', {
        class: 'menu-item', text: 'Remove this page', disabled: pages.length < 2, attrs: { role: 'menuitem' },
        on: { click: () => removePageFromStrip(ed, current) },
      }));
    const opener = h('button', {
      class: 'btn small quiet', text: '···', attrs: { 'aria-label': 'Page menu', 'aria-haspopup': 'menu' },
      on: { click: () => { menu.hidden = !menu.hidden; if (!menu.hidden) focusFirstItem(menu); } },
    });
    menuKeys(menu, { close: () => { menu.hidden = true; }, opener });
    tools = h('div', { class: 'page-tools' },
      h('label', { class: 'page-opens' }, 'Opens as ',
        h('select', {
          class: 'field small', disabled: isFirst,
          on: { change: (e) => ed.changeBlueprint((bp) => ({ ...bp, pages: pagesOf(bp).map((p) => (p.id === current.id ? { ...p, show_as: e.target.value } : p)) })) },
        }, [['tab', 'A tab'], ['popup', 'A pop-up'], ['panel', 'A side panel']].map(([v, t]) => h('option', { value: v, text: t, selected: (current.show_as || 'tab') === v })))),
      h('div', { class: 'menu-anchor' }, opener, menu));
  }
  slot.append(h('div', { class: 'page-strip-row' }, strip, tools));
}

function removePageFromStrip(ed, page) {
  let removed = 0;
  ed.changeBlueprint((bp) => {
    const out = removePage(bp, page.id);
    removed = out.removed;
    return out.blueprint;
  });
  ed.setBanner(keysText(`Removed the page “${page.title}”${removed ? ` and its ${removed} ${removed === 1 ? 'part' : 'parts'}` : ''}. Press Ctrl+Z to put it back.`), { stays: true });
}

// ---- the selection bar

export function drawSelectionBar(ed, slot) {
  slot.replaceChildren();
  if (ed.selection.size < 2) return;
  slot.append(h('div', { class: 'selection-bar' },
    h('span', { text: `${ed.selection.size} parts selected` }),
    h('button', {
      class: 'btn small', text: 'Group these',
      on: {
        click: () => {
          let id = null;
          ed.changeBlueprint((bp) => {
            const out = groupParts(bp, ed.selection);
            id = out.id;
            return out.blueprint;
          });
          ed.regionId = id;
          ed.render();
        },
      },
    })));
}

// ---- the suggestion strip

export function drawSuggestionStrip(ed, slot) {
  slot.replaceChildren();
  const onPage = partsOnPage(ed.blueprint, ed.pageId);
  if (!onPage.length || onPage.some((p) => p.widget_type === 'sketch.box')) return;
  const strip = suggestionStrip(ed.blueprint, { everyday: EVERYDAY_KINDS, labelOf: (k) => kindOf(k).label });
  if (!strip) return;
  const details = h('details', { class: 'suggest-strip', open: ed.stripOpen },
    h('summary', { text: strip.summary }),
    h('ul', {}, strip.details.map((line) => h('li', { text: line }))),
    h('div', { class: 'suggest-actions' },
      strip.add.map((offer) => h('button', { class: 'btn small', text: `Add ${kindOf(offer.kind).label || offer.label}`, on: { click: () => ed.addKind(offer.kind) } })),
      strip.connections.length ? h('button', {
        class: 'btn small primary', text: 'Connect now',
        on: {
          click: () => {
            let count = 0;
            ed.changeBlueprint((bp) => {
              const out = applyConnections(bp, strip.connections);
              count = out.count;
              return out.blueprint;
            });
            ed.setBanner(count
              ? `Connected ${count} ${count === 1 ? 'part' : 'parts'}. Names you kept were left as they are.`
              : 'There was nothing to connect.');
          },
        },
      }) : null));
  details.addEventListener('toggle', () => { ed.stripOpen = details.open; });
  slot.append(details);
}

// ---- the canvas

function cardPlacement(card, part, phone) {
  if (phone) return;
  const { column, row } = partPlacement(part);
  card.style.gridColumn = column;
  card.style.gridRow = row;
}

function drawPartBody(ed, part, body) {
  const draft = ed.mode === 'Draft';
  if (draft && part.widget_type === 'sketch.box') {
    const box = h('textarea', {
      class: 'sketch-text',
      value: String(part.note ?? ''),
      placeholder: 'What goes here? For example: the total owed, or a list of jobs and who is doing each.',
      attrs: { 'aria-label': 'What goes in this box' },
    });
    box.addEventListener('input', () => {
      ed.blueprint = { ...ed.blueprint, widgets: partsOf(ed.blueprint).map((p) => (p.id === part.id ? { ...p, note: box.value } : p)) };
    });
    box.addEventListener('change', () => ed.saveBlueprint());
    body.append(box);
    return;
  }
  const holder = h('div', { class: 'part-body-inner' });
  const zoom = Number(propsOf(part).zoom);
  if (Number.isFinite(zoom) && zoom >= 0.6 && zoom <= 3 && zoom !== 1) holder.style.zoom = String(zoom);
  body.append(holder);
  try {
    // The part draws from its own view of the data and hands back whole
    // new data; a part that waits for a picked row shows its waiting text.
    drawPart(holder, part, {
      appId: ed.appId,
      appTitle: String(ed.blueprint?.title ?? ''),
      data: ed.data,
      parts: partsOf(ed.blueprint),
      onMutateState: (next, reason) => ed.changeData(next, reason),
      onDropFilesIntoApp: (files) => ed.dropFiles(files),
      onTriggerConnectorPipe: (pressed) => ed.runTask(pressed),
    });
  } catch (err) {
    console.error(`The part ${part.id} could not be drawn`, err);
    holder.replaceChildren(h('p', { class: 'muted', text: 'This part could not be drawn.' }));
  }
}

function isOwnControl(target) {
  return target instanceof Element && Boolean(target.closest('input, textarea, select, button, label, a, [contenteditable], .part-pills'));
}

function partCard(ed, part, { phone }) {
  const draft = ed.mode === 'Draft';
  const kind = kindOf(part.widget_type);
  const selected = draft && ed.selection.has(part.id);
  const props = propsOf(part);
  const name = String(part.title ?? kind.label);
  const card = h('section', {
    class: `part-card${selected ? ' selected' : ''}${part.widget_type === 'sketch.box' ? ' sketch-card' : ''}`,
    dataset: { partId: part.id, kind: part.widget_type },
    attrs: { 'aria-label': draft && selected ? `${name}, selected` : name },
  });
  cardPlacement(card, part, phone);
  const noTitle = !partShowsTitle(part);
  if (draft && ed.notesShown && String(part.note ?? '').trim() && part.widget_type !== 'sketch.box') {
    card.append(h('span', { class: 'note-pin', text: 'Note', title: String(part.note) }));
  }
  if (!noTitle) {
    const title = h('header', { class: 'part-title' },
      h('span', { class: 'part-title-text', text: String(part.title ?? '') }),
      draft && part.title_locked ? h('span', { class: 'part-mark', text: '🔒', title: 'The name is kept when the tool is rebuilt' }) : null,
      draft && props.locked ? h('span', { class: 'part-mark', text: 'Locked' }) : null);
    if (draft) {
      title.draggable = true;
      title.addEventListener('dragstart', (e) => {
        e.dataTransfer?.setData('application/x-quorvel-part', part.id);
        if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
      });
      title.addEventListener('dblclick', () => {
        ed.selection = new Set([part.id]);
        ed.regionId = null;
        ed.dockTab = 'inspector';
        ed.focusNameNext = true;
        ed.render();
      });
    }
    card.append(title);
  }
  const body = h('div', { class: 'part-body' });
  card.append(body);
  drawPartBody(ed, part, body);
  if (!draft) return card;

  if (noTitle && part.widget_type !== 'sketch.box') {
    body.addEventListener('dblclick', () => {
      ed.selection = new Set([part.id]);
      ed.focusNameNext = true;
      ed.render();
    });
  }
  const choose = (adding) => {
    if (adding) {
      const next = new Set(ed.selection);
      if (next.has(part.id)) next.delete(part.id);
      else next.add(part.id);
      ed.select([...next]);
    } else ed.select([part.id]);
  };
  card.addEventListener('click', (event) => {
    if (isOwnControl(event.target)) return;
    choose(event.shiftKey);
  });
  // Without a mouse: each part is a stop of the Tab key, and Enter or Space
  // on it selects it (with Shift, adds it to the selection or takes it
  // out); the focus stays on it when the editor is drawn again, and the
  // part's settings come next.
  card.tabIndex = 0;
  card.title = selected ? 'Selected. Its settings are beside the page.' : 'Press Enter to select this part';
  card.addEventListener('keydown', (event) => {
    if (event.target !== card || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    ed.focusPartNext = part.id;
    choose(event.shiftKey);
  });
  card.addEventListener('dragover', (e) => {
    if (e.dataTransfer?.types?.includes('application/x-quorvel-part')) e.preventDefault();
  });
  card.addEventListener('drop', (e) => {
    const from = e.dataTransfer?.getData('application/x-quorvel-part');
    if (!from || from === part.id) return;
    e.preventDefault();
    ed.changeBlueprint((bp) => swapCells(bp, from, part.id));
  });
  if (selected && ed.selection.size === 1) card.append(pills(ed, part));
  return card;
}

function pills(ed, part) {
  const g = part.grid || {};
  const span = Number(g.col_span) || 6;
  const height = Number(g.row_span) || 1;
  const onPage = partsOnPage(ed.blueprint, ed.pageId);
  const at = onPage.findIndex((p) => p.id === part.id);
  const set = (changes) => ed.changeBlueprint((bp) => setCell(bp, part.id, changes));
  const pill = (text, run, { active = false, disabled = false, title } = {}) => h('button', {
    class: `pill${active ? ' active' : ''}`, text, title, disabled, attrs: { 'aria-pressed': active ? 'true' : null }, on: { click: run },
  });
  // A bar at the foot of the selected card: floating beside or above it, it
  // covered the text of the parts next to it.
  return h('div', { class: 'part-pills no-print', attrs: { role: 'toolbar', 'aria-label': 'Size and place' } },
    pill('1/3', () => set({ col_span: 4 }), { active: span === 4 }),
    pill('1/2', () => set({ col_span: 6 }), { active: span === 6 }),
    pill('Full', () => set({ col_span: 12, col: 1 }), { active: span === 12 }),
    pill('Less', () => set({ row_span: Math.max(1, height - 1) }), { disabled: height <= 1 }),
    pill('More', () => set({ row_span: Math.min(8, height + 1) }), { disabled: height >= 8 }),
    pill('Move earlier', () => ed.changeBlueprint((bp) => swapCells(bp, part.id, onPage[at - 1].id)), { disabled: at <= 0 }),
    pill('Move later', () => ed.changeBlueprint((bp) => swapCells(bp, part.id, onPage[at + 1].id)), { disabled: at < 0 || at >= onPage.length - 1 }),
    pill('Copy', () => ed.copySelection(false)),
    part.widget_type === 'sketch.box' ? pill('Remove', () => ed.removeSelection(false)) : null);
}

function groupOutlines(ed, surface) {
  for (const region of Array.isArray(ed.blueprint.regions) ? ed.blueprint.regions : []) {
    const members = partsOnPage(ed.blueprint, ed.pageId).filter((p) => (region.widget_ids || []).includes(p.id));
    if (!members.length) continue;
    const b = boundsOf(members);
    const outline = h('div', {
      class: `group-outline${ed.regionId === region.id ? ' selected' : ''}`,
      style: { gridColumn: `${b.col} / span ${b.col_span}`, gridRow: `${b.row} / span ${b.row_span}` },
    }, h('button', {
      class: 'group-badge', text: String(region.title ?? ''), title: String(region.note ?? ''),
      on: { click: () => { ed.dockTab = 'inspector'; ed.select((region.widget_ids || []).filter((id) => partsOf(ed.blueprint).some((p) => p.id === id)), region.id); } },
    }));
    surface.append(outline);
  }
}

// The drawing surface for boxes: the whole page when it is blank (or holds
// only sketch boxes), else a one-row strip after the last row.
function sketchSurface(ed, { strip, rows, firstRow, withText }) {
  const surface = h('div', { class: `sketch-surface${strip ? ' sketch-strip' : ''}`, attrs: { 'aria-label': 'Drag here to draw a box' } });
  if (!strip) surface.style.height = `${rows * SKETCH_ROW}px`;
  // A blank tool's surface leaves room for the request box and Build tool
  // under it in a window of 800 pixels; it grows with the boxes drawn.
  if (!strip && withText) surface.style.height = `min(${rows * SKETCH_ROW}px, max(${3 * SKETCH_ROW}px, calc(100vh - 364px)))`;
  if (withText) {
    surface.append(h('div', { class: 'sketch-intro' },
      h('h2', { text: 'Sketch your tool' }),
      h('p', { text: 'Drag anywhere here to draw a box, then write what you want in it: a list of jobs and who is doing each, the total owed, a chart by month. Press Build tool and Quorvel turns each box into a working part.' }),
      h('p', {}, 'Or describe the whole tool in the box below, or attach a file to build from. ',
        h('button', { class: 'link', text: 'How sketching works', dataset: { helpLink: '1' } }))));
  } else if (strip) {
    surface.append(h('span', { class: 'muted', text: 'Drag here to draw another box and write what goes in it.' }));
  }
  const band = h('div', { class: 'sketch-band', hidden: true });
  surface.append(band);
  let start = null;
  const point = (e) => {
    const r = surface.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  surface.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button, a'))) return;
    start = point(e);
    surface.setPointerCapture?.(e.pointerId);
  });
  surface.addEventListener('pointermove', (e) => {
    if (!start) return;
    const now = point(e);
    const width = surface.clientWidth;
    const cell = sketchBox({ from: start, to: now, width, onStrip: strip, firstRow: 0 });
    const pitch = (width + 14) / 12;
    band.hidden = false;
    band.style.left = `${(cell.col - 1) * pitch}px`;
    band.style.width = `${cell.col_span * pitch - 14}px`;
    if (strip) {
      band.style.top = '0px';
      band.style.height = `${Math.max(24, Math.abs(now.y - start.y))}px`;
    } else {
      band.style.top = `${cell.row * SKETCH_ROW}px`;
      band.style.height = `${cell.row_span * SKETCH_ROW - 14}px`;
    }
  });
  const finish = (e) => {
    if (!start) return;
    const from = start;
    start = null;
    band.hidden = true;
    const cell = sketchBox({ from, to: point(e), width: surface.clientWidth, onStrip: strip, firstRow });
    let id = null;
    ed.changeBlueprint((bp) => {
      const out = sketchPart(bp, cell, ed.pageId);
      id = out.id;
      return out.blueprint;
    });
    ed.selection = new Set([id]);
    ed.regionId = null;
    ed.render();
    const box = [...ed.root.querySelectorAll('[data-part-id]')].find((c) => c.dataset.partId === id)?.querySelector('.sketch-text');
    box?.focus();
  };
  surface.addEventListener('pointerup', finish);
  surface.addEventListener('pointercancel', () => { start = null; band.hidden = true; });
  return surface;
}

function overlayBox(ed, surfaceFor) {
  const page = pagesOf(ed.blueprint).find((p) => p.id === ed.overlayPage);
  if (!page || ed.mode === 'Draft') return null;
  const close = () => { ed.overlayPage = null; ed.redrawParts(); };
  const box = h('div', { class: `page-overlay page-overlay-${page.show_as === 'panel' ? 'panel' : 'popup'}`, attrs: { role: 'dialog', 'aria-label': String(page.title ?? '') } },
    h('div', { class: 'page-overlay-head' }, h('strong', { text: String(page.title ?? '') }), h('button', { class: 'btn small', text: 'Close', on: { click: close } })),
    surfaceFor(page.id));
  box.tabIndex = -1;
  const backdrop = h('div', { class: 'page-overlay-backdrop' }, box);
  backdrop.addEventListener('pointerdown', (e) => { if (e.target === backdrop) close(); });
  backdrop.addEventListener('keydown', (e) => { if (e.key === 'Escape') close(); });
  // Escape reaches the box once it has the focus.
  queueMicrotask(() => { if (!box.contains(document.activeElement)) box.focus(); });
  return backdrop;
}

function partsSurface(ed, pageId) {
  const phone = ed.viewport === 'phone';
  const surface = h('div', { class: `tool-surface${phone ? ' phone' : ''}` });
  applyLook(surface, ed.blueprint.theme);
  if (ed.mode === 'Draft' && ed.notesShown && !phone) groupOutlines(ed, surface);
  for (const part of partsOnPage(ed.blueprint, pageId)) surface.append(partCard(ed, part, { phone }));
  return surface;
}

// A tool in use without any part is a page of its own (a mini app a model
// wrote); one that was never built says so instead.
const NEVER_BUILT = ['Nothing built yet', 'An empty page.', 'Blank canvas'];

function showsOwnPage(blueprint) {
  const about = String(blueprint?.description ?? '');
  return partsOf(blueprint).length === 0 && about.trim() !== '' && !NEVER_BUILT.some((words) => about.includes(words));
}

// The tool's own page, as its own window shows it: served by the program's
// bridge, which takes the pairing token once and moves the frame on to the
// page's own address, where the page reaches this tool's data only. Its
// frame opens no window and moves no page above it.
function ownPageFrame(ed) {
  const frame = h('iframe', {
    class: 'own-page-frame',
    attrs: {
      title: String(ed.blueprint.title ?? 'The tool’s page'),
      sandbox: 'allow-scripts allow-forms allow-modals allow-downloads',
      referrerpolicy: 'no-referrer',
    },
  });
  const said = h('p', { class: 'muted own-page-say', attrs: { role: 'status' } });
  Promise.resolve()
    .then(() => ed.client.getCompanionInfo())
    .then((info) => {
      const base = typeof info?.server_url === 'string' ? info.server_url : '';
      if (!/^https?:\/\//.test(base)) throw new Error('no bridge');
      const token = typeof info.pairing_token === 'string' && info.pairing_token ? `?token=${encodeURIComponent(info.pairing_token)}` : '';
      frame.src = `${base}/api/apps/${encodeURIComponent(ed.appId)}/html${token}`;
    })
    .catch(() => {
      said.textContent = 'This tool’s page could not be shown here. Open it in its own window.';
    });
  return h('div', { class: 'own-page', dataset: { appId: String(ed.appId) } }, frame, said);
}

export function drawCanvas(ed, slot) {
  ed.pageId = currentPageId(ed.blueprint, ed.pageId);
  const draft = ed.mode === 'Draft';
  const phone = ed.viewport === 'phone';
  const onPage = partsOnPage(ed.blueprint, ed.pageId);
  const canvas = h('div', { class: 'editor-canvas' });
  if (!onPage.length) {
    if (draft) {
      if (phone) canvas.append(h('div', { class: 'canvas-empty' }, h('strong', { text: 'Sketch your tool' }), h('p', { class: 'muted', text: 'Switch to Computer to draw boxes.' })));
      else canvas.append(sketchSurface(ed, { strip: false, rows: Math.max(5, nextFreeRow(ed.blueprint, ed.pageId) + 1), firstRow: 1, withText: true }));
    } else if (showsOwnPage(ed.blueprint)) {
      // The page keeps its own state and saves its own changes: a redraw for
      // new data leaves its frame as it is, since a frame put in again loads
      // again.
      if (slot.querySelector(`.own-page[data-app-id="${CSS.escape(String(ed.appId))}"]`)) return;
      canvas.append(ownPageFrame(ed));
    } else {
      canvas.append(h('div', { class: 'canvas-empty' }, h('strong', { text: 'Nothing here yet' }), h('p', { class: 'muted', text: 'Press Edit to start building this tool.' })));
    }
    slot.replaceChildren(canvas);
    return;
  }
  const onlySketches = onPage.every((p) => p.widget_type === 'sketch.box');
  if (draft && !phone && onlySketches) {
    const holder = h('div', { class: 'sketch-layer' });
    holder.append(sketchSurface(ed, { strip: false, rows: Math.max(5, nextFreeRow(ed.blueprint, ed.pageId) + 1), firstRow: 1, withText: false }));
    const surface = partsSurface(ed, ed.pageId);
    surface.classList.add('over-sketch');
    holder.append(surface);
    canvas.append(holder);
  } else {
    canvas.append(partsSurface(ed, ed.pageId));
    if (draft && !phone) canvas.append(sketchSurface(ed, { strip: true, rows: 1, firstRow: nextFreeRow(ed.blueprint, ed.pageId), withText: false }));
  }
  const overlay = overlayBox(ed, (pageId) => partsSurface(ed, pageId));
  if (overlay) canvas.append(overlay);
  slot.replaceChildren(canvas);
  if (draft && ed.linksShown && !phone) drawLinks(ed, canvas);
}

// ---- links between parts, drawn over the canvas

function drawLinks(ed, canvas) {
  const links = partLinks(ed.blueprint, ed.data, (t) => kindOf(t).category);
  const draw = () => {
    canvas.querySelector('.links-layer')?.remove();
    if (!canvas.isConnected || !links.length) return;
    const base = canvas.getBoundingClientRect();
    const box = (id) => {
      const card = [...canvas.querySelectorAll('[data-part-id]')].find((c) => c.dataset.partId === id);
      if (!card) return null;
      const r = card.getBoundingClientRect();
      return { left: r.left - base.left, top: r.top - base.top, right: r.right - base.left, bottom: r.bottom - base.top };
    };
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('class', 'links-layer');
    svg.setAttribute('width', String(canvas.scrollWidth));
    svg.setAttribute('height', String(canvas.scrollHeight));
    const fanOut = new Map();
    const ordered = [...links].sort((a, b) => (box(a.to)?.left ?? 0) - (box(b.to)?.left ?? 0));
    for (const link of ordered) {
      const a = box(link.from);
      const b = box(link.to);
      if (!a || !b) continue;
      const n = fanOut.get(link.from) || 0;
      fanOut.set(link.from, n + 1);
      const shift = n * 10;
      const sideBySide = a.right <= b.left || b.right <= a.left;
      let d;
      if (sideBySide) {
        const leftToRight = a.right <= b.left;
        const x1 = leftToRight ? a.right : a.left;
        const y1 = (a.top + a.bottom) / 2 + shift;
        const x2 = leftToRight ? b.left : b.right;
        const y2 = (b.top + b.bottom) / 2;
        const mid = (x1 + x2) / 2;
        d = `M${x1},${y1} C${mid},${y1} ${mid},${y2} ${x2},${y2}`;
      } else {
        const down = a.bottom <= b.top;
        const x1 = (a.left + a.right) / 2 + shift;
        const y1 = down ? a.bottom : a.top;
        const x2 = (b.left + b.right) / 2;
        const y2 = down ? b.top : b.bottom;
        const mid = (y1 + y2) / 2;
        d = `M${x1},${y1} C${x1},${mid} ${x2},${mid} ${x2},${y2}`;
      }
      const path = document.createElementNS(ns, 'path');
      path.setAttribute('d', d);
      const hot = ed.selection.has(link.from) || ed.selection.has(link.to);
      path.setAttribute('class', `link${link.dashed ? ' dashed' : ''}${hot ? ' hot' : ''}`);
      svg.append(path);
    }
    canvas.append(svg);
  };
  requestAnimationFrame(draw);
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver(() => {
      if (!canvas.isConnected) observer.disconnect();
      else draw();
    });
    observer.observe(canvas);
  }
}
