// The icon table the build generates (the same glyphs as the program's
// glyph list), and the glyph lookups bound to it.

import { ICONS, ICON_BY_NAME } from '../generated/icons.js';
import { bestGlyph, findGlyphs } from './glyph-search.js';
import { drawToolIcon as draw } from './icon-svg.js';

export { ICONS };

export const glyphs = {
  byName: (name) => ICON_BY_NAME.get(name),
  best: (title) => bestGlyph(title, ICONS),
};

export function isGlyph(name) {
  return typeof name === 'string' && ICON_BY_NAME.has(name);
}

export function findSymbols(text, limit = 120) {
  return findGlyphs(text, ICONS, limit);
}

export function bestSymbol(title) {
  return bestGlyph(title, ICONS);
}

// drawToolIcon({icon, title, accent, size}) -> SVG text.
export function drawToolIcon(options) {
  return draw(options, glyphs);
}

// "alarm-clock" as "Alarm clock".
export function glyphLabel(name) {
  const text = String(name ?? '').replace(/-/g, ' ');
  return text ? text[0].toUpperCase() + text.slice(1) : '';
}
