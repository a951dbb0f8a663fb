// What a tool's own page (the page the program writes for a tool with parts,
// served by the bridge at /api/apps/<id>/html) draws its parts with: the main
// window's own part drawing, so that the page shows the same figures,
// worked-out columns, column forms and lists as the main window. The build
// turns this module into one plain script defining QuorvelToolPage, and the
// parts' style sheet into one style sheet, both of which the program puts
// inline into every tool page (scripts/build-tool-page.mjs).

export { drawPart, installPartServices, partPlacement, partShowsTitle, resetPeriodicColumns } from '../parts/index.js';
// The field that had the focus has it again after a redraw, with what was
// typed in it, as in the main window.
export { rememberFocus, restoreFocus } from '../pages/tools/redraw_focus.js';
// What is typed in a cell is saved as the page is hidden or closed.
export { saveTypingOnLeave } from '../pages/tools/typing_draft.js';
// A change that the store refused, put onto the data as it is now, and a
// part's change put together with what came in since the part was drawn,
// as the main window does both.
export { mergeData, reapplyChange, sameJson } from '../pages/tools/merge.js';
export { isRefusal, REAPPLY_TRIES, reapplyText, REVISION, revisionOf, withoutReserved } from '../pages/tools/saving.js';
// What a file dropped on the page added, and how Undo takes it back.
export { dropAnswer, withoutRows } from '../pages/tools/build.js';
