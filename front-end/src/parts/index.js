// Part rendering: what the tool editor uses to draw a tool's parts.
//
// Drawing one part
//   drawPart(cardBody, part, {
//     appId,                      // the tool's id
//     data,                       // the tool's whole data object
//     parts,                      // every WidgetNode of the tool
//     onMutateState(data, reason),// gets a whole new data object and a short
//                                 // reason ("Added row"); save it and redraw
//     onDropFilesIntoApp(files),  // files to read into the tool
//     onTriggerConnectorPipe(part)// a task button was pressed
//   }) -> {kind} | {waiting}
//   It makes the part's view of the data (per-row links, rows of the picked
//   row, `only`, `choose_by`, field mappings), draws the kind into the
//   element (replacing what was there) and turns what the part writes back
//   into whole tool data before calling onMutateState. {waiting: text} means
//   the part waits for a picked row and its card shows that text. Writes a
//   part makes while drawing (worked-out columns, a new day's count) arrive
//   just after the call returns. Call it again on every redraw; nothing is
//   kept in the element between calls.
//   renderPart(cardBody, part, {appId, state, parts, onMutateState, ...})
//   draws with a view the caller made itself (state = the part's view).
//   partShowsTitle(part): whether the part's card has a title bar (a banner,
//   a heading and a sketched box carry their title inside).
//   partPlacement(part) -> {column, row}: the card's CSS grid-column and
//   grid-row on the tool's twelve-column grid.
//
// Before each full draw of a tool
//   resetPeriodicColumns(data, parts) -> {data, changed}: daily and yearly
//   columns of tables start again on a new day or year; save when changed.
//
// The catalogue
//   KINDS (every built-in kind in order, then `sketch.box`), each
//   {type, label, category, keywords, defaultColSpan, defaultRowSpan,
//   defaultBindingKey, defaultProps, dataSockets, description, render};
//   findKind(type) (unknown kinds draw as `layout.card`, `ext.*` kinds get
//   an extension record); listKinds(category, search); CATEGORIES.
//
// Ready-made sets
//   READY_MADE_SETS: [{id, name, summary, parts: [{kind, title,
//   title_locked, binding_key, cell: {col, row, col_span, row_span}, note?,
//   props?, formula?}]}]; findSet(id).
//
// Shared readers and tests (for tiles, notices and other pages)
//   rowPasses, rowFlag, rowTestWording; isTicked, readNumber, readDate,
//   listKeyOf, rowLabel, formatAmount; simpleFormula, targetOf; VIEW_KEY
//   (keys left out of saved copies and kept per window when merging).
//
// The page's services (once, at start)
//   installPartServices({client, fetch}): the command client through which
//   action buttons run model jobs and source calls and open addresses, the
//   extension frames find the bridge (get_companion_info, once per page
//   load), and the fetch the map's place searches use. The button rules
//   themselves are installed behind setActionRunner when this module loads;
//   without the services a button says what it cannot do here.
//
// The style sheet of the parts is parts.css beside this file; the page's
// style sheet takes it in with @import.

export { drawPart, partPlacement, partShowsTitle, renderPart } from './render.js';
export { KINDS, findKind, isBuiltIn, listKinds, setKindDrawing } from './registry.js';
export { CATEGORIES } from './catalogue.js';
export { READY_MADE_SETS, findSet } from './sets.js';
export { VIEW_KEY, mergeSeenRows, partView, pickedRow, resetPeriodicColumns } from './view.js';
export { rowFlag, rowPasses, rowTestWording } from './row-tests.js';
export {
  formatAmount, formatMoney, isTicked, listKeyOf, readDate, readNumber, rowLabel, rowsOf, tableFor,
} from './readers.js';
export { remainingText, simpleFormula, targetOf } from './formula.js';
export { runActions, setActionRunner } from './actions-engine.js';
export { installPartServices } from './install.js';
