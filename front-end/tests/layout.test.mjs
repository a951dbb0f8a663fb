import test from 'node:test';
import assert from 'node:assert/strict';
import {
  addPage, addPartOfKind, addReadyMadeSet, copyParts, groupParts, lineUpParts, nextFreeRow, packParts,
  pageOfPart, pageRename, removePage, sketchBox, sketchPart,
  renamed,
} from '../src/pages/tools/layout.js';
import { UndoStack, keptDataDiffers, snapshotDiffers } from '../src/pages/tools/undo.js';

const part = (id, col, row, col_span, row_span, props = {}) => ({
  id, widget_type: 'layout.card', title: id, binding_key: '', grid: { col, row, col_span, row_span }, props,
});
const cells = (bp) => Object.fromEntries(bp.widgets.map((p) => [p.id, [p.grid.col, p.grid.row, p.grid.col_span, p.grid.row_span]]));

test('packing keeps parts on the grid and apart', () => {
  const cases = [
    ['a part at column 10 with span 6 moves to column 7', [part('a', 10, 1, 6, 1)], { a: [7, 1, 6, 1] }],
    ['two parts on one cell: the later in list order moves down',
      [part('a', 1, 1, 6, 2), part('b', 1, 1, 6, 1)], { a: [1, 1, 6, 2], b: [1, 3, 6, 1] }],
    ['row, then column, then list order decides who moves',
      [part('a', 4, 2, 6, 1), part('b', 1, 2, 6, 1)], { b: [1, 2, 6, 1], a: [4, 3, 6, 1] }],
    ['spans and rows are clamped; a missing span is 6',
      [{ ...part('a', 0, 0, 20, 0) }, { ...part('b', 3, 9, null, null), grid: { col: 3, row: 9 } }],
      { a: [1, 1, 12, 1], b: [3, 9, 6, 1] }],
    ['side by side parts stay where they are', [part('a', 1, 1, 6, 1), part('b', 7, 1, 6, 1)], { a: [1, 1, 6, 1], b: [7, 1, 6, 1] }],
  ];
  for (const [name, widgets, want] of cases) {
    const packed = packParts({ widgets, pages: [] });
    assert.deepEqual(cells(packed), want, name);
  }
});

test('pages: packing per page, parts in page order, removing pages', () => {
  const bp = {
    pages: [{ id: 'p1', title: 'Main' }, { id: 'p2', title: 'Two' }],
    widgets: [part('x', 1, 1, 6, 1, { page: 'p2' }), part('a', 1, 1, 6, 1, { page: 'p1' }), part('stray', 1, 1, 6, 1, { page: 'gone' })],
  };
  const packed = packParts(bp);
  assert.deepEqual(packed.widgets.map((p) => p.id), ['a', 'stray', 'x']);
  assert.deepEqual(cells(packed), { a: [1, 1, 6, 1], stray: [1, 2, 6, 1], x: [1, 1, 6, 1] });
  assert.equal(pageOfPart(bp, bp.widgets[2]), 'p1');
  assert.equal(nextFreeRow(packed, 'p1'), 3);
  assert.equal(nextFreeRow(packed, 'p9'), 1);

  // Removing the second-to-last page leaves a tool without pages.
  const { blueprint: one, removed } = removePage(packed, 'p2');
  assert.equal(removed, 1);
  assert.deepEqual(one.pages, []);
  assert.ok(one.widgets.every((p) => !('page' in p.props)));

  // The first page added to a tool makes "Main" first and keeps its parts there.
  const { blueprint: paged, id } = addPage({ widgets: [part('a', 1, 1, 6, 1)], pages: [] });
  assert.equal(id, 'page_2');
  assert.deepEqual(paged.pages, [{ id: 'page_1', title: 'Main', show_as: 'tab' }, { id: 'page_2', title: 'Page 2', show_as: 'tab' }]);
  assert.equal(paged.widgets[0].props.page, 'page_1');
  assert.equal(addPage(paged).id, 'page_3');
  assert.equal(pageRename('Main', '  Costs  '), 'Costs');
  assert.equal(pageRename('Main', ' Main '), null);
  assert.equal(pageRename('Main', '   '), null);
  assert.equal(pageRename('Main', 'x'.repeat(50)).length, 40);
});

test('lining up flows parts left to right in list order', () => {
  const bp = { pages: [], widgets: [part('a', 5, 4, 6, 2), part('b', 1, 9, 4, 1), part('c', 1, 1, 4, 3), part('d', 1, 1, 12, 1)] };
  assert.deepEqual(cells(lineUpParts(bp, '')), { a: [1, 1, 6, 2], b: [7, 1, 4, 1], c: [1, 3, 4, 3], d: [1, 6, 12, 1] });
});

test('new parts, sets and copies get ids that are not taken', () => {
  const kind = { type: 'viz.metric', label: 'Big number', defaultColSpan: 3, defaultRowSpan: 1, defaultBindingKey: 'total_spent', defaultProps: { unit: 'AUD' } };
  const now = 1700000001234;
  let bp = { pages: [], widgets: [part('w_viz_metric_1234', 1, 1, 12, 2)] };
  const first = addPartOfKind(bp, kind, '', now);
  assert.equal(first.id, 'w_viz_metric_1234_2');
  const made = first.blueprint.widgets.find((p) => p.id === first.id);
  assert.deepEqual(made.grid, { col: 1, row: 3, col_span: 3, row_span: 1 });
  assert.equal(made.formula, 'SUM(expenses.amount)');
  assert.deepEqual(made.props, { unit: 'AUD' });
  kind.defaultProps.unit = 'kg';
  assert.equal(made.props.unit, 'AUD'); // a copy of the kind's props
  bp = first.blueprint;
  assert.equal(addPartOfKind(bp, kind, '', now).id, 'w_viz_metric_1234_3');

  const set = { parts: [{ kind: 'text.heading', cell: { col: 1, row: 1, col_span: 12, row_span: 1 } },
    { kind: 'text.heading', title: 'Again', title_locked: false, cell: { col: 1, row: 2, col_span: 12, row_span: 1 }, props: { badge: 'x' } }] };
  const kindOf = () => ({ label: 'Heading', defaultBindingKey: 'section_subtitle', defaultProps: { subtitle: '' } });
  const added = addReadyMadeSet({ pages: [], widgets: [part('w_text_heading_2340', 1, 1, 12, 2)] }, set, kindOf, now);
  assert.deepEqual(added.ids, ['w_text_heading_2340_2', 'w_text_heading_2341']);
  const [h1, h2] = added.ids.map((id) => added.blueprint.widgets.find((p) => p.id === id));
  assert.equal(h1.grid.row, 3);
  assert.equal(h1.title_locked, true);
  assert.equal(h2.title, 'Again');
  assert.deepEqual(h2.props, { subtitle: '', badge: 'x' });

  const copies = copyParts({ pages: [], widgets: [part('a', 1, 1, 6, 1), part('a_copy_234', 7, 1, 6, 1)] }, new Set(['a']), now);
  assert.deepEqual(copies.ids, ['a_copy_234_2']);
  // The copy follows its part and, on the same cell, is packed below it.
  assert.deepEqual(copies.blueprint.widgets.map((p) => p.id), ['a', 'a_copy_234_2', 'a_copy_234']);
  assert.equal(copies.blueprint.widgets[1].title, 'a (copy)');
  assert.deepEqual(copies.blueprint.widgets[1].grid, { col: 1, row: 2, col_span: 6, row_span: 1 });

  const grouped = groupParts({ regions: [{ id: 'reg_1234' }], widgets: [part('a', 2, 1, 3, 1), part('b', 7, 3, 4, 2)] }, new Set(['a', 'b']), now);
  assert.equal(grouped.id, 'reg_1234_2');
  const region = grouped.blueprint.regions[1];
  assert.equal(region.title, 'Group of 2 parts');
  assert.deepEqual(region.bounds, { col: 2, row: 1, col_span: 9, row_span: 4 });

  const sketched = sketchPart({ pages: [], widgets: [{ id: `w_sketch_${now.toString(36).slice(-5)}`, grid: { col: 1, row: 1, col_span: 6, row_span: 1 } }] },
    { col: 7, row: 1, col_span: 6, row_span: 1 }, '', now);
  assert.equal(sketched.id, `w_sketch_${now.toString(36).slice(-5)}_2`);
});

test('sketch boxes from presses and drags', () => {
  const width = 1186; // pitch (1186 + 14) / 12 = 100
  const cases = [
    ['a press on the left half makes columns 1-6', { x: 320, y: 40 }, { x: 322, y: 45 }, false, 1, { col: 1, row: 1, col_span: 6, row_span: 1 }],
    ['a press on the right half makes columns 7-12', { x: 640, y: 250 }, { x: 640, y: 250 }, false, 1, { col: 7, row: 3, col_span: 6, row_span: 1 }],
    ['a drag covers its columns and rows', { x: 250, y: 300 }, { x: 50, y: 20 }, false, 1, { col: 1, row: 1, col_span: 3, row_span: 3 }],
    ['a narrow drag is widened to two columns', { x: 510, y: 10 }, { x: 520, y: 200 }, false, 1, { col: 6, row: 1, col_span: 2, row_span: 2 }],
    ['a narrow drag at the last column widens to the left', { x: 1150, y: 10 }, { x: 1160, y: 200 }, false, 1, { col: 11, row: 1, col_span: 2, row_span: 2 }],
    ['at most six rows high', { x: 10, y: 10 }, { x: 900, y: 1000 }, false, 1, { col: 1, row: 1, col_span: 10, row_span: 6 }],
    ['on the strip the dragged height decides', { x: 10, y: 0 }, { x: 400, y: 250 }, true, 5, { col: 1, row: 5, col_span: 5, row_span: 3 }],
    ['on the strip a tall drag is at most four rows', { x: 10, y: 0 }, { x: 400, y: 900 }, true, 5, { col: 1, row: 5, col_span: 5, row_span: 4 }],
    ['on the strip a press is one row', { x: 700, y: 30 }, { x: 700, y: 30 }, true, 4, { col: 7, row: 4, col_span: 6, row_span: 1 }],
  ];
  for (const [name, from, to, onStrip, firstRow, want] of cases) {
    assert.deepEqual(sketchBox({ from, to, width, onStrip, firstRow }), want, name);
  }
});

test('undo keeps the last 35 snapshots', () => {
  const undo = new UndoStack();
  for (let i = 1; i <= 40; i += 1) undo.push({ n: i }, { rows: [i] });
  assert.equal(undo.size, 35);
  let last = null;
  let steps = 0;
  for (let s = undo.pop(); s; s = undo.pop()) {
    last = s;
    steps += 1;
  }
  assert.equal(steps, 35);
  assert.equal(last.blueprint.n, 6);
  const snap = { n: 1 };
  undo.push(snap, {});
  snap.n = 2;
  assert.equal(undo.pop().blueprint.n, 1);
});

test('an undo step is kept for a change of what the tool keeps, not of how a part shows it', () => {
  const rows = [{ id: 'r1', title: 'Tent' }];
  const data = { activities: rows, __filter_w1: '', budget: 5 };
  const cases = [
    // [name, next, differs]
    ['the same object', data, false],
    ['a copy', structuredClone(data), false],
    ['a filter typed', { ...data, __filter_w1: 'te' }, false],
    ['a sort and a picked row', { ...data, __sort_w1: 'title', __picked_activities: 'r1' }, false],
    ['a row deleted', { ...data, activities: [] }, true],
    ['a cell edited', { ...data, activities: [{ id: 'r1', title: 'Tarp' }] }, true],
    ['a value set', { ...data, budget: 6 }, true],
    ['a sum typed', { ...data, __sums_w1: { pay: { op: 'multiply', of: ['hours', 'rate'] } } }, true],
  ];
  for (const [name, next, differs] of cases) assert.equal(keptDataDiffers(data, next), differs, name);

  const blueprint = { title: 'Trip', mode: 'Draft', widgets: [] };
  const snap = { blueprint, data };
  assert.equal(snapshotDiffers(snap, { ...blueprint, mode: 'Committed' }, { ...data, __filter_w1: 'x' }), false,
    'a snapshot of the mode and the view alone brings nothing back');
  assert.equal(snapshotDiffers(snap, { ...blueprint, title: 'Camp' }, data), true);
  assert.equal(snapshotDiffers(snap, blueprint, { ...data, activities: [] }), true);
});

test('a renamed tool\'s banner shows its new name, unless the banner was named on its own', () => {
  const banner = (title, locked = false) => ({ id: `b-${title}`, widget_type: 'text.banner', title, title_locked: locked });
  const before = { title: 'A home inventory of my appliances with the', widgets: [banner('A home inventory of my appliances with the'),
    banner('Kept', true), { id: 'h', widget_type: 'text.heading', title: 'A home inventory of my appliances with the' }] };
  const after = renamed(before, 'Home inventory');
  assert.equal(after.title, 'Home inventory');
  assert.deepEqual(after.widgets.map((w) => w.title), ['Home inventory', 'Kept', 'A home inventory of my appliances with the']);
});
