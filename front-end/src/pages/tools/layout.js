// Where the parts of a tool sit: pages, the 12-column grid, packing, lining
// up, sketched boxes, new parts, copies, groups. Every function takes a
// blueprint and gives a new one (or a new value); none changes what it is
// given.

import { freshId, uniqueId } from '../../core/ids.js';

export const GRID_COLUMNS = 12;
export const SKETCH_GAP = 14;
export const SKETCH_ROW = 110;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const clamp = (n, lo, hi) => Math.min(hi, Math.max(lo, n));
const whole = (v, fallback) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Math.trunc(Number(v)) : fallback);

export function partsOf(blueprint) {
  return Array.isArray(blueprint?.widgets) ? blueprint.widgets : [];
}
// The tool under a new name: a banner that showed the old name shows the
// new one (a name the person gave the banner itself stays).
export function renamed(blueprint, title) {
  const widgets = partsOf(blueprint).map((w) => (w.widget_type === 'text.banner' && !w.title_locked && w.title === blueprint.title
    ? { ...w, title } : w));
  return { ...blueprint, title, widgets };
}

export function pagesOf(blueprint) {
  return Array.isArray(blueprint?.pages) ? blueprint.pages : [];
}
export function propsOf(part) {
  return isObject(part?.props) ? part.props : {};
}
export function partIds(blueprint) {
  return new Set(partsOf(blueprint).map((p) => p.id));
}

// The page a part is on: its `page` prop when that names a page, else the
// first page ('' when the tool has no pages).
export function pageOfPart(blueprint, part) {
  const pages = pagesOf(blueprint);
  if (!pages.length) return '';
  const named = propsOf(part).page;
  return pages.some((p) => p.id === named) ? named : pages[0].id;
}

// The chosen page when it still exists, else the first.
export function currentPageId(blueprint, chosen) {
  const pages = pagesOf(blueprint);
  if (!pages.length) return '';
  return pages.some((p) => p.id === chosen) ? chosen : pages[0].id;
}

export function partsOnPage(blueprint, pageId) {
  return partsOf(blueprint).filter((part) => pageOfPart(blueprint, part) === pageId);
}

// The largest row + row span of the page's parts (1 when it has none).
export function nextFreeRow(blueprint, pageId) {
  let next = 1;
  for (const part of partsOnPage(blueprint, pageId)) {
    const g = part.grid || {};
    next = Math.max(next, whole(g.row, 1) + whole(g.row_span, 1));
  }
  return next;
}

function overlaps(a, b) {
  return a.col < b.col + b.col_span && b.col < a.col + a.col_span && a.row < b.row + b.row_span && b.row < a.row + a.row_span;
}

function cleanCell(grid) {
  const g = isObject(grid) ? grid : {};
  const span = clamp(whole(g.col_span, 6) || 6, 1, GRID_COLUMNS);
  let col = clamp(whole(g.col, 1), 1, GRID_COLUMNS);
  if (col + span - 1 > GRID_COLUMNS) col = GRID_COLUMNS + 1 - span;
  return { col, row: Math.max(1, whole(g.row, 1)), col_span: span, row_span: Math.max(1, whole(g.row_span, 1)) };
}

// Packs every page: a page's parts by row, column, then earlier order; each
// with its span and column made to fit, moved down until it overlaps no part
// placed before it. The parts list becomes the pages' lists in page order.
export function packParts(blueprint) {
  const parts = partsOf(blueprint);
  const pageIds = pagesOf(blueprint).length ? pagesOf(blueprint).map((p) => p.id) : [''];
  const out = [];
  for (const pageId of pageIds) {
    const onPage = parts
      .map((part, index) => ({ part, index }))
      .filter(({ part }) => pageOfPart(blueprint, part) === pageId)
      .sort((a, b) => whole(a.part.grid?.row, 1) - whole(b.part.grid?.row, 1)
        || whole(a.part.grid?.col, 1) - whole(b.part.grid?.col, 1) || a.index - b.index);
    const placed = [];
    for (const { part } of onPage) {
      const cell = cleanCell(part.grid);
      while (placed.some((p) => overlaps(p, cell))) cell.row += 1;
      placed.push(cell);
      out.push({ ...part, grid: cell });
    }
  }
  return { ...blueprint, widgets: out };
}

// Flows the page's parts in list order from column 1, row 1; a part that
// would pass column 12 starts a row below the tallest part of the row.
export function lineUpParts(blueprint, pageId) {
  let col = 1;
  let row = 1;
  let tallest = 0;
  const widgets = partsOf(blueprint).map((part) => {
    if (pageOfPart(blueprint, part) !== pageId) return part;
    const cell = cleanCell(part.grid);
    if (col + cell.col_span - 1 > GRID_COLUMNS) {
      row += Math.max(1, tallest);
      col = 1;
      tallest = 0;
    }
    const placed = { ...cell, col, row };
    col += cell.col_span;
    tallest = Math.max(tallest, cell.row_span);
    return { ...part, grid: placed };
  });
  return { ...blueprint, widgets };
}

// ---- new parts

export function kindIdStem(kind) {
  return `w_${String(kind).replace('.', '_')}_`;
}

const WITH_SUM_FORMULA = new Set(['action.formula', 'viz.metric', 'viz.gauge']);

function cloneJson(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A new part of kind `kind` (a kind record: type, label, defaultColSpan,
// defaultRowSpan, defaultBindingKey, defaultProps) at the next free row of
// the page. Answers {blueprint, id}.
export function addPartOfKind(blueprint, kind, pageId, now = Date.now()) {
  const id = uniqueId(kindIdStem(kind.type), partIds(blueprint), 4, now);
  const props = { ...(cloneJson(kind.defaultProps) || {}) };
  if (pagesOf(blueprint).length) props.page = pageId;
  const part = {
    id,
    widget_type: kind.type,
    title: kind.label,
    title_locked: false,
    binding_key: kind.defaultBindingKey ?? '',
    grid: { col: 1, row: nextFreeRow(blueprint, pageId), col_span: kind.defaultColSpan || 6, row_span: kind.defaultRowSpan || 1 },
    props,
    note: null,
    connector_pipes: [],
    formula: WITH_SUM_FORMULA.has(kind.type) ? 'SUM(expenses.amount)' : null,
  };
  return { blueprint: packParts({ ...blueprint, widgets: [...partsOf(blueprint), part] }), id };
}

// A ready-made set added below every part. `kindOf(type)` gives the kind
// record. Answers {blueprint, ids}.
export function addReadyMadeSet(blueprint, set, kindOf, now = Date.now()) {
  let start = 1;
  for (const part of partsOf(blueprint)) start = Math.max(start, whole(part.grid?.row, 1) + whole(part.grid?.row_span, 1));
  const taken = partIds(blueprint);
  const ms = String(now).slice(-3);
  const added = (Array.isArray(set?.parts) ? set.parts : []).map((entry, index) => {
    const kind = kindOf(entry.kind) || {};
    const id = freshId(`${kindIdStem(entry.kind)}${ms}${index}`, taken);
    taken.add(id);
    const cell = entry.cell || entry.grid || {};
    return {
      id,
      widget_type: entry.kind,
      title: entry.title ?? kind.label ?? entry.kind,
      title_locked: entry.title_locked ?? true,
      binding_key: entry.binding_key ?? kind.defaultBindingKey ?? '',
      grid: {
        col: whole(cell.col, 1),
        row: start + whole(cell.row, 1) - 1,
        col_span: whole(cell.col_span, kind.defaultColSpan || 6),
        row_span: whole(cell.row_span, kind.defaultRowSpan || 1),
      },
      props: { ...(cloneJson(kind.defaultProps) || {}), ...(cloneJson(entry.props) || {}) },
      note: entry.note ?? null,
      connector_pipes: [],
      formula: entry.formula ?? null,
    };
  });
  return { blueprint: packParts({ ...blueprint, widgets: [...partsOf(blueprint), ...added] }), ids: added.map((p) => p.id) };
}

// Copies of the selected parts, each right after the part it copies.
export function copyParts(blueprint, selected, now = Date.now()) {
  const taken = partIds(blueprint);
  const ids = [];
  const widgets = [];
  for (const part of partsOf(blueprint)) {
    widgets.push(part);
    if (!selected.has(part.id)) continue;
    const id = uniqueId(`${part.id}_copy_`, taken, 3, now);
    taken.add(id);
    ids.push(id);
    widgets.push({ ...cloneJson(part), id, title: `${part.title} (copy)` });
  }
  return { blueprint: packParts({ ...blueprint, widgets }), ids };
}

export function removeParts(blueprint, selected) {
  const widgets = partsOf(blueprint).filter((part) => !selected.has(part.id));
  const regions = (Array.isArray(blueprint.regions) ? blueprint.regions : []).map((region) => ({
    ...region,
    widget_ids: (region.widget_ids || []).filter((id) => !selected.has(id)),
  }));
  return packParts({ ...blueprint, widgets, regions });
}

// Exchanges the cells of two parts.
export function swapCells(blueprint, idA, idB) {
  const a = partsOf(blueprint).find((p) => p.id === idA);
  const b = partsOf(blueprint).find((p) => p.id === idB);
  if (!a || !b || a === b) return blueprint;
  const widgets = partsOf(blueprint).map((p) => {
    if (p.id === idA) return { ...p, grid: { ...p.grid, col: b.grid.col, row: b.grid.row } };
    if (p.id === idB) return { ...p, grid: { ...p.grid, col: a.grid.col, row: a.grid.row } };
    return p;
  });
  return packParts({ ...blueprint, widgets });
}

export function setCell(blueprint, id, changes) {
  const widgets = partsOf(blueprint).map((p) => (p.id === id ? { ...p, grid: { ...p.grid, ...changes } } : p));
  return packParts({ ...blueprint, widgets });
}

// ---- groups

// The smallest rectangle of cells holding the parts.
export function boundsOf(parts) {
  if (!parts.length) return { col: 1, row: 1, col_span: 1, row_span: 1 };
  let c1 = Infinity; let r1 = Infinity; let c2 = -Infinity; let r2 = -Infinity;
  for (const part of parts) {
    const g = cleanCell(part.grid);
    c1 = Math.min(c1, g.col); r1 = Math.min(r1, g.row);
    c2 = Math.max(c2, g.col + g.col_span - 1); r2 = Math.max(r2, g.row + g.row_span - 1);
  }
  return { col: c1, row: r1, col_span: c2 - c1 + 1, row_span: r2 - r1 + 1 };
}

export function groupParts(blueprint, selected, now = Date.now()) {
  const regions = Array.isArray(blueprint.regions) ? blueprint.regions : [];
  const members = partsOf(blueprint).filter((p) => selected.has(p.id));
  const id = uniqueId('reg_', new Set(regions.map((r) => r.id)), 4, now);
  const region = {
    id,
    title: `Group of ${members.length} parts`,
    note: 'Describe how these parts work together…',
    widget_ids: members.map((p) => p.id),
    bounds: boundsOf(members),
  };
  return { blueprint: { ...blueprint, regions: [...regions, region] }, id };
}

// ---- pages

export function addPage(blueprint) {
  let pages = pagesOf(blueprint);
  if (!pages.length) pages = [{ id: 'page_1', title: 'Main', show_as: 'tab' }];
  const taken = new Set(pages.map((p) => p.id));
  let n = pages.length + 1;
  while (taken.has(`page_${n}`)) n += 1;
  const page = { id: `page_${n}`, title: `Page ${pages.length + 1}`, show_as: 'tab' };
  const first = pages[0].id;
  // Parts that named no page stay on the first one.
  const widgets = partsOf(blueprint).map((part) => (pagesOf(blueprint).length
    ? part
    : { ...part, props: { ...propsOf(part), page: first } }));
  return { blueprint: { ...blueprint, pages: [...pages, page], widgets }, id: page.id };
}

// Removes a page and its parts; with one page left the tool has no pages and
// no part keeps a `page` prop. Answers {blueprint, removed} (parts removed).
export function removePage(blueprint, pageId) {
  const pages = pagesOf(blueprint);
  if (pages.length < 2) return { blueprint, removed: 0 };
  const kept = partsOf(blueprint).filter((part) => pageOfPart(blueprint, part) !== pageId);
  const removed = partsOf(blueprint).length - kept.length;
  const left = pages.filter((p) => p.id !== pageId);
  let widgets = kept;
  let nextPages = left;
  if (left.length === 1) {
    nextPages = [];
    widgets = kept.map((part) => {
      const { page: _page, ...rest } = propsOf(part);
      return { ...part, props: rest };
    });
  }
  const gone = new Set(partsOf(blueprint).filter((p) => !kept.includes(p)).map((p) => p.id));
  const regions = (Array.isArray(blueprint.regions) ? blueprint.regions : [])
    .map((r) => ({ ...r, widget_ids: (r.widget_ids || []).filter((id) => !gone.has(id)) }));
  return { blueprint: packParts({ ...blueprint, pages: nextPages, widgets, regions }), removed };
}

// The trimmed name cut to 40 characters; null when it is empty or the same.
export function pageRename(current, typed) {
  const name = [...String(typed ?? '').trim()].slice(0, 40).join('');
  return name && name !== current ? name : null;
}

// ---- sketching

export function sketchColumn(x, width) {
  const pitch = (width + SKETCH_GAP) / GRID_COLUMNS;
  return clamp(Math.floor(x / pitch), 0, GRID_COLUMNS - 1);
}

export function sketchRow(y, onStrip) {
  return onStrip ? 0 : Math.max(0, Math.floor(y / SKETCH_ROW));
}

// The box a press or drag on the sketch surface makes. `from`, `to` are
// points {x, y} inside the surface; `firstRow` is the surface's first grid
// row. Answers a grid cell.
export function sketchBox({ from, to, width, onStrip, firstRow }) {
  const dragged = Math.abs(to.x - from.x) > 12 || Math.abs(to.y - from.y) > 12;
  const a = sketchColumn(from.x, width);
  const b = sketchColumn(to.x, width);
  let c1;
  let c2;
  if (dragged) {
    c1 = Math.min(a, b) + 1;
    c2 = Math.max(a, b) + 1;
  } else if (a < 6) {
    c1 = 1; c2 = 6;
  } else {
    c1 = 7; c2 = 12;
  }
  if (c2 - c1 + 1 < 2) {
    if (c1 + 1 <= GRID_COLUMNS) c2 = c1 + 1;
    else c1 = c2 - 1;
  }
  const r1 = sketchRow(from.y, onStrip);
  const r2 = sketchRow(to.y, onStrip);
  const first = dragged ? Math.min(r1, r2) : r1;
  const last = dragged ? Math.max(r1, r2) : first;
  let height;
  if (onStrip) height = dragged ? clamp(Math.round(Math.abs(to.y - from.y) / 96), 1, 4) : 1;
  else height = Math.min(6, last - first + 1);
  return { col: c1, row: firstRow + first, col_span: c2 - c1 + 1, row_span: height };
}

export function sketchPart(blueprint, cell, pageId, now = Date.now()) {
  const id = freshId(`w_sketch_${now.toString(36).slice(-5)}`, partIds(blueprint));
  const part = {
    id,
    widget_type: 'sketch.box',
    title: 'Box',
    title_locked: false,
    binding_key: '',
    grid: cell,
    props: pagesOf(blueprint).length ? { page: pageId } : {},
    note: '',
    connector_pipes: [],
    formula: null,
  };
  return { blueprint: packParts({ ...blueprint, widgets: [...partsOf(blueprint), part] }), id };
}
