// Looks: the ready-made looks, the style settings, a look made from a few
// words, the looks a person saves in the browser, and putting a look on a
// tool's surface.

import { uniqueId } from '../core/ids.js';

export const IOWAN = 'Iowan Old Style, Palatino Linotype, Georgia, serif';
export const ROCKWELL = 'Rockwell, Roboto Slab, Georgia, serif';
export const CASCADIA = 'Cascadia Mono, Consolas, Menlo, monospace';
const INTER = 'Inter, system-ui, sans-serif';
const FIGTREE = 'Figtree, system-ui, sans-serif';
const GEORGIA = 'Georgia, serif';
const PLEX = 'IBM Plex Mono, monospace';

function look(id, name, [page, card, text, muted, accent, border], font, radius, style) {
  return Object.freeze({
    id, name, canvas_bg: page, card_bg: card, text_color: text, muted_color: muted, accent_color: accent,
    border_color: border, font_family: font, border_radius: radius, style: Object.freeze(style),
  });
}

// The ready-made looks, in the order they are offered; the first is the
// look of a tool that has none.
export const LOOKS = Object.freeze([
  look('clean-daylight', 'Clean daylight', ['#F8FAFC', '#FFFFFF', '#0F172A', '#64748B', '#2563EB', '#E2E8F0'], INTER, '10px',
    { card_style: 'outlined', density: 'regular' }),
  look('ocean-expedition', 'Ocean expedition', ['#0B1528', '#132238', '#F0F9FF', '#7DD3FC', '#0EA5E9', '#1E3A5F'], FIGTREE, '12px',
    { card_style: 'shadow', density: 'roomy', heading_case: 'upper', figure_font: 'sans' }),
  look('emerald-ledger', 'Emerald ledger', ['#F0FDF4', '#FFFFFF', '#064E3B', '#047857', '#10B981', '#A7F3D0'], FIGTREE, '10px',
    { card_style: 'ruled', density: 'compact', figure_font: 'mono', pattern: 'lines' }),
  look('warm-paper', 'Warm sand & paper', ['#FAF6F0', '#FFFDF9', '#2C221E', '#78665E', '#D97706', '#E6DCD2'], GEORGIA, '8px',
    { card_style: 'flat', density: 'roomy', heading_font: IOWAN, figure_font: 'serif', pattern: 'lines' }),
  look('midnight-indigo', 'Midnight indigo', ['#0F1026', '#191B3D', '#EEF2FF', '#A5B4FC', '#6366F1', '#2E3266'], FIGTREE, '12px',
    { card_style: 'shadow', density: 'regular', figure_font: 'sans' }),
  look('botanical-sage', 'Botanical sage', ['#F4F7F4', '#FFFFFF', '#1E2D24', '#526B5C', '#3B7A57', '#D5E2D9'], FIGTREE, '10px',
    { card_style: 'flat', density: 'roomy', heading_font: IOWAN, pattern: 'dots' }),
  look('terracotta-studio', 'Terracotta studio', ['#FDF8F5', '#FFFFFF', '#331E18', '#8C5A4C', '#E05A47', '#F0DBD4'], FIGTREE, '12px',
    { card_style: 'ink', density: 'regular', heading_font: ROCKWELL, figure_font: 'serif' }),
  look('nordic-frost', 'Nordic frost', ['#F1F5F9', '#FFFFFF', '#0F172A', '#475569', '#0284C7', '#CBD5E1'], INTER, '8px',
    { card_style: 'outlined', density: 'roomy', heading_case: 'upper', figure_font: 'sans' }),
  look('solarized-amber', 'Solarized amber', ['#1B1811', '#262118', '#FEF3C7', '#D97706', '#F59E0B', '#3E3524'], PLEX, '8px',
    { card_style: 'ruled', density: 'regular', figure_font: 'mono' }),
  look('monochrome-editorial', 'Monochrome editorial', ['#FAFAFA', '#FFFFFF', '#111111', '#555555', '#111111', '#D4D4D4'], GEORGIA, '4px',
    { card_style: 'ruled', density: 'roomy', heading_font: IOWAN, figure_font: 'serif' }),
  look('crimson-executive', 'Crimson executive', ['#FFFBFB', '#FFFFFF', '#280B0E', '#7F3942', '#BE123C', '#F3D6DC'], FIGTREE, '10px',
    { card_style: 'shadow', density: 'regular', heading_font: IOWAN, heading_case: 'upper' }),
  look('cyber-graphite', 'Cyber graphite', ['#090D16', '#111827', '#ECFDF5', '#6EE7B7', '#10B981', '#1F2937'], PLEX, '10px',
    { card_style: 'ink', density: 'compact', heading_font: 'Bahnschrift, DIN Alternate, Arial Narrow, sans-serif', heading_case: 'upper', figure_font: 'mono', pattern: 'grid' }),
  look('blueprint-cad', 'Blueprint CAD', ['#0A192F', '#112240', '#E6F1FF', '#8892B0', '#00D2FF', '#233554'], PLEX, '6px',
    { card_style: 'flat', density: 'compact', heading_font: CASCADIA, heading_case: 'upper', figure_font: 'mono', pattern: 'grid' }),
  look('amber-terminal', 'Amber phosphor', ['#12100B', '#1C1810', '#FFE082', '#CA8A04', '#FFB000', '#362E1D'], PLEX, '6px',
    { card_style: 'flat', density: 'compact', heading_font: CASCADIA, figure_font: 'mono', pattern: 'lines' }),
  look('lavender-glass', 'Lavender & slate', ['#F8F7FC', '#FFFFFF', '#1E1B4B', '#6366F1', '#7C3AED', '#E0E7FF'], INTER, '12px',
    { card_style: 'shadow', density: 'roomy', figure_font: 'sans', pattern: 'dots' }),
  look('autumn-espresso', 'Espresso & copper', ['#FAF6F2', '#FFFFFF', '#291D18', '#7C5E52', '#9A3412', '#E7DDD5'], GEORGIA, '10px',
    { card_style: 'ruled', density: 'regular', heading_font: ROCKWELL, figure_font: 'serif' }),
  look('solarized-paper', 'Solarized drafting paper', ['#FDF6E3', '#EEE8D5', '#073642', '#586E75', '#2AA198', '#D3CBB7'], PLEX, '6px',
    { card_style: 'flat', density: 'regular', figure_font: 'mono', pattern: 'dots' }),
  look('obsidian-gold', 'Obsidian & gold', ['#0C0C0E', '#16161A', '#F5F2EB', '#9E9788', '#D4AF37', '#2B2923'], GEORGIA, '10px',
    { card_style: 'ruled', density: 'roomy', heading_font: IOWAN, heading_case: 'upper', figure_font: 'serif' }),
]);

function copy(value) {
  return JSON.parse(JSON.stringify(value));
}

export function firstLook() {
  return copy(LOOKS[0]);
}

// The style settings of a look, each with its choices [value, name] and
// its default.
export const STYLE_SETTINGS = Object.freeze([
  { key: 'card_style', label: 'Card style', default: 'outlined',
    choices: [['outlined', 'Outlined'], ['shadow', 'Raised'], ['flat', 'Flat'], ['ruled', 'Ruled top'], ['ink', 'Heavy outline']] },
  { key: 'density', label: 'Spacing', default: 'regular', choices: [['compact', 'Compact'], ['regular', 'Regular'], ['roomy', 'Roomy']] },
  { key: 'pattern', label: 'Background', default: 'none', choices: [['none', 'Plain'], ['grid', 'Grid'], ['dots', 'Dots'], ['lines', 'Ruled lines']] },
  { key: 'heading_case', label: 'Titles', default: 'normal', choices: [['normal', 'As written'], ['upper', 'Capitals']] },
  { key: 'figure_font', label: 'Figures', default: 'mono', choices: [['mono', 'Even width'], ['sans', 'Plain'], ['serif', 'Serif']] },
]);

export const TYPEFACES = Object.freeze([
  ['Sans (Inter)', INTER, 'Inter'], ['Sans (Figtree)', FIGTREE, 'Figtree'], ['Serif', GEORGIA, 'Georgia'], ['Mono', PLEX, 'Mono'],
]);

export const CORNERS = Object.freeze([['Square', '4px'], ['Slightly rounded', '8px'], ['Rounded', '10px'], ['Very rounded', '14px']]);

export const ICON_COLOURS = Object.freeze([
  '#C2410C', '#B91C1C', '#BE185D', '#7E22CE', '#4338CA', '#1D4ED8', '#0E7490', '#047857', '#4D7C0F', '#A16207', '#57534E', '#1F2937',
]);

// The typeface shown as chosen for a font list, or null.
export function typefaceOf(font) {
  const text = String(font ?? '');
  return TYPEFACES.find(([, , mark]) => text.includes(mark)) || null;
}

// The corners shown as chosen for a radius (12px shows as very rounded).
export function cornersOf(radius) {
  const r = String(radius ?? '').trim();
  if (r === '12px') return CORNERS[3];
  return CORNERS.find(([, value]) => value === r) || null;
}

// A look's style settings with their defaults filled in; `heading_font`
// falls back to the look's font.
export function lookStyle(theme) {
  const style = theme && theme.style && typeof theme.style === 'object' && !Array.isArray(theme.style) ? theme.style : {};
  const out = {};
  for (const s of STYLE_SETTINGS) {
    const v = style[s.key];
    out[s.key] = s.choices.some(([value]) => value === v) ? v : s.default;
  }
  out.heading_font = typeof style.heading_font === 'string' && style.heading_font.trim() ? style.heading_font : (theme && theme.font_family) || INTER;
  return out;
}

const COLOUR_KEYS = [
  ['--app-bg', 'canvas_bg'], ['--app-card', 'card_bg'], ['--app-ink', 'text_color'], ['--app-muted', 'muted_color'],
  ['--app-accent', 'accent_color'], ['--app-border', 'border_color'], ['--app-font', 'font_family'], ['--app-radius', 'border_radius'],
];

// A look value fit for a style property: no declarations smuggled in.
function cssValue(value) {
  const text = String(value ?? '');
  return /[;{}<>\\]|url\s*\(|expression\s*\(/i.test(text) ? '' : text;
}

// Puts a look on a tool's surface: its colours, fonts and corners as the
// --app-* style variables, its style settings as data attributes the style
// sheet reads.
export function applyLook(surface, theme) {
  const t = theme && typeof theme === 'object' ? theme : LOOKS[0];
  for (const [variable, key] of COLOUR_KEYS) {
    const v = cssValue(t[key]);
    if (v) surface.style.setProperty(variable, v);
    else surface.style.removeProperty(variable);
  }
  const style = lookStyle(t);
  const heading = cssValue(style.heading_font);
  if (heading) surface.style.setProperty('--app-heading-font', heading);
  surface.dataset.look = String(t.id ?? '');
  surface.dataset.cardStyle = style.card_style;
  surface.dataset.density = style.density;
  surface.dataset.pattern = style.pattern;
  surface.dataset.headingCase = style.heading_case;
  surface.dataset.figureFont = style.figure_font;
}

// ---- changes made on the Look tab -----------------------------------------------

// A copy of a look, to give a tool.
export function chosenLook(theme) {
  return copy(theme);
}

// Colours, typeface or corners changed: all six values written, and the
// look becomes the custom look.
export function withColours(theme, { page, cards, text, accent, font, radius }) {
  return {
    ...copy(theme), id: 'custom', name: 'Custom look', canvas_bg: page, card_bg: cards, text_color: text, accent_color: accent,
    font_family: font, border_radius: radius,
  };
}

// One style setting changed; the look gets an id of its own unless it is
// already a custom one.
export function withStyle(theme, key, value, now = Date.now()) {
  const out = copy(theme);
  out.style = { ...(out.style && typeof out.style === 'object' ? out.style : {}), [key]: value };
  if (!String(out.id ?? '').startsWith('custom')) out.id = `custom-${now.toString(36)}`;
  return out;
}

// The look kept under a name: a copy with an id of its own.
export function savedCopy(theme, name, listedCount, takenIds, now = Date.now()) {
  const out = copy(theme);
  out.id = uniqueId('user-', takenIds, 5, now);
  out.name = String(name ?? '').trim() || `Custom ${listedCount + 1}`;
  return out;
}

export const SAVED_LOOKS_KEY = 'quorvel_custom_app_themes';

// The looks a person saved; unreadable content counts as none.
export function readSavedLooks(storage) {
  try {
    const list = JSON.parse(storage.getItem(SAVED_LOOKS_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((t) => t && typeof t === 'object' && typeof t.id === 'string') : [];
  } catch {
    return [];
  }
}

export function writeSavedLooks(storage, looks) {
  try {
    storage.setItem(SAVED_LOOKS_KEY, JSON.stringify(looks));
  } catch {
    // a full or closed store keeps the look on the tool only
  }
}

// ---- a look from a few words ---------------------------------------------------------

const has = (text, words) => words.some((w) => text.includes(w));

// A look made from a description, or null for an empty one.
export function lookFromWords(words) {
  const trimmed = String(words ?? '').trim();
  if (!trimmed) return null;
  const t = trimmed.toLowerCase();
  const dark = has(t, ['dark', 'night', 'obsidian', 'terminal', 'cyber', 'midnight', 'slate']);
  let accent = '#2563EB';
  if (has(t, ['gold', 'amber', 'yellow'])) accent = '#D4AF37';
  else if (has(t, ['emerald', 'green', 'forest', 'sage'])) accent = '#10B981';
  else if (has(t, ['rose', 'crimson', 'red', 'pink'])) accent = '#E11D48';
  else if (has(t, ['purple', 'violet', 'lavender'])) accent = '#7C3AED';
  else if (has(t, ['cyan', 'ocean', 'teal', 'aqua'])) accent = '#06B6D4';
  else if (has(t, ['orange', 'terracotta', 'copper'])) accent = '#EA580C';
  const hex = /#[0-9a-f]{6}/i.exec(trimmed);
  if (hex) accent = hex[0];
  let font = INTER;
  if (has(t, ['mono', 'code', 'terminal', 'cad'])) font = PLEX;
  else if (has(t, ['serif', 'editorial', 'classic'])) font = GEORGIA;
  let radius = '10px';
  if (has(t, ['sharp', 'brutalist'])) radius = '4px';
  else if (has(t, ['soft', 'round'])) radius = '14px';
  const [page, card, text, muted, border] = dark
    ? ['#0D131A', '#161F2C', '#F1F5F9', '#94A3B8', '#263346']
    : ['#F8FAFC', '#FFFFFF', '#0F172A', '#64748B', '#E2E8F0'];
  return {
    id: 'prompt-theme', name: Array.from(trimmed).slice(0, 22).join(''), canvas_bg: page, card_bg: card, text_color: text,
    muted_color: muted, accent_color: accent, border_color: border, font_family: font, border_radius: radius,
  };
}

export function appliedBanner(theme) {
  return `Applied the look "${theme.name}".`;
}
