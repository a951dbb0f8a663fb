// The one place where the editor reaches part rendering (src/parts/) and
// the looks, icons and dialogs (src/looks/); the Tools page itself takes only
// the looks (its tiles' icons, the app dialog), loaded when first wanted.
// Everything the editor needs of them goes through the names exported here,
// which are the names and forms of those modules' own entry points:
//
//   from src/parts/index.js
//     drawPart(cardBody, part, {appId, data, parts, onMutateState(data, reason),
//              onDropFilesIntoApp(files), onTriggerConnectorPipe(part)}) -> {kind} | {waiting}
//     findKind(type), KINDS             the kind records (type, label, category, keywords,
//                                       description, defaultColSpan, defaultRowSpan,
//                                       defaultBindingKey, defaultProps)
//     resetPeriodicColumns(data, parts) -> {data, changed}
//     partShowsTitle(part)              whether the card has a title bar
//     partPlacement(part) -> {column, row}  the card's place on the grid
//     rowTestWording(test)
//     READY_MADE_SETS
//   from src/parts/table-logic.js
//     viewOverTable(type, defaultProps, table, data) -> {binding_key, props} | null
//                                       a checklist's or timeline's list and fields over a table
//   from src/looks/index.js
//     LOOKS, firstLook(), applyLook(surface, theme),
//     renderLookTab(container, {blueprint, libraryThemes, setTheme(theme, withUndo), banner(text)}),
//     drawToolIcon({icon, title, accent, size}) -> SVG text, toolIconRgba64({icon, title, accent}),
//     inkOn(background, preferred),
//     openAppDialog({client, appId, onChange}), openShareDialog({client, appId, title, onChange})
//

export {
  drawPart, findKind, KINDS, partPlacement, partShowsTitle, resetPeriodicColumns, rowTestWording, READY_MADE_SETS,
} from '../../parts/index.js';
export { viewOverTable } from '../../parts/table-logic.js';
export {
  LOOKS, firstLook, applyLook, renderLookTab, drawToolIcon, inkOn, toolIconRgba64, openAppDialog, openShareDialog,
} from '../../looks/index.js';
