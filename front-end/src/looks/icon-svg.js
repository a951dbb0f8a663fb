// A tool's icon drawn as SVG text: a rounded square (a superellipse) filled
// with the icon's colour, with its glyph, its picture or the title's first
// letter on it.

import { escapeAttr, escapeHtml } from '../core/escape.js';

export const DEFAULT_ICON_COLOUR = '#E06D2B';
const UNREADABLE = [224, 109, 43];
const GLYPH_TAGS = new Set(['path', 'circle', 'line', 'rect', 'polyline', 'polygon', 'ellipse']);

// A colour written "#" and three or six hex digits as [r, g, b].
export function readColour(text) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(String(text ?? '').trim());
  if (!m) return UNREADABLE;
  const hex = m[1].length === 3 ? m[1].replace(/./g, (c) => c + c) : m[1];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

export function luminance([r, g, b]) {
  const channel = (c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

// The contrast ratio of two colours, 1 to 21 (WCAG's: the lighter's
// luminance plus 0.05 over the darker's).
export function contrastRatio(a, b) {
  const [x, y] = [luminance(readColour(a)), luminance(readColour(b))];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

// The ink of what is drawn on a background (a tool window's bar in its
// look's page colour): the preferred colour when it reads there (4.5:1 or
// more), else white or near-black, whichever reads better (4.5:1 or more
// on any colour).
export function inkOn(background, preferred) {
  if (preferred && contrastRatio(preferred, background) >= 4.5) return preferred;
  return contrastRatio('#FFFFFF', background) >= contrastRatio('#15181C', background) ? '#FFFFFF' : '#15181C';
}

// Dark ink on light colours, white on dark ones.
export function inkFor(colour) {
  return luminance(readColour(colour)) > 0.45 ? '#15181C' : '#FFFFFF';
}

function mix(rgb, target, share) {
  const hex = rgb.map((c) => Math.round(c + (target - c) * share).toString(16).padStart(2, '0')).join('');
  return `#${hex}`;
}

let SHAPE = null;
export function superellipse() {
  if (SHAPE) return SHAPE;
  const points = [];
  for (let k = 0; k < 96; k += 1) {
    const a = (2 * Math.PI * k) / 96;
    const c = Math.cos(a);
    const s = Math.sin(a);
    const x = 50 + 49.5 * Math.sign(c) * Math.abs(c) ** (2 / 5);
    const y = 50 + 49.5 * Math.sign(s) * Math.abs(s) ** (2 / 5);
    points.push(`${x.toFixed(2)} ${y.toFixed(2)}`);
  }
  SHAPE = `M${points.join(' L')} Z`;
  return SHAPE;
}

function glyphMarkup(drawing) {
  return (Array.isArray(drawing) ? drawing : []).filter((node) => Array.isArray(node) && GLYPH_TAGS.has(node[0])).map(([tag, attrs]) => {
    const list = Object.entries(attrs && typeof attrs === 'object' ? attrs : {})
      .filter(([k]) => /^[a-z][a-z0-9-]*$/i.test(k) && !/^on/i.test(k) && k !== 'href')
      .map(([k, v]) => ` ${k}="${escapeAttr(v)}"`).join('');
    return `<${tag}${list}/>`;
  }).join('');
}

let drawings = 0;

// The icon as SVG text. `icon` is a ToolIcon ({glyph, color, image}) or
// null; `glyphs` finds a glyph row by name and the best glyph for a title:
// {byName(name) -> [name, words, drawing] | undefined, best(title) -> name | null}.
export function drawToolIcon({ icon, title, accent, size = 36 }, glyphs) {
  const own = icon && typeof icon === 'object' ? icon : {};
  const colourText = (typeof own.color === 'string' && own.color) || (typeof accent === 'string' && accent) || DEFAULT_ICON_COLOUR;
  const rgb = readColour(colourText);
  const colour = `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
  const ink = luminance(rgb) > 0.45 ? '#15181C' : '#FFFFFF';
  drawings += 1;
  const id = `qicon${drawings}`;
  const shape = superellipse();
  const picture = typeof own.image === 'string' && /^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/=]+$/.test(own.image) ? own.image : '';
  let content;
  if (picture) {
    content = `<image href="${escapeAttr(picture)}" x="0" y="0" width="100" height="100" preserveAspectRatio="xMidYMid slice" clip-path="url(#${id}-clip)"/>`;
  } else {
    const named = typeof own.glyph === 'string' ? own.glyph.trim() : '';
    let row = null;
    if (named) row = glyphs && glyphs.byName(named);
    else if (glyphs) {
      const best = glyphs.best(title);
      row = best ? glyphs.byName(best) : null;
    }
    if (row) {
      content = `<g transform="translate(22 22) scale(${56 / 24})" fill="none" stroke="${ink}" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round">${glyphMarkup(row[2])}</g>`;
    } else {
      const letter = (Array.from(String(title ?? '')).find((c) => c.trim() !== '') || 'T').toUpperCase();
      content = `<text x="50" y="52" text-anchor="middle" dominant-baseline="central" font-family="Poppins, 'Segoe UI', system-ui, sans-serif" font-weight="600" font-size="50" fill="${ink}">${escapeHtml(letter)}</text>`;
    }
  }
  const px = Math.max(1, Math.round(Number(size) || 36));
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="${px}" height="${px}" role="img" aria-hidden="true">`
    + `<defs><linearGradient id="${id}-fill" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${mix(rgb, 255, 0.2)}"/><stop offset="1" stop-color="${mix(rgb, 0, 0.16)}"/></linearGradient>`
    + (picture ? '' : `<linearGradient id="${id}-gloss" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#FFFFFF" stop-opacity="0.22"/><stop offset="0.5" stop-color="#FFFFFF" stop-opacity="0"/></linearGradient>`)
    + `<clipPath id="${id}-clip"><path d="${shape}"/></clipPath></defs>`
    + `<path d="${shape}" fill="url(#${id}-fill)" data-colour="${colour}"/>`
    + (picture ? '' : `<path d="${shape}" fill="url(#${id}-gloss)"/>`)
    + content
    + `<path d="${shape}" fill="none" stroke="#000000" stroke-opacity="0.14" stroke-width="0.8"/></svg>`;
}
