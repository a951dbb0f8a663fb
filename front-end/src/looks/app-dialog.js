// The app dialog: makes a tool a standalone app with shortcuts of its own,
// with a name and an icon (a symbol, a colour or a picture of the person's).
// Commands go through the command client given to it.

import { html, trusted } from '../core/escape.js';
import { refusalText } from '../core/values.js';
import { openModal } from './dialog.js';
import { bestSymbol, drawToolIcon, findSymbols, glyphLabel, isGlyph } from './glyphs.js';
import { pictureIcon, renderIconPngs } from './icon-png.js';
import { ICON_COLOURS } from './looks.js';
import { DEFAULT_ICON_COLOUR } from './icon-svg.js';
import { iconOf, placesText, startMenuName, toolAppRequest } from './tool-app.js';

const NAME_LIMIT = 60;
const SYMBOLS_SHOWN = 96;

// Opens nothing when the tool or its app cannot be read: it fails with the
// sentence the page shows in its place.
export async function openAppDialog({ client, appId, onChange = () => {} }) {
  let blueprint;
  let state;
  try {
    [blueprint, state] = await Promise.all([client.loadAppBlueprint(appId), client.toolAppState(appId)]);
  } catch (err) {
    const reason = String(err?.message ?? err ?? '').trim();
    throw new Error(`The tool's app could not be shown${reason ? `: ${reason}` : '.'}`);
  }
  const title = String(blueprint.title ?? '');
  const accent = (blueprint.theme && blueprint.theme.accent_color) || DEFAULT_ICON_COLOUR;
  const icon = iconOf(blueprint.icon);
  if (!icon.glyph && !icon.image) icon.glyph = bestSymbol(title) || '';
  const ui = {
    name: String((state && state.name) || title).slice(0, NAME_LIMIT),
    startMenu: state && state.made ? (state.places || []).includes('Start menu') : true,
    desktop: state && state.made ? (state.places || []).includes('Desktop') : false,
    search: '',
    note: '',
    problem: '',
    busy: '',
  };
  const modal = openModal('tool-app', 'Make it an app');
  const menuName = startMenuName();

  // An icon that could not be kept says so in the dialog's problem line,
  // until an icon is kept.
  const ICON_NOT_SAVED = 'The icon was not kept: ';
  const sayProblem = (text) => {
    ui.problem = text;
    const line = modal.box.querySelector('[data-problem]');
    if (line) line.textContent = text;
  };
  const saveIcon = async () => {
    blueprint = { ...blueprint, icon: { glyph: icon.glyph || '', color: icon.color || '', image: icon.image || '' } };
    try {
      const saved = await client.saveAppBlueprint(appId, blueprint);
      if (saved && typeof saved === 'object') blueprint = saved;
      if (ui.problem.startsWith(ICON_NOT_SAVED)) sayProblem('');
      onChange();
    } catch (err) {
      console.error('The icon could not be saved', err);
      sayProblem(`${ICON_NOT_SAVED}${refusalText(err)}`);
    }
  };

  const preview = (size) => trusted(drawToolIcon({ icon, title: ui.name || title, accent, size }));

  const symbolButtons = () => {
    const names = findSymbols(ui.search, SYMBOLS_SHOWN);
    if (!names.length) return html`<p class="ql-muted">No symbol is named for that. Try another word.</p>`;
    return html`${names.map((name) => html`<button type="button" class="ql-symbol${name === icon.glyph && !icon.image ? ' ql-on' : ''}"
      data-glyph="${name}" title="${glyphLabel(name)}" aria-label="${glyphLabel(name)}">${trusted(drawToolIcon({ icon: { glyph: name, color: icon.color }, title, accent, size: 36 }))}</button>`)}`;
  };

  function draw() {
    const made = Boolean(state && state.made);
    modal.box.innerHTML = html`<h2>${made ? 'This tool is an app' : 'Make it an app'}</h2>
      <p>An app opens this tool in a window of its own, from a shortcut with its own name and icon. Quorvel does not need to be open first.</p>
      ${made && state.places && state.places.length ? html`<p>Its shortcut is ${placesText(state.places)}.</p>` : ''}
      <div class="ql-app-head"><span class="ql-preview" data-preview>${preview(96)}</span>
        <div class="ql-fields"><label>Name <input type="text" data-name maxlength="${NAME_LIMIT}" value="${ui.name}"></label>
        <label class="ql-check"><input type="checkbox" data-place="start"${trusted(ui.startMenu ? ' checked' : '')}> ${menuName}</label>
        <label class="ql-check"><input type="checkbox" data-place="desktop"${trusted(ui.desktop ? ' checked' : '')}> Desktop</label></div></div>
      <h3>Colour</h3><div class="ql-colours">
        <button type="button" class="ql-colour ql-follow${icon.color ? '' : ' ql-on'}" data-colour="" title="The tool's own colour: it changes with its look">Follows the look</button>
        ${ICON_COLOURS.map((c) => html`<button type="button" class="ql-colour${icon.color.toUpperCase() === c ? ' ql-on' : ''}" data-colour="${c}" style="background:${c}" aria-label="${c}"></button>`)}
        <label class="ql-check">Another colour <input type="color" data-other-colour value="${/^#[0-9a-f]{6}$/i.test(icon.color) ? icon.color : accent}"></label></div>
      <h3>Symbol</h3>
      ${icon.image ? html`<p>The icon is your own picture. <button type="button" class="ql-btn" data-act="use-symbol">Use a symbol instead</button></p>` : ''}
      <input type="search" data-search placeholder="Find a symbol: dog, coin, calendar" value="${ui.search}" aria-label="Find a symbol">
      <div class="ql-symbols" data-symbols>${symbolButtons()}</div>
      <p class="ql-row"><button type="button" class="ql-btn" data-act="choose" title="Quorvel picks a symbol for what this tool is"${trusted(ui.busy ? ' disabled' : '')}>${ui.busy === 'choose'
        ? html`<span class="ql-spinner" aria-hidden="true"></span>Choosing…` : 'Let Quorvel choose'}</button>
        <button type="button" class="ql-btn" data-act="picture">Your own picture…</button></p>
      ${ui.note ? html`<p class="ql-note">${ui.note}</p>` : ''}
      <p class="ql-problem" data-problem role="status">${ui.problem}</p>
      <p class="ql-row"><button type="button" class="ql-btn ql-primary" data-act="make"${trusted(ui.busy ? ' disabled' : '')}>${ui.busy === 'make' ? 'Making…' : made ? 'Update the app' : 'Make the app'}</button>
        ${made ? html`<button type="button" class="ql-btn" data-act="open">Open it</button>
        <button type="button" class="ql-btn" data-act="remove" title="Takes the shortcuts away. The tool stays in Quorvel.">Remove the app</button>` : ''}
        <button type="button" class="ql-btn" data-act="close">Close</button></p>`.markup;
    wire();
  }

  function wire() {
    const q = (sel) => modal.box.querySelector(sel);
    const nameField = q('[data-name]');
    nameField.addEventListener('input', () => {
      ui.name = nameField.value.slice(0, NAME_LIMIT);
      q('[data-preview]').innerHTML = preview(96).markup;
    });
    modal.box.querySelectorAll('[data-place]').forEach((box) => box.addEventListener('change', () => {
      if (box.dataset.place === 'start') ui.startMenu = box.checked;
      else ui.desktop = box.checked;
    }));
    const setColour = async (colour) => {
      icon.color = colour;
      draw();
      await saveIcon();
    };
    modal.box.querySelectorAll('[data-colour]').forEach((b) => b.addEventListener('click', () => setColour(b.dataset.colour)));
    q('[data-other-colour]').addEventListener('change', (e) => setColour(e.target.value.toUpperCase()));
    const search = q('[data-search]');
    search.addEventListener('input', () => {
      ui.search = search.value;
      q('[data-symbols]').innerHTML = symbolButtons().markup;
      wireSymbols();
    });
    const wireSymbols = () => modal.box.querySelectorAll('[data-glyph]').forEach((b) => b.addEventListener('click', async () => {
      icon.glyph = b.dataset.glyph;
      icon.image = '';
      ui.note = '';
      draw();
      await saveIcon();
    }));
    wireSymbols();
    const useSymbol = q('[data-act="use-symbol"]');
    if (useSymbol) {
      useSymbol.addEventListener('click', async () => {
        icon.image = '';
        if (!isGlyph(icon.glyph)) icon.glyph = bestSymbol(ui.name || title) || '';
        draw();
        await saveIcon();
      });
    }
    q('[data-act="choose"]').addEventListener('click', async () => {
      ui.busy = 'choose';
      ui.note = '';
      draw();
      try {
        const chosen = await client.chooseToolIcon(appId);
        if (typeof chosen === 'string' && isGlyph(chosen)) {
          icon.glyph = chosen;
          icon.image = '';
          ui.search = '';
          ui.note = `Quorvel chose “${glyphLabel(chosen)}”.`;
          ui.busy = '';
          draw();
          await saveIcon();
          return;
        }
        ui.note = 'Quorvel found no symbol that fits. Type what it should show in the box above.';
      } catch (err) {
        ui.note = (err && err.message) || String(err || '') || 'Quorvel could not choose a symbol.';
      }
      ui.busy = '';
      draw();
    });
    q('[data-act="picture"]').addEventListener('click', () => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = 'image/png,image/jpeg,image/svg+xml,image/webp';
      input.addEventListener('change', async () => {
        const file = input.files && input.files[0];
        if (!file) return;
        try {
          icon.image = await pictureIcon(file);
          ui.problem = '';
          draw();
          await saveIcon();
        } catch (err) {
          ui.problem = err.message;
          draw();
        }
      });
      input.click();
    });
    q('[data-act="make"]').addEventListener('click', async () => {
      if (!ui.startMenu && !ui.desktop) {
        ui.problem = `Tick ${menuName} or Desktop, so the app has somewhere to be opened from.`;
        q('[data-problem]').textContent = ui.problem;
        return;
      }
      ui.busy = 'make';
      ui.problem = '';
      draw();
      try {
        const rendered = await renderIconPngs({ icon, title: ui.name || title, accent });
        const request = toolAppRequest(appId, ui.name, title, rendered, ui.startMenu, ui.desktop);
        state = await client.makeToolApp(request);
        const places = placesText(state && state.places);
        ui.note = `“${request.name}” is ${places}. Open it from there, or press Open it.`;
        onChange();
      } catch (err) {
        ui.problem = (err && err.message) || String(err);
      }
      ui.busy = '';
      draw();
    });
    const open = q('[data-act="open"]');
    if (open) {
      open.addEventListener('click', async () => {
        try {
          await client.spawnMiniAppWindow(appId);
        } catch (err) {
          ui.problem = (err && err.message) || String(err);
          q('[data-problem]').textContent = ui.problem;
        }
      });
    }
    const remove = q('[data-act="remove"]');
    if (remove) {
      remove.addEventListener('click', async () => {
        try {
          state = await client.removeToolApp(appId);
          ui.note = "The app's shortcuts are gone. The tool is still in Quorvel.";
          onChange();
        } catch (err) {
          ui.problem = (err && err.message) || String(err);
        }
        draw();
      });
    }
  }

  draw();
  const field = modal.box.querySelector('[data-name]');
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  return modal;
}
