// The editor's Look tab: ready-made, library and saved looks, a look made
// from a few words, colours and type, the style settings, and keeping the
// current look under a name.

import { html, trusted } from '../core/escape.js';
import {
  CORNERS, LOOKS, STYLE_SETTINGS, TYPEFACES, appliedBanner, chosenLook, cornersOf, firstLook, lookFromWords, lookStyle,
  readSavedLooks, savedCopy, typefaceOf, withColours, withStyle, writeSavedLooks,
} from './looks.js';

function browserStore() {
  try {
    return globalThis.localStorage || null;
  } catch {
    return null;
  }
}

const HEX = /^#[0-9a-f]{6}$/i;

// ctx: {blueprint, libraryThemes, setTheme(theme, withUndo), banner(text),
// storage (default: the browser's local storage)}.
export function renderLookTab(container, ctx) {
  const storage = ctx.storage === undefined ? browserStore() : ctx.storage;
  const theme = ctx.blueprint && ctx.blueprint.theme && typeof ctx.blueprint.theme === 'object' ? ctx.blueprint.theme : firstLook();
  const library = Array.isArray(ctx.libraryThemes) ? ctx.libraryThemes.filter((t) => t && typeof t === 'object') : [];
  const saved = storage ? readSavedLooks(storage) : [];
  const listed = [...LOOKS, ...library, ...saved];
  const style = lookStyle(theme);
  const typeface = typefaceOf(theme.font_family);
  const corners = cornersOf(theme.border_radius);
  const picker = (label, key) => html`<label class="ql-colour-field">${label} <input type="color" data-colour-key="${key}"
    value="${HEX.test(theme[key] || '') ? theme[key] : '#000000'}"></label>`;

  container.innerHTML = html`<div class="ql-look-tab">
    <p>Choose how this tool looks.</p>
    <p class="ql-row"><input type="text" data-words placeholder="Describe a look" aria-label="Describe a look">
      <button type="button" class="ql-btn" data-act="words" title="Make a look from a description, such as dark forest and gold">Apply</button></p>
    <div class="ql-looks">${listed.map((t, i) => html`<button type="button" class="ql-look${t.id === theme.id ? ' ql-on' : ''}" data-look="${i}"
      aria-pressed="${t.id === theme.id ? 'true' : 'false'}"><span class="ql-dots">${['canvas_bg', 'card_bg', 'accent_color'].map((k) => html`<i style="background:${HEX.test(t[k] || '') ? t[k] : 'transparent'}"></i>`)}</span>${t.name ?? t.id}</button>`)}</div>
    <h3>Colours and type</h3>
    <div class="ql-colours-type">${picker('Page', 'canvas_bg')}${picker('Cards', 'card_bg')}${picker('Text', 'text_color')}${picker('Accent', 'accent_color')}
      <label>Typeface <select data-typeface>${typeface ? '' : html`<option value="" selected>${theme.font_family ?? ''}</option>`}${TYPEFACES.map(([name, font]) => html`<option value="${font}"${trusted(typeface && typeface[1] === font ? ' selected' : '')}>${name}</option>`)}</select></label>
      <label>Corners <select data-corners>${corners ? '' : html`<option value="" selected>${theme.border_radius ?? ''}</option>`}${CORNERS.map(([name, value]) => html`<option value="${value}"${trusted(corners && corners[1] === value ? ' selected' : '')}>${name}</option>`)}</select></label></div>
    <div class="ql-style">${STYLE_SETTINGS.map((s) => html`<label>${s.label} <select data-style="${s.key}">${s.choices.map(([value, name]) => html`<option value="${value}"${trusted(style[s.key] === value ? ' selected' : '')}>${name}</option>`)}</select></label>`)}</div>
    <p class="ql-row"><input type="text" data-keep-name placeholder="Name this look to keep it" aria-label="Name this look to keep it">
      <button type="button" class="ql-btn" data-act="keep">Save</button></p>
  </div>`.markup;

  const q = (sel) => container.querySelector(sel);
  const fromWords = () => {
    const made = lookFromWords(q('[data-words]').value);
    if (!made) return;
    ctx.setTheme(made, true);
    if (typeof ctx.banner === 'function') ctx.banner(appliedBanner(made));
  };
  q('[data-act="words"]').addEventListener('click', fromWords);
  q('[data-words]').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') fromWords();
  });
  container.querySelectorAll('[data-look]').forEach((b) => b.addEventListener('click', () => {
    ctx.setTheme(chosenLook(listed[Number(b.dataset.look)]), true);
  }));
  // Colours, typeface and corners: every value is written; a picker that
  // was never touched keeps the look's own text.
  const colourChange = () => {
    const value = (key) => {
      const field = container.querySelector(`[data-colour-key="${key}"]`);
      return field.dataset.touched ? field.value.toUpperCase() : theme[key];
    };
    ctx.setTheme(withColours(theme, {
      page: value('canvas_bg'), cards: value('card_bg'), text: value('text_color'), accent: value('accent_color'),
      font: q('[data-typeface]').value || theme.font_family, radius: q('[data-corners]').value || theme.border_radius,
    }), false);
  };
  container.querySelectorAll('[data-colour-key]').forEach((field) => field.addEventListener('change', () => {
    field.dataset.touched = '1';
    colourChange();
  }));
  q('[data-typeface]').addEventListener('change', colourChange);
  q('[data-corners]').addEventListener('change', colourChange);
  container.querySelectorAll('[data-style]').forEach((field) => field.addEventListener('change', () => {
    ctx.setTheme(withStyle(theme, field.dataset.style, field.value), true);
  }));
  q('[data-act="keep"]').addEventListener('click', () => {
    const kept = savedCopy(theme, q('[data-keep-name]').value, listed.length, new Set(listed.map((t) => t.id)));
    if (storage) writeSavedLooks(storage, [...saved, kept]);
    ctx.setTheme(kept, false);
  });
}
