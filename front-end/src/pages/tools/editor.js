// The tool editor: a tool's blueprint and data, in Draft (designing: parts
// on a 12-column grid, sketches, notes, groups, pages, looks, building by
// request) or in use (Committed: the parts are live and edit the rows).
//
// The editor keeps one state object; every change goes through a handful of
// operations (change the blueprint, change the data, undo) that push an undo
// step, save, and draw again. Drawing the canvas is editor_canvas.js, the
// dock is inspector.js, the gallery gallery.js.

import { append, copyText, h } from '../../core/dom.js';
import { pageGoing } from '../../client/dev_bridge.js';
import { openEventStream } from '../../client/events.js';
import {
  findKind as kindOf, firstLook, LOOKS, openAppDialog, openShareDialog, READY_MADE_SETS, resetPeriodicColumns, viewOverTable,
} from './parts_bridge.js';
import {
  addPage, addPartOfKind, addReadyMadeSet, copyParts, currentPageId, lineUpParts, packParts, pageOfPart, partsOf, removeParts,
  renamed,
} from './layout.js';
import { UndoStack, keptDataDiffers, snapshotDiffers } from './undo.js';
import {
  keepRequestTyping, keepTyping, requestKept, requestTyped, restoreTyping, saveTypingOnLeave,
} from './typing_draft.js';
import { DataSync, CHECK_EVERY_MS, KEPT_ASIDE } from './saving.js';
import { mergeData } from './merge.js';
import { withSampleData, sampleSetForPack } from './sample_data.js';
import {
  afterBuild, BUILD_FAILED, BUILD_STOPPED, builtBanner, changeBanner, changedNothing, FIRST_PROGRESS, globalScope, hasBuildInput, NOTHING_TO_BUILD,
  dropAnswer, dropTakesBack, dropText, progressLine, readFileForDrop, readFileForTool, rowsChanged, withoutRows,
} from './build.js';
import {
  drawCanvas, drawPageStrip, drawSelectionBar, drawSuggestionStrip, fieldTakenOver, focusCarries, rememberFocus, restoreFocus, typingInTool,
} from './editor_canvas.js';
import { drawDock } from './inspector.js';
import { openGallery } from './gallery.js';
import { openTaskDialog } from '../tasks/tasks_page.js';
import { partLinks } from './suggest.js';
import { summaryText } from './tool_copy.js';
import { inTextField, keysText, isApplePlatform } from './editor_common.js';
import { editorClient, isNewTool } from './leaving.js';
import { focusFirstItem, menuKeys } from '../../core/menu.js';

const QUICK_ROW = [
  ['Heading', 'text.heading'], ['Table', 'data.grid'], ['Big number', 'viz.metric'], ['Bar chart', 'viz.bar'],
  ['Donut chart', 'viz.donut'], ['Checklist', 'data.checklist'], ['Timeline', 'data.timeline'],
  ['Line chart', 'viz.line'], ['Notice', 'text.callout'], ['File drop area', 'media.dropzone'],
];

const BANNER_MS = 6000;
// What a banner that stays until dismissed is set with.
const STAYS = { stays: true };
// The widest window that opens a tool in the Phone layout.
const PHONE_WIDTH = 600;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The first whole-tool or part save failure a person must hear about.
export function saveFailureText(what, err) {
  const reason = String(err?.message ?? err ?? '').trim();
  return `The ${what} could not be saved${reason ? `: ${reason}` : ''}. Your change is still on this page; try again.`;
}

// Opens the editor on a tool into `container`. Throws when the blueprint or
// the data cannot be read (the page then stays as it was).
export async function openEditor(container, meta, options) {
  const client = editorClient(options.client);
  const toolWindow = Boolean(options.toolWindow);
  const params = new URLSearchParams(window.location.search);
  let blueprint = await client.loadAppBlueprint(meta.app_id);
  const data = await client.loadMiniAppData(meta.app_id);
  if (!isObject(blueprint)) throw new Error('That tool has no layout.');
  // A blueprint made afresh in place of one that could not be read says so.
  const keptAside = isObject(blueprint[KEPT_ASIDE]) ? String(blueprint[KEPT_ASIDE].note ?? '') : '';
  if (KEPT_ASIDE in blueprint) {
    blueprint = { ...blueprint };
    delete blueprint[KEPT_ASIDE];
  }
  if (!blueprint.theme) blueprint = { ...blueprint, theme: firstLook() };

  const ed = {
    appId: meta.app_id,
    meta,
    client,
    options,
    toolWindow,
    blueprint,
    data: isObject(data) ? data : {},
    base: isObject(data) ? data : {},
    mode: toolWindow ? 'Committed' : (blueprint.mode === 'Committed' ? 'Committed' : 'Draft'),
    // A narrow window (a phone opening a shared tool) starts in the Phone
    // layout; the main window is never that narrow.
    viewport: params.get('vp') === 'phone' || window.innerWidth <= PHONE_WIDTH ? 'phone' : 'desktop',
    notesShown: true,
    linksShown: false,
    dockTab: params.get('rtab') === 'theme' ? 'theme' : 'inspector',
    pageId: '',
    pageNameEditing: false,
    overlayPage: null,
    selection: new Set(),
    regionId: null,
    undo: new UndoStack(),
    partOptions: {},
    libraryThemes: [],
    building: false,
    stopRequested: false,
    progress: '',
    banner: keptAside,
    bannerStays: true,
    attached: [],
    built: false,
    request: String(blueprint.global_prompt ?? ''),
    sampleTurn: 0,
    galleryOpen: false,
    stripOpen: params.get('copilot') === 'open',
    menuOpen: false,
    moreOptionsOpen: false,
    focusNameNext: false,
    root: h('div', { class: 'editor' }),
  };
  ed.pageId = currentPageId(ed.blueprint, '');
  const first = partsOf(ed.blueprint)[0];
  if (first) ed.selection.add(first.id);

  ed.sync = new DataSync({
    appId: ed.appId,
    load: () => client.loadMiniAppData(ed.appId),
    save: (d) => client.saveMiniAppData(ed.appId, d),
    mine: () => ed.data,
    base: () => ed.base,
    setBase: (d) => { ed.base = d; },
    show: (d) => {
      sealUndo(ed);
      ed.data = d;
      redrawParts(ed, { fromElsewhere: true });
    },
    typing: () => typingInTool(ed.root) && !focusCarries(ed.root),
    hidden: () => document.visibilityState === 'hidden',
    onFailure: (err) => {
      console.error('The data could not be saved', err);
      saveFailed(ed, 'rows', saveFailureText('change to the rows', err));
    },
    onSaved: () => saveLanded(ed, 'rows'),
    onRefused: (err) => setBanner(ed, err?.message || 'The change was not saved: the rows were changed elsewhere.', STAYS),
    onMerged: (note) => setBanner(ed, String(note?.note ?? '')),
    onKept: (text) => setBanner(ed, text, STAYS),
  });

  // ---- the operations every control uses
  ed.pushUndo = () => {
    sealUndo(ed);
    ed.undo.push(ed.blueprint, ed.data);
  };
  ed.saveBlueprint = () => {
    const sent = ed.blueprint;
    const saving = client.saveAppBlueprint(ed.appId, sent).then((answer) => {
      saveLanded(ed, 'tool');
      // The file the save replaced, changed outside Quorvel or not readable,
      // was kept aside first: where.
      if (isObject(answer) && isObject(answer[KEPT_ASIDE])) {
        const note = String(answer[KEPT_ASIDE].note ?? '');
        const { [KEPT_ASIDE]: _kept, ...stored } = answer;
        if (note) setBanner(ed, note, STAYS);
        return stored;
      }
      return answer;
    }, (err) => {
      console.error('The blueprint could not be saved', err);
      saveFailed(ed, 'tool', saveFailureText('tool', err));
    });
    ed.blueprintSaves = Promise.allSettled([ed.blueprintSaves, saving]);
    return saving;
  };
  ed.saveData = () => ed.sync.save();
  // Changes the blueprint: fn(blueprint) -> new blueprint.
  ed.changeBlueprint = (fn, { undo = true, save = true, pack = false, banner, bannerStays = false } = {}) => {
    if (undo) ed.pushUndo();
    let next = fn(ed.blueprint);
    if (pack) next = packParts(next);
    ed.blueprint = next;
    ed.selection = new Set([...ed.selection].filter((id) => partsOf(next).some((p) => p.id === id)));
    ed.pageId = currentPageId(next, ed.pageId);
    if (banner !== undefined) setBanner(ed, banner, { quiet: true, stays: bannerStays });
    if (save) ed.saveBlueprint();
    render(ed);
  };
  // A part's change of the data: a whole new data object and a reason.
  // Made from the data the part was drawn with; rows taken in from
  // elsewhere since (drawing again waited for a press) stay.
  ed.changeData = (next, _reason) => {
    if (keptDataDiffers(ed.data, next)) ed.pushUndo();
    ed.data = ed.drawnData && ed.drawnData !== ed.data && isObject(next) ? mergeData(ed.drawnData, next, ed.data) : next;
    redrawParts(ed, { ownChange: true });
    ed.saveData();
  };
  // A task button: the task dialog with the part's note as the goal, planned
  // at once when there is one; a run that changed this tool has its data
  // read again once the button's own save is done.
  ed.runTask = (part) => {
    const goal = String(part?.note ?? '').trim();
    let modal = null;
    modal = openTaskDialog({
      client,
      initialGoal: goal,
      planAtOnce: goal !== '',
      // "Open <this tool>" after the run: the tool is open already.
      openTool: (appId) => (appId === ed.appId ? modal?.close() : options.openTool?.(appId)),
      setWorking: options.setWorking,
      toolChanged: async (appId) => {
        if (appId !== ed.appId) return;
        await ed.sync.chain.catch(() => {});
        try {
          const fresh = await client.loadMiniAppData(ed.appId);
          sealUndo(ed);
          ed.data = isObject(fresh) ? fresh : {};
          ed.base = ed.data;
          redrawParts(ed);
        } catch (err) {
          setBanner(ed, err?.message || 'The tool could not be read again.', STAYS);
        }
      },
    });
  };
  ed.render = () => render(ed);
  ed.redrawParts = () => redrawParts(ed);
  ed.setBanner = (text, how) => setBanner(ed, text, how);
  ed.select = (ids, regionId = null) => {
    ed.selection = new Set(ids);
    ed.regionId = regionId;
    render(ed);
  };
  ed.addKind = (type) => {
    const kind = kindOf(type);
    ed.pushUndo();
    // A checklist or a timeline added beside a table reads its rows.
    const grids = partsOf(ed.blueprint).filter((p) => p.widget_type === 'data.grid' && p.binding_key);
    const table = grids.find((p) => pageOfPart(ed.blueprint, p) === ed.pageId) || grids[0];
    const over = viewOverTable(type, kind.defaultProps, table, ed.data);
    const added = over ? { ...kind, defaultBindingKey: over.binding_key, defaultProps: over.props } : kind;
    const { blueprint: next, id } = addPartOfKind(ed.blueprint, added, ed.pageId);
    ed.blueprint = next;
    ed.selection = new Set([id]);
    ed.regionId = null;
    ed.dockTab = 'inspector';
    // The new part is often below what the window shows: the page goes to
    // it, and it has the focus, selected.
    ed.revealPartNext = id;
    ed.saveBlueprint();
    render(ed);
  };
  ed.openGallery = () => openGallery(ed);
  ed.newPage = () => newPage(ed);
  ed.build = (scope, request, how) => buildTool(ed, scope, request, how);
  ed.dropFiles = (files) => dropFiles(ed, files);
  ed.copySelection = (fromKeys) => {
    if (!ed.selection.size) return;
    ed.pushUndo();
    const { blueprint: next, ids } = copyParts(ed.blueprint, ed.selection);
    ed.blueprint = next;
    ed.selection = new Set(ids);
    ed.saveBlueprint();
    if (fromKeys) setBanner(ed, `Copied ${ids.length} ${ids.length === 1 ? 'part' : 'parts'}.`);
    render(ed);
  };
  ed.removeSelection = (fromKeys) => {
    if (ed.regionId) {
      const region = (ed.blueprint.regions || []).find((r) => r.id === ed.regionId);
      if (region) {
        ed.changeBlueprint((bp) => ({ ...bp, regions: (bp.regions || []).filter((r) => r.id !== region.id) }));
        ed.regionId = null;
        setBanner(ed, keysText(`Removed the group "${region.title}" and kept its parts. Press Ctrl+Z to put it back.`), STAYS);
        render(ed);
        return;
      }
    }
    const n = ed.selection.size;
    if (!n) return;
    const gone = new Set(ed.selection);
    ed.changeBlueprint((bp) => removeParts(bp, gone));
    ed.selection.clear();
    if (fromKeys) {
      setBanner(ed, keysText(`Removed ${n} ${n === 1 ? 'part' : 'parts'}. Press Ctrl+Z to put ${n === 1 ? 'it' : 'them'} back.`), STAYS);
      render(ed);
    }
  };
  ed.undoLast = () => {
    let snap = ed.undo.pop();
    while (snap && !snapshotDiffers(snap, ed.blueprint, ed.data)) snap = ed.undo.pop();
    if (!snap) {
      setBanner(ed, 'There is nothing to undo.');
      render(ed);
      return;
    }
    // Undoing in use leaves the tool in use, and in Draft in Draft. The
    // description of a tool still to be built is no step to undo: it stays.
    const description = toBeBuilt(ed.blueprint) ? { global_prompt: String(ed.blueprint.global_prompt ?? '') } : {};
    ed.blueprint = { ...snap.blueprint, mode: ed.blueprint.mode, ...description };
    // Only this page's own step is undone: what came in from elsewhere
    // after it stays.
    ed.data = snap.after && snap.after !== ed.data ? mergeData(snap.after, snap.data, ed.data) : snap.data;
    ed.pageId = currentPageId(ed.blueprint, ed.pageId);
    ed.selection = new Set([...ed.selection].filter((id) => partsOf(ed.blueprint).some((p) => p.id === id)));
    ed.saveBlueprint();
    ed.saveData();
    setBanner(ed, 'Undid the last change.');
    render(ed);
  };
  ed.setMode = async (mode) => {
    if (mode === 'Committed') {
      ed.pushUndo();
      setBanner(ed, '');
    }
    try {
      const answer = await client.setAppBlueprintMode(ed.appId, mode);
      if (isObject(answer)) ed.blueprint = answer.theme ? answer : { ...answer, theme: ed.blueprint.theme };
    } catch (err) {
      setBanner(ed, err?.message || 'The mode could not be changed.', STAYS);
    }
    ed.mode = mode;
    // The focus stays with the work: in use, on the tool's first control;
    // back in Draft, on Use tool, where Edit was.
    ed.focusNext = mode === 'Committed' ? 'tool' : '.editor-use-tool';
    render(ed);
  };
  ed.titleChanged = (title) => options.titleChanged?.(title);

  container.replaceChildren(ed.root);
  applyStartParameters(ed, params);
  render(ed);
  ed.titleChanged(ed.blueprint.title || meta.title);
  // Typing into a cell survives a reload of the page: what was being typed
  // when the tool was last open here goes back into its cell.
  keepTyping(ed.root, ed.appId);
  restoreTyping(ed.root, ed.appId);
  // And it is saved as the page is hidden or closed, once every save the
  // page sent (the typing's among them) is answered.
  ed.stopSavingTyping = saveTypingOnLeave(ed.root, async () => {
    await ed.sync.chain.catch(() => {});
    await ed.blueprintSaves;
  });
  // So does a description typed before the reload, which goes back into
  // its box, kept, with the focus to go on typing.
  // (One saved as the page went, while it was being typed, is in the tool
  // already: the focus goes back all the same.)
  const typed = ed.mode === 'Draft' && toBeBuilt(ed.blueprint) ? requestTyped(ed.appId) : null;
  if (typed !== null) {
    const lost = typed !== ed.request;
    keepRequest(ed, typed);
    if (lost) render(ed);
    ed.root.querySelector('.editor-request')?.focus();
  }
  // A tool just made by New tool starts with the focus in its description,
  // where a person says what the tool is for.
  if (ed.mode === 'Draft' && isNewTool(ed.appId) && !partsOf(ed.blueprint).length) ed.root.querySelector('.editor-request')?.focus();

  // Part options and library looks arrive without waiting.
  client.partOptions().then((o) => {
    ed.partOptions = isObject(o) ? o : {};
    if (ed.mode === 'Draft' && ed.dockTab === 'inspector') render(ed);
  }).catch(() => {});
  client.listLibraryThemes().then((t) => {
    ed.libraryThemes = Array.isArray(t) ? t : [];
    if (ed.mode === 'Draft' && ed.dockTab === 'theme') render(ed);
  }).catch(() => {});

  installHandlers(ed);
  return ed;
}

function applyStartParameters(ed, params) {
  const pack = params.get('pack');
  const look = LOOKS.find((l) => l.id === params.get('apptheme'));
  if (look) {
    ed.blueprint = { ...ed.blueprint, theme: structuredClone(look) };
    ed.saveBlueprint();
  }
  if (pack) {
    const set = READY_MADE_SETS.find((s) => s.id === pack);
    if (set) {
      const { blueprint, ids } = addReadyMadeSet({ ...ed.blueprint, widgets: [], regions: [] }, set, kindOf);
      ed.blueprint = blueprint;
      ed.selection = new Set(ids.slice(0, 1));
      setBanner(ed, `Added ${set.name}: ${ids.length} parts.`, { quiet: true });
      ed.saveBlueprint();
    }
  }
  if (params.get('sample') === '1') {
    const { data, title } = withSampleData(ed.data, sampleSetForPack(pack));
    ed.data = data;
    ed.saveData();
    if (params.get('quiet') !== '1') setBanner(ed, `Added sample data: ${title}. Choose Add sample data again for a different set.`, { quiet: true, stays: true });
  }
  if (params.get('region') === 'demo' && partsOf(ed.blueprint).length >= 2) {
    const parts = partsOf(ed.blueprint);
    const members = parts.slice(1, 3).map((p) => p.id);
    const region = {
      id: 'reg_demo_group',
      title: 'Synced Intake & Metric Group',
      note: 'When new files or receipts are dropped in the dropzone, work out the total again and highlight items over $1,000.',
      widget_ids: members,
      bounds: { col: 1, row: 2, col_span: 12, row_span: 1 },
    };
    ed.blueprint = { ...ed.blueprint, regions: [...(ed.blueprint.regions || []).filter((r) => r.id !== region.id), region] };
    ed.selection = new Set(members);
    ed.regionId = region.id;
  }
  if (params.get('mode') === 'committed') {
    ed.mode = 'Committed';
    setBanner(ed, '', { quiet: true });
  }
  if (params.get('gallery') === '1') ed.galleryOpen = true;
}

// ---- the banner

// A failed save is said until a save of the same kind lands: each save
// sends the whole tool or all of its rows, the change that failed with them.
function saveFailed(ed, kind, text) {
  ed.saveFailures = { ...ed.saveFailures, [kind]: text };
  setBanner(ed, text, STAYS);
}

function saveLanded(ed, kind) {
  const text = ed.saveFailures?.[kind];
  if (!text) return;
  ed.saveFailures = { ...ed.saveFailures, [kind]: null };
  if (ed.banner === text) setBanner(ed, '');
}

// A banner goes after a while unless whoever sets it says it `stays`: one
// that tells of a failure or asks the person to do something stays until
// dismissed, whatever its words.
export function setBanner(ed, text, { quiet = false, stays = false } = {}) {
  ed.banner = String(text ?? '');
  ed.bannerStays = Boolean(stays);
  clearTimeout(ed.bannerTimer);
  ed.bannerTimer = null;
  if (!quiet) drawBanner(ed);
}

function drawBanner(ed) {
  const slot = ed.root.querySelector('.editor-banner-slot');
  if (!slot) return;
  slot.replaceChildren();
  if (!ed.banner) return;
  const banner = h('div', { class: 'banner editor-banner', attrs: { role: 'status' } },
    h('span', { class: 'banner-text', text: ed.banner }),
    h('button', { class: 'btn small quiet', text: 'Dismiss', on: { click: () => setBanner(ed, '') } }));
  slot.append(banner);
  if (ed.bannerStays) return;
  const start = () => {
    clearTimeout(ed.bannerTimer);
    ed.bannerTimer = setTimeout(() => setBanner(ed, ''), BANNER_MS);
  };
  banner.addEventListener('pointerenter', () => clearTimeout(ed.bannerTimer));
  banner.addEventListener('pointerleave', start);
  start();
}

// ---- undo

// Notes on the newest undo step the data as the step left it, once data
// from elsewhere is about to come in or the next step begins: undoing the
// step then takes back its own changes and no one else's.
function sealUndo(ed) {
  const top = ed.undo.top;
  if (top && !('after' in top)) top.after = ed.data;
}

// ---- drawing

// A redraw while a pointer button is held takes away what the pointer is
// pressing: the button let go of is another one, and the press clicks
// nothing. Data that comes from elsewhere (another window's rows, a save's
// answer) is drawn once the button is released, as is a redraw right after
// a field's value changed (the change fires as the field loses the focus
// to that press).
const CHANGE_THEN_PRESS_MS = 1000;
function redrawWaits(ed, full, fromElsewhere) {
  if (!ed.pointerHeld) return false;
  if (!fromElsewhere && Date.now() - (ed.lastFieldChange || 0) > CHANGE_THEN_PRESS_MS) return false;
  ed.pendingRedraw = ed.pendingRedraw === 'full' || full ? 'full' : 'parts';
  return true;
}

function redrawParts(ed, { ownChange = false, fromElsewhere = false } = {}) {
  if (redrawWaits(ed, false, fromElsewhere)) return undefined;
  const focus = rememberFocus(ed.root, { carryTyped: !ownChange });
  const canvas = ed.root.querySelector('.editor-canvas-slot');
  if (!canvas) return render(ed, { fromElsewhere });
  drawCanvas(ed, canvas);
  // What was typed in a field that is gone is kept by the part as a change
  // of the data it was drawn with, so the drawn data is still that one here.
  restoreFocus(ed.root, focus);
  ed.drawnData = ed.data;
  const undo = ed.root.querySelector('.editor-undo');
  if (undo) undo.disabled = ed.undo.size === 0;
  return undefined;
}

// The editor's own fields (the tool's name, the description box) are drawn
// anew with the rest: the one that had the focus has it again afterwards,
// with its caret, as a part's field does.
function ownField(root) {
  const el = document.activeElement;
  if (!el || !root.contains(el) || el.closest('[data-part-id]') || !el.matches('input, textarea, select')) return null;
  let caret = null;
  try {
    if (typeof el.selectionStart === 'number') caret = [el.selectionStart, el.selectionEnd];
  } catch {
    caret = null;
  }
  return { tag: el.tagName, className: el.className, name: el.getAttribute('aria-label'), value: el.value, caret };
}

function giveOwnField(root, had) {
  if (!had) return;
  const now = document.activeElement;
  if (now && now !== document.body && root.contains(now)) return;
  const el = [...root.querySelectorAll(had.tag)].find((f) => f.className === had.className && f.getAttribute('aria-label') === had.name);
  if (!el) return;
  el.focus({ preventScroll: true });
  if (had.caret && el.value === had.value) {
    try {
      el.setSelectionRange(had.caret[0], had.caret[1]);
    } catch {
      // A field without a caret.
    }
  }
}

function render(ed, { fromElsewhere = false } = {}) {
  if (redrawWaits(ed, true, fromElsewhere)) return;
  if (ed.blueprint && ed.data) {
    const reset = resetPeriodicColumns(ed.data, partsOf(ed.blueprint));
    if (reset.changed) {
      ed.data = reset.data;
      ed.saveData();
    }
  }
  const focus = rememberFocus(ed.root);
  const own = ownField(ed.root);
  const draft = ed.mode === 'Draft';
  ed.root.className = `editor ${draft ? 'editor-draft' : 'editor-use'} viewport-${ed.viewport}`;
  const main = h('div', { class: 'editor-main' },
    draft ? quickRow(ed) : null,
    h('div', { class: 'editor-pages-slot' }),
    h('div', { class: 'editor-selection-slot' }),
    h('div', { class: 'editor-strip-slot' }),
    h('div', { class: 'editor-canvas-slot' }),
    draft ? requestBox(ed) : null);
  const body = h('div', { class: 'editor-body' }, main, draft ? h('aside', { class: 'editor-dock' }) : null);
  ed.root.replaceChildren(topBar(ed), h('div', { class: 'editor-banner-slot' }), body);
  drawBanner(ed);
  drawPageStrip(ed, main.querySelector('.editor-pages-slot'));
  if (draft) {
    drawSelectionBar(ed, main.querySelector('.editor-selection-slot'));
    drawSuggestionStrip(ed, main.querySelector('.editor-strip-slot'));
  }
  drawCanvas(ed, main.querySelector('.editor-canvas-slot'));
  if (draft) drawDock(ed, body.querySelector('.editor-dock'));
  restoreFocus(ed.root, focus);
  giveOwnField(ed.root, own);
  ed.drawnData = ed.data;
  const cardOf = (id) => [...ed.root.querySelectorAll('.part-card[data-part-id]')].find((c) => c.dataset.partId === id);
  if (ed.focusPartNext) {
    const id = ed.focusPartNext;
    ed.focusPartNext = null;
    cardOf(id)?.focus();
  }
  if (ed.revealPartNext) {
    const card = cardOf(ed.revealPartNext);
    ed.revealPartNext = null;
    card?.scrollIntoView({ block: 'nearest' });
    card?.focus({ preventScroll: true });
  }
  if (ed.focusNameNext) {
    ed.focusNameNext = false;
    ed.root.querySelector('.inspector-name')?.focus();
  }
  if (ed.galleryOpen) {
    ed.galleryOpen = false;
    openGallery(ed);
  }
  if (ed.focusNext) {
    const want = ed.focusNext;
    ed.focusNext = null;
    (want === 'tool' ? firstToolControl(ed.root) : ed.root.querySelector(want))?.focus();
  }
}

// Where the person goes on once the tool is in use: its first table's Add
// row, else the first control of its parts.
function firstToolControl(root) {
  const canvas = root.querySelector('.editor-canvas-slot');
  if (!canvas) return null;
  return canvas.querySelector('[data-act="add-row"]')
    ?? canvas.querySelector('input:not([disabled]):not([tabindex="-1"]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]):not([tabindex="-1"])');
}

function quickRow(ed) {
  return h('div', { class: 'editor-quickrow', attrs: { role: 'toolbar', 'aria-label': 'Add a part' } },
    QUICK_ROW.map(([label, type]) => h('button', {
      class: 'btn small', text: label, title: kindOf(type).description || label, on: { click: () => ed.addKind(type) },
    })),
    h('button', { class: 'btn small', text: 'More parts…', on: { click: () => ed.openGallery() } }));
}

// Whether the tool is still to be built: it holds no part but sketched
// boxes, and the box under the page says what it is to be.
const toBeBuilt = (blueprint) => partsOf(blueprint).every((p) => p?.widget_type === 'sketch.box');

// The description typed in the box of a tool still to be built is the
// tool's request (its `global_prompt`) once the box is left: the tool left
// before Build tool, a new one too, is kept with it, and opens with it in
// the box. (In a built tool the box holds the words of a change, which are
// the tool's only once they changed it.)
function keepRequest(ed, text) {
  ed.request = text;
  if (!toBeBuilt(ed.blueprint)) return;
  if (String(ed.blueprint.global_prompt ?? '') === text) {
    requestKept(ed.appId, text);
    return;
  }
  ed.blueprint = { ...ed.blueprint, global_prompt: text };
  // Saved as the page goes (a reload, a close) while it is being typed, the
  // typing is still kept for the tab: the page drawn again goes on with it.
  const going = pageGoing();
  ed.saveBlueprint().then((saved) => {
    if (saved !== undefined && !going) requestKept(ed.appId, text);
  });
}

function requestBox(ed) {
  const text = h('textarea', {
    class: 'field editor-request',
    rows: 3,
    value: ed.request,
    placeholder: 'Describe the tool: what it keeps, what it works out, what you want to see.',
    attrs: { 'aria-label': 'Describe the tool', 'aria-keyshortcuts': isApplePlatform() ? 'Meta+Enter' : 'Control+Enter' },
    on: {
      input: (e) => {
        ed.request = e.target.value;
        if (toBeBuilt(ed.blueprint)) keepRequestTyping(ed.appId, ed.request);
      },
      change: (e) => keepRequest(ed, e.target.value),
      // Ctrl+Enter builds from the box, as a message box sends.
      keydown: (e) => {
        const mod = isApplePlatform() ? e.metaKey : e.ctrlKey;
        if (!mod || e.key !== 'Enter' || e.shiftKey || e.altKey || e.repeat) return;
        e.preventDefault();
        ed.request = e.target.value;
        if (!ed.building) ed.build(globalScope(), ed.request);
      },
    },
  });
  const fileInput = h('input', { type: 'file', multiple: true, hidden: true });
  fileInput.addEventListener('change', async () => {
    const files = [...(fileInput.files || [])];
    fileInput.value = '';
    if (!files.length) return;
    ed.options.setWorking?.(true, 'Reading the file…');
    try {
      for (const file of files) {
        try {
          ed.attached.push(await readFileForTool(ed.client, file));
        } catch (err) {
          setBanner(ed, err?.message || 'That file could not be read.', STAYS);
        }
      }
    } finally {
      ed.options.setWorking?.(false);
    }
    render(ed);
  });
  const purposes = [['', 'Quorvel works out what it is for'], ['rows', 'Put what it holds in the tool'],
    ['example', 'An example of the rows, not to put in'], ['description', 'It describes the tool to build']];
  const pills = ed.attached.map((file, index) => h('span', { class: 'attach-pill' },
    h('strong', { text: file.filename }),
    h('span', { class: 'muted', text: file.kind_label }),
    h('select', {
      class: 'field small',
      attrs: { 'aria-label': `What ${file.filename} is for` },
      on: { change: (e) => { file.purpose = e.target.value; } },
    }, purposes.map(([value, label]) => h('option', { value, text: label, selected: (file.purpose || '') === value }))),
    h('button', { class: 'btn small quiet', text: '×', attrs: { 'aria-label': `Remove ${file.filename}` }, on: { click: () => { ed.attached.splice(index, 1); render(ed); } } })));
  const building = ed.building;
  return h('div', { class: 'editor-request-box no-print' },
    text,
    pills.length ? h('div', { class: 'attach-pills' }, pills) : null,
    h('div', { class: 'editor-request-actions' },
      h('button', {
        class: 'btn', text: 'Attach a file…', title: 'Attach a document, spreadsheet or PDF for Quorvel to build from',
        disabled: building, on: { click: () => fileInput.click() },
      }), fileInput,
      h('button', {
        class: `btn ${ed.built ? '' : 'primary'} editor-build`, disabled: building,
        title: keysText('Build the tool from the boxes, the description and the files (Ctrl+Enter in the description)'),
        on: { click: () => ed.build(globalScope(), ed.request) },
      }, building ? [h('span', { class: 'spin' }), 'Building…'] : 'Build tool'),
      building ? h('button', {
        class: 'btn editor-stop', title: 'Stop building and leave the tool as it was',
        text: ed.stopRequested ? 'Stopping…' : 'Stop', disabled: ed.stopRequested,
        on: { click: () => stopBuild(ed) },
      }) : null),
    building ? h('p', { class: 'editor-progress', text: ed.progress, attrs: { role: 'status' } }) : null);
}

// ---- the top bar

function menuItem(text, run, { title, disabled } = {}) {
  return h('button', { class: 'menu-item', text, title, disabled, attrs: { role: 'menuitem' }, on: { click: run } });
}

function topBar(ed) {
  const draft = ed.mode === 'Draft';
  // A tool's own window and a shared tool keep no layout of their own: a
  // name typed there would be dropped, so it is shown and not edited.
  const name = h('input', {
    class: 'field editor-name', value: String(ed.blueprint.title ?? ''),
    readOnly: ed.toolWindow,
    title: ed.toolWindow ? 'The tool is renamed in Quorvel itself' : undefined,
    attrs: { 'aria-label': 'Tool name' },
    on: {
      change: (e) => {
        const title = e.target.value.trim();
        if (!title || title === ed.blueprint.title || ed.toolWindow) return;
        ed.changeBlueprint((bp) => renamed(bp, title));
        ed.titleChanged(title);
      },
      keydown: (e) => { if (e.key === 'Enter') e.target.blur(); },
    },
  });
  const viewport = h('div', { class: 'segmented', title: 'See the tool as it looks on a computer or on a phone', attrs: { role: 'group' } },
    [['desktop', 'Computer'], ['phone', 'Phone']].map(([value, label]) => h('button', {
      class: `segment${ed.viewport === value ? ' active' : ''}`, text: label, attrs: { 'aria-pressed': ed.viewport === value ? 'true' : 'false' },
      on: { click: () => { ed.viewport = value; render(ed); } },
    })));
  const left = h('div', { class: 'editor-topbar-left' },
    ed.options.back ? h('button', { class: 'btn quiet', text: 'Tools', title: 'Back to your tools', on: { click: () => leave(ed) } }) : null,
    name, viewport);
  const right = h('div', { class: 'editor-topbar-right' });
  if (draft) {
    append(right,
      undoButton(ed),
      h('button', {
        class: `btn ${ed.built ? 'primary' : ''} editor-use-tool`, text: 'Use tool',
        title: 'Use the tool: fill it in and work with it. Edit brings you back here.',
        on: { click: () => ed.setMode('Committed') },
      }),
      moreMenu(ed));
  } else {
    const hasRules = partsOf(ed.blueprint).some((p) => p.widget_type === 'data.grid' && Array.isArray(p.props?.row_rules) && p.props.row_rules.length);
    // A tool's own window and a shared tool show only what works there:
    // its own window, sharing, notices and making it an app are done in
    // Quorvel itself (the page there cannot reach them).
    const inQuorvel = !ed.toolWindow;
    append(right,
      undoButton(ed),
      h('button', { class: 'btn', text: 'Copy summary', on: { click: () => copySummary(ed) } }),
      h('button', { class: 'btn', text: 'Print', on: { click: () => window.print() } }),
      inQuorvel && (ed.blueprint.notify_flagged || hasRules) ? noticesButton(ed) : null,
      inQuorvel ? h('button', { class: 'btn', text: 'Own window', on: { click: () => ed.client.spawnMiniAppWindow(ed.appId).catch((err) => setBanner(ed, err?.message || '', STAYS)) } }) : null,
      inQuorvel ? h('button', { class: 'btn', text: ed.blueprint.shared_on_network ? 'Shared' : 'Share…', on: { click: () => share(ed) } }) : null,
      inQuorvel ? h('button', { class: 'btn', text: 'Make it an app…', on: { click: () => makeApp(ed) } }) : null,
      inQuorvel ? h('button', { class: 'btn primary', text: 'Edit', on: { click: () => ed.setMode('Draft') } }) : null);
  }
  return h('div', { class: 'editor-topbar' }, left, right);
}

function undoButton(ed) {
  return h('button', {
    class: 'btn editor-undo', text: 'Undo', title: keysText('Put back the last change (Ctrl+Z)'), disabled: ed.undo.size === 0,
    on: { click: () => ed.undoLast() },
  });
}

function noticesButton(ed) {
  const on = Boolean(ed.blueprint.notify_flagged);
  return h('button', {
    class: `btn${on ? ' active' : ''}`,
    text: on ? 'Notices: on' : 'Notices: off',
    title: on
      ? 'Quorvel shows a notice on this computer when a rule flags rows of this tool. It keeps running, with an icon in the tray, when its window is closed. Press to switch notices off.'
      : 'Have Quorvel show a notice on this computer when a rule flags rows of this tool (overdue, running low). Quorvel then keeps running, with an icon in the tray, when its window is closed.',
    on: {
      click: () => {
        const next = !on;
        ed.changeBlueprint((bp) => ({ ...bp, notify_flagged: next }), { undo: false });
        setBanner(ed, next ? 'Notices are on for this tool. Quorvel shows one when a rule flags rows, while it is running.' : 'Notices are off for this tool.');
        ed.client.checkNoticesNow().catch(() => {});
      },
    },
  });
}

function moreMenu(ed) {
  const parts = partsOf(ed.blueprint);
  const anchor = h('div', { class: 'menu-anchor' });
  const menu = h('div', { class: 'menu menu-right', hidden: !ed.menuOpen, attrs: { role: 'menu' } });
  const close = () => { ed.menuOpen = false; menu.hidden = true; };
  const run = (fn) => () => { close(); fn(); };
  const links = ed.linksShown ? partLinks(ed.blueprint, ed.data, (t) => kindOf(t).category).length : 0;
  append(menu,
    parts.length ? menuItem('Line up the parts', run(() => ed.changeBlueprint((bp) => lineUpParts(bp, ed.pageId), { pack: true, banner: 'Lined up the parts.' }))) : null,
    menuItem(ed.notesShown ? 'Hide notes and groups' : 'Show notes and groups', run(() => { ed.notesShown = !ed.notesShown; render(ed); })),
    parts.length >= 2 ? menuItem(ed.linksShown ? `Hide links (${links})` : 'Show how parts are linked', run(() => toggleLinks(ed)),
      { title: 'Arrows from the table that holds a list to the parts that read it (solid) or add to it (dashed)' }) : null,
    menuItem('Add a page', run(() => newPage(ed))),
    menuItem('Add sample data', run(() => addSample(ed)), { title: 'Fill the tool with example rows so you can see charts and totals working' }),
    menuItem('Open in its own window', run(() => ed.client.spawnMiniAppWindow(ed.appId).catch((err) => setBanner(ed, err?.message || '', STAYS)))),
    menuItem('Make it an app…', run(() => makeApp(ed))),
    parts.length ? menuItem('Clear the page', run(() => ed.changeBlueprint((bp) => ({ ...bp, widgets: [], regions: [] }),
      { banner: keysText('Cleared the page. Press Ctrl+Z to put it back.'), bannerStays: true }))) : null);
  const button = h('button', {
    class: 'btn', text: 'More', attrs: { 'aria-haspopup': 'menu', 'aria-expanded': ed.menuOpen ? 'true' : 'false' },
    on: { click: () => { ed.menuOpen = !ed.menuOpen; menu.hidden = !ed.menuOpen; if (ed.menuOpen) focusFirstItem(menu); } },
  });
  menuKeys(menu, { close, opener: button });
  anchor.append(button, menu);
  return anchor;
}

function toggleLinks(ed) {
  ed.linksShown = !ed.linksShown;
  if (ed.linksShown) {
    const n = partLinks(ed.blueprint, ed.data, (t) => kindOf(t).category).length;
    setBanner(ed, n
      ? `Showing ${n} ${n === 1 ? 'link' : 'links'}. Solid arrows read rows from a table; dashed arrows add rows to it.`
      : 'No links yet. Add a table and a chart or figure that use the same rows to see how they connect.', { quiet: true });
  }
  render(ed);
}

function newPage(ed) {
  ed.pushUndo();
  const { blueprint, id } = addPage(ed.blueprint);
  ed.blueprint = blueprint;
  ed.pageId = id;
  ed.pageNameEditing = true;
  ed.saveBlueprint();
  render(ed);
}

function addSample(ed) {
  ed.pushUndo();
  const { data, title } = withSampleData(ed.data, ed.sampleTurn);
  ed.sampleTurn += 1;
  ed.data = data;
  ed.saveData();
  setBanner(ed, `Added sample data: ${title}. Choose Add sample data again for a different set.`, { quiet: true, stays: true });
  render(ed);
}

async function copySummary(ed) {
  const copied = await copyText(summaryText(ed.blueprint.title, ed.data));
  setBanner(ed, copied ? 'Summary copied.' : 'The summary could not be copied.', { stays: !copied });
}

async function share(ed) {
  await ed.saveBlueprint();
  openShareDialog({
    client: ed.client,
    appId: ed.appId,
    title: ed.blueprint.title,
    onChange: async () => {
      try {
        const fresh = await ed.client.loadAppBlueprint(ed.appId);
        ed.blueprint = { ...ed.blueprint, shared_on_network: Boolean(fresh?.shared_on_network), share_code: String(fresh?.share_code ?? '') };
        render(ed);
      } catch (err) {
        console.error('The sharing could not be read back', err);
      }
    },
  });
}

async function makeApp(ed) {
  await ed.saveBlueprint();
  await openAppDialog({
    client: ed.client,
    appId: ed.appId,
    onChange: async () => {
      try {
        const fresh = await ed.client.loadAppBlueprint(ed.appId);
        ed.blueprint = { ...ed.blueprint, icon: fresh?.icon ?? null };
      } catch (err) {
        console.error('The icon could not be read back', err);
      }
    },
  }).catch((err) => setBanner(ed, err?.message || 'The tool\'s app could not be shown.', STAYS));
}

// ---- building by request

// `undoStep: false` when the change joins the undo step just taken (the
// words typed for the part it changes).
async function buildTool(ed, scope, request, { undoStep = true } = {}) {
  const text = String(request ?? '').trim();
  if (!hasBuildInput(text, ed.attached, partsOf(ed.blueprint))) {
    setBanner(ed, NOTHING_TO_BUILD);
    return;
  }
  if (undoStep) ed.pushUndo();
  ed.building = true;
  ed.stopRequested = false;
  ed.progress = FIRST_PROGRESS;
  const whole = scope.kind === 'global';
  ed.options.setWorking?.(true, whole ? 'Building your tool…' : 'Updating the part…');
  render(ed);
  const stream = openEventStream(ed.client, (event) => {
    const line = progressLine(event, ed.appId);
    if (line === null || !ed.building) return;
    ed.progress = line;
    ed.options.setWorking?.(true, line);
    const shown = ed.root.querySelector('.editor-progress');
    if (shown) shown.textContent = line;
  }, { stillWanted: () => ed.building });
  const files = ed.attached.map((f) => {
    const file = { filename: f.filename, content: f.content, kind_label: f.kind_label };
    if (f.purpose) file.purpose = f.purpose;
    return file;
  });
  const was = { blueprint: ed.blueprint, data: ed.data };
  try {
    // The build reads the tool as stored: what was saved just before it (the
    // description, as its box was left for Build tool, a sketch box's
    // words) lands first. A stop meanwhile stops the build before it starts.
    await ed.blueprintSaves;
    if (ed.stopRequested) throw new Error(BUILD_STOPPED);
    const result = await ed.client.compileAppBlueprintPatch({
      app_id: ed.appId, scope, prompt: text, attached_files: files, connected_sources: [],
    });
    if (!isObject(result) || !isObject(result.blueprint)) throw new Error(result?.error || 'No tool came back.');
    if (changedNothing(result.file_notes)) {
      // Nothing was written: the page keeps what it shows (its rows in their
      // columns' order, and the words typed, to be put another way), and
      // the banner says why: that a part asked to change is locked, else
      // what the change said.
      const asked = scope.kind === 'control' ? partsOf(was.blueprint).find((p) => p.id === scope.widget_id) : null;
      const said = asked?.props?.locked === true ? changeBanner(was.blueprint, was.blueprint, scope)
        : builtBanner(ed.blueprint, result.file_notes);
      setBanner(ed, said, { quiet: true, stays: true });
      return;
    }
    let next = result.blueprint.theme ? result.blueprint : { ...result.blueprint, theme: firstLook() };
    const after = afterBuild(next, scope, kindOf);
    next = after.blueprint;
    ed.blueprint = next;
    if (isObject(result.updated_state)) {
      ed.data = result.updated_state;
      ed.base = result.updated_state;
    }
    ed.request = String(next.global_prompt ?? ed.request);
    ed.attached = [];
    if (after.changed) ed.saveBlueprint();
    ed.titleChanged(next.title);
    ed.selection = new Set([...ed.selection].filter((id) => partsOf(next).some((p) => p.id === id)));
    ed.pageId = currentPageId(next, ed.pageId);
    if (whole) ed.built = true;
    // The built tool's banner says how to start using it.
    if (whole) setBanner(ed, builtBanner(next, result.file_notes), { quiet: true, stays: true });
    else {
      // What the change could not do for the part (a condition it could not
      // apply) is said beside what it did.
      const notes = (Array.isArray(result.file_notes) ? result.file_notes : []).filter((n) => typeof n === 'string' && n);
      const said = [changeBanner(was.blueprint, next, scope, { rowsChanged: rowsChanged(was.data, ed.data) }), ...notes].join(' ');
      setBanner(ed, said, { quiet: true, stays: notes.length > 0 });
    }
  } catch (err) {
    console.error('The build failed', err);
    setBanner(ed, ed.stopRequested ? BUILD_STOPPED : BUILD_FAILED, { quiet: true, stays: !ed.stopRequested });
  } finally {
    stream.close();
    ed.building = false;
    ed.stopRequested = false;
    ed.options.setWorking?.(false);
    // The focus goes on from the build: to Use tool once the tool was
    // built, else back to Build tool.
    if (whole && (!ed.root.contains(document.activeElement) || document.activeElement === document.body)) {
      ed.focusNext = ed.built ? '.editor-use-tool' : '.editor-build';
    }
    render(ed);
  }
}

function stopBuild(ed) {
  if (!ed.building || ed.stopRequested) return;
  ed.stopRequested = true;
  const stop = ed.root.querySelector('.editor-stop');
  if (stop) {
    stop.disabled = true;
    stop.textContent = 'Stopping…';
  }
  ed.client.stopToolBuild().catch(() => {});
}

// ---- files dropped on a part

async function dropFiles(ed, files) {
  const list = [...files];
  if (!list.length) return;
  ed.options.setWorking?.(true, list.length === 1 ? 'Reading the file…' : `Reading ${list.length} files…`);
  const said = [];
  // A failure, or rows added that Undo takes back, keeps the banner up.
  let stays = false;
  try {
    for (const file of list) {
      try {
        const read = await readFileForDrop(file);
        const answer = await ed.client.ingestIntoMiniApp(ed.appId, read.filename, read.content);
        // Outside the desktop window the bridge's answer comes whatever its
        // status: an {error} is a failure, not the tool's new data.
        if (isObject(answer) && typeof answer.error === 'string' && Object.keys(answer).length === 1) {
          said.push(`${file.name} could not be read: ${answer.error}`);
          stays = true;
        } else if (isObject(answer)) {
          const { data, added, kept } = dropAnswer(answer);
          // The drop is a step of its own: Undo takes its rows back, and
          // keeps what came in from elsewhere.
          const ids = Array.isArray(added?.ids) && !added.already ? added.ids : [];
          if (ids.length) {
            sealUndo(ed);
            ed.undo.push(ed.blueprint, withoutRows(data, ids));
            ed.undo.top.after = data;
          }
          ed.data = data;
          ed.base = data;
          said.push(keysText(dropText(added, file.name)));
          if (dropTakesBack(added)) stays = true;
          if (kept) {
            said.push(kept);
            stays = true;
          }
        }
      } catch (err) {
        said.push(err?.message || `${file.name} could not be read.`);
        stays = true;
      }
      redrawParts(ed);
    }
  } finally {
    if (said.length) setBanner(ed, said.join(' '), { stays });
    ed.options.setWorking?.(false);
  }
}

// ---- leaving, keys, timers

function leave(ed) {
  ed.left = true;
  ed.cleanup?.();
  ed.options.back?.();
}

// What a field holds, to tell whether it was typed into since it took the
// focus.
function fieldText(el) {
  return el.isContentEditable ? el.textContent : el.value;
}

// The keys in a field of the editor: Escape leaves it (a table cell puts
// back what it held itself), and the tool's Undo is a key away there too:
// Ctrl+Z undoes the field's own typing first, as fields do, and once it has
// none (the field holds what it held when it took the focus, or it is a
// list) undoes the tool's last change. A field drawn anew while it was
// typed in has lost the engine's record of the typing: Ctrl+Z puts back
// what it held when it took the focus. Answers whether it took the key.
function fieldKey(ed, event, mod) {
  const field = event.target;
  if (event.defaultPrevented || !field.isConnected || !ed.root.contains(field)) return false;
  if (event.key === 'Escape' && !mod && !event.shiftKey) {
    event.preventDefault();
    field.blur();
    return true;
  }
  if (!mod || event.shiftKey || (event.key !== 'z' && event.key !== 'Z')) return false;
  const typed = field.tagName !== 'SELECT' && ed.fieldFocus?.field === field && fieldText(field) !== ed.fieldFocus.text;
  if (typed && ed.fieldFocus.drawn && !field.isContentEditable) {
    event.preventDefault();
    field.value = ed.fieldFocus.text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  }
  if (typed) return false;
  event.preventDefault();
  ed.undoLast();
  return true;
}

function installHandlers(ed) {
  const gone = () => ed.left || !ed.root.isConnected;
  const onKey = (event) => {
    if (gone()) return cleanup();
    if (ed.building || event.altKey) return undefined;
    if (document.querySelector('.backdrop')) return undefined;
    const mod = isApplePlatform() ? event.metaKey : event.ctrlKey;
    if (inTextField(event.target)) {
      fieldKey(ed, event, mod);
      return undefined;
    }
    // Undo works in use as in Draft; the other keys are the designer's.
    if (mod && !event.shiftKey && (event.key === 'z' || event.key === 'Z')) {
      event.preventDefault();
      ed.undoLast();
      return undefined;
    }
    if (ed.mode !== 'Draft') return undefined;
    if (mod && (event.key === 'd' || event.key === 'D')) {
      event.preventDefault();
      if (!event.repeat && !ed.regionId) ed.copySelection(true);
    } else if (event.key === 'Delete' || event.key === 'Backspace') {
      if (!ed.selection.size && !ed.regionId) return undefined;
      event.preventDefault();
      ed.removeSelection(true);
    } else if (event.key === 'Escape' && !ed.menuOpen) {
      if (ed.selection.size || ed.regionId) ed.select([]);
    }
    return undefined;
  };
  const onPointer = (event) => {
    if (gone()) return cleanup();
    if (!ed.menuOpen) return undefined;
    const anchor = ed.root.querySelector('.editor-topbar .menu-anchor');
    if (anchor && !anchor.contains(event.target)) {
      ed.menuOpen = false;
      const menu = anchor.querySelector('.menu');
      if (menu) menu.hidden = true;
    }
    return undefined;
  };
  const check = () => {
    if (gone()) return cleanup();
    ed.sync.check();
    return undefined;
  };
  const onDown = () => { ed.pointerHeld = true; };
  const onUp = () => {
    ed.pointerHeld = false;
    const pending = ed.pendingRedraw;
    ed.pendingRedraw = null;
    // After the click that the press makes has landed.
    if (pending) setTimeout(() => (pending === 'full' ? render(ed) : redrawParts(ed)), 0);
  };
  const onChange = (event) => {
    if (ed.root.contains(event.target)) ed.lastFieldChange = Date.now();
  };
  // A field's text as it took the focus (after the part's own handlers, such
  // as a table cell showing its plain figure), for Ctrl+Z.
  const onFocusIn = (event) => {
    const field = event.target;
    const had = ed.fieldFocus;
    const drawn = Boolean(had) && fieldTakenOver(field) === had.field;
    ed.fieldFocus = inTextField(field) ? { field, text: drawn ? had.text : fieldText(field), drawn } : null;
  };
  ed.root.addEventListener('focusin', onFocusIn);
  // The tool's data changed elsewhere arrives through the event stream;
  // while it is open the reads every few seconds are not needed.
  const stream = openEventStream(ed.client, (event) => {
    if (gone()) return cleanup();
    ed.sync.onEvent(event);
    return undefined;
  }, {
    tool: ed.appId,
    stillWanted: () => !gone(),
    onClosed: () => ed.sync.setStreaming(false),
  });
  stream.ready.then((open) => {
    if (!open || gone()) return;
    ed.sync.setStreaming(true);
    // What was written between the first read and the stream's opening.
    ed.sync.check({ always: true });
  });
  const timer = setInterval(check, CHECK_EVERY_MS);
  window.addEventListener('pointerdown', onDown, true);
  window.addEventListener('pointerup', onUp, true);
  // A press the browser takes over (a touch that scrolls) ends without a
  // release: what waited for it is drawn then.
  window.addEventListener('pointercancel', onUp, true);
  document.addEventListener('change', onChange, true);
  window.addEventListener('keydown', onKey);
  document.addEventListener('pointerdown', onPointer, true);
  window.addEventListener('focus', check);
  document.addEventListener('visibilitychange', check);
  function cleanup() {
    clearInterval(timer);
    window.removeEventListener('pointerdown', onDown, true);
    window.removeEventListener('pointerup', onUp, true);
    window.removeEventListener('pointercancel', onUp, true);
    document.removeEventListener('change', onChange, true);
    window.removeEventListener('keydown', onKey);
    document.removeEventListener('pointerdown', onPointer, true);
    window.removeEventListener('focus', check);
    document.removeEventListener('visibilitychange', check);
    ed.stopSavingTyping?.();
    stream.close();
    ed.sync.stop();
    return undefined;
  }
  ed.cleanup = cleanup;
}
