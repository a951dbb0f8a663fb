// Looks, tool icons and the tool dialogs, as the editor and the Tools page
// use them.
//
// Looks
//   LOOKS, firstLook()                 the ready-made looks; a copy of the first (a tool without a look)
//   applyLook(surface, theme)          sets the look on the tool's surface: the --app-* variables
//                                      (bg, card, ink, muted, accent, border, font, heading-font,
//                                      radius) and data-look, data-card-style, data-density,
//                                      data-pattern, data-heading-case, data-figure-font
//   renderLookTab(container, {blueprint, libraryThemes, setTheme(theme, withUndo), banner(text)})
//                                      the editor's Look tab; setTheme gives the tool the new look
//                                      (push an undo step first when withUndo) and saves it
//   lookFromWords(text), STYLE_SETTINGS, ICON_COLOURS
//
// Tool icons
//   drawToolIcon({icon, title, accent, size}) -> SVG text
//   inkOn(background, preferred) -> the colour to draw with on the background
//                                      (the preferred one when it reads there)
//   contrastRatio(a, b) -> 1 to 21
//   toolIconRgba64({icon, title, accent}) -> a promise of the 64 x 64 RGBA pixels in base64
//   renderIconPngs({icon, title, accent}) -> a promise of {pngs, rgba_64}
//   findSymbols(text, limit), bestSymbol(title), isGlyph(name)
//
// Dialogs (client: the command client, one async method per command)
//   openAppDialog({client, appId, onChange})         "Make it an app"
//   openShareDialog({client, appId, title, onChange}) "Share on this network"
//
// The style sheet is looks.css beside this file (with @import in the page's).

export {
  ICON_COLOURS, LOOKS, STYLE_SETTINGS, applyLook, firstLook, lookFromWords, lookStyle, readSavedLooks,
} from './looks.js';
export { renderLookTab } from './look-tab.js';
export { bestSymbol, drawToolIcon, findSymbols, glyphLabel, isGlyph } from './glyphs.js';
export { contrastRatio, inkOn } from './icon-svg.js';
export { renderIconPngs, toolIconRgba64, pictureIcon } from './icon-png.js';
export { openAppDialog } from './app-dialog.js';
export { openShareDialog } from './share-dialog.js';
