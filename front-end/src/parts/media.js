// Files, photos, recordings and the phone kinds. Files go to the editor to
// be read and added to the tool; pictures and sounds are kept as data URLs.

import { importPaste, recordingRefusal, scanCode, stampLocation, timelineOrder } from '../logic/kinds.js';
import { idsOf, uniqueId } from '../core/ids.js';
import { empty, html, kept, mutate, on, paint, withKey, written } from './dom.js';
import { chooseFile, isPicture, readFileAsDataUrl } from './photos.js';
import { renderMarkedPicture, renderPictureWork } from './pictures.js';
import { isBlank, listKeyOf, props, readDate, rowLabel, tableFor } from './readers.js';
import { objectRows } from '../logic/rows.js';

function handFiles(context, files) {
  if (files.length && typeof context.onDropFilesIntoApp === 'function') context.onDropFilesIntoApp(files);
}

function renderDropzone(container, part, context) {
  paint(container, html`<button type="button" class="qp-dropzone" data-drop><strong>Drop files here or click to browse</strong>
    <span class="qp-muted">${props(part).hint ?? 'Excel, Word, PDF, CSV, ZIP and image files'}</span></button>`);
  const zone = container.querySelector('[data-drop]');
  zone.addEventListener('click', () => chooseFile('*/*', (files) => handFiles(context, files), true));
  zone.addEventListener('dragover', (e) => {
    e.preventDefault();
    zone.classList.add('qp-on');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('qp-on'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('qp-on');
    handFiles(context, e.dataTransfer ? [...e.dataTransfer.files] : []);
  });
}

function renderPdf(container, part, context) {
  const v = (context.state || {})[part.binding_key];
  if (v === undefined || v === null || v === '') return paint(container, empty('Drop a document on the tool to see what was read from it here.'));
  return paint(container, html`<pre class="qp-json">${typeof v === 'string' ? v : JSON.stringify(v, null, 2)}</pre>`);
}

function renderGallery(container, part, context) {
  const data = context.state || {};
  const key = listKeyOf(part, data) || part.binding_key;
  const rows = objectRows(data, key);
  const table = tableFor(key, context.parts);
  const photoColumns = table && Array.isArray(props(table).photo_columns) ? props(table).photo_columns : null;
  const photos = [];
  // In date order when the rows have dates (rows without one keep their place at the end).
  const ordered = rows.some((r) => readDate(r.date)) ? timelineOrder(rows, 'date') : rows;
  for (const r of ordered) {
    const values = photoColumns ? photoColumns.map((c) => r[c]) : Object.values(r);
    for (const v of values) if (isPicture(v)) photos.push({ row: r, src: v });
  }
  if (!photos.length) return paint(container, empty('No photos yet. Add them to the table’s photo column.'));
  paint(container, html`<div class="qp-gallery">${photos.map((ph) => html`<button type="button" class="qp-thumb" data-pick="${ph.row.id}">
    <img alt="${rowLabel(ph.row, key, context.parts)}" src="${ph.src}"></button>`)}</div>`);
  on(container, '[data-pick]', 'click', (e, el) => mutate(context, withKey(data, `__picked_${key}`, el.dataset.pick), 'Picked a row in the gallery'));
}

const SPEEDS = [['Full speed', 1], ['Three quarters', 0.75], ['Half speed', 0.5]];

function canRecord() {
  return typeof MediaRecorder === 'function' && Boolean(globalThis.navigator && navigator.mediaDevices && navigator.mediaDevices.getUserMedia);
}

function renderAudio(container, part, context) {
  const data = context.state || {};
  const mem = kept(part.id);
  const clipsKey = `clips__${part.id}`;
  const clips = (Array.isArray(data[clipsKey]) ? data[clipsKey] : []).filter((c) => c && typeof c === 'object');
  paint(container, html`${clips.length ? html`<ul class="qp-clips">${clips.map((c) => html`<li>
    <input type="text" data-name="${c.id}" value="${c.name ?? ''}" aria-label="Name of the recording">
    <audio controls src="${typeof c.src === 'string' && c.src.startsWith('data:audio') ? c.src : ''}" data-audio="${c.id}"></audio>
    <select data-speed="${c.id}">${SPEEDS.map(([name, rate]) => html`<option value="${rate}">${name}</option>`)}</select>
    <button type="button" class="qp-btn qp-small" data-remove="${c.id}">Remove</button></li>`)}</ul>` : empty('No recordings yet.')}
    <p class="qp-status" data-status>${mem.recorder ? 'Recording. Press Stop recording when you have finished.' : mem.message || ''}</p>
    <p class="qp-inline"><button type="button" class="qp-btn" data-act="add">Add a sound file</button>
    ${canRecord() ? html`<button type="button" class="qp-btn" data-act="record">${mem.recorder ? 'Stop recording' : 'Record'}</button>` : ''}</p>`);
  mem.message = '';
  const status = container.querySelector('[data-status]');
  const keepClip = async (blob, name) => {
    const refusal = recordingRefusal({ type: blob.type || 'audio/webm', size: blob.size });
    if (refusal) {
      mem.message = refusal;
      if (container.isConnected) renderAudio(container, part, context);
      return;
    }
    const src = await readFileAsDataUrl(blob);
    const clip = { id: uniqueId('clip-', idsOf(clips), 5), name, src };
    mutate(context, withKey(data, clipsKey, [...clips, clip]), 'Added a recording');
  };
  on(container, '[data-act="record"]', 'click', async () => {
    if (mem.recorder) {
      mem.recorder.stop();
      return;
    }
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch {
      status.textContent = 'The microphone could not be used. Check that one is plugged in and that Quorvel is allowed to use it.';
      return;
    }
    const chunks = [];
    const recorder = new MediaRecorder(stream);
    recorder.addEventListener('dataavailable', (e) => chunks.push(e.data));
    recorder.addEventListener('stop', () => {
      stream.getTracks().forEach((t) => t.stop());
      mem.recorder = null;
      keepClip(new Blob(chunks, { type: recorder.mimeType || 'audio/webm' }), `Recording ${clips.length + 1}`);
    });
    mem.recorder = recorder;
    recorder.start();
    renderAudio(container, part, context);
  });
  on(container, '[data-act="add"]', 'click', () => chooseFile('audio/*', async (file) => {
    const refusal = recordingRefusal(file);
    if (refusal) {
      status.textContent = refusal;
      return;
    }
    const src = await readFileAsDataUrl(file);
    const clip = { id: uniqueId('clip-', idsOf(clips), 5), name: file.name.replace(/\.[^.]+$/, ''), src };
    mutate(context, withKey(data, clipsKey, [...clips, clip]), 'Added a recording');
  }));
  on(container, '[data-name]', 'change', (e, el) => mutate(context, withKey(data, clipsKey,
    clips.map((c) => (String(c.id) === el.dataset.name ? { ...c, name: el.value } : c))), 'Named a recording'));
  on(container, '[data-remove]', 'click', (e, el) => mutate(context, withKey(data, clipsKey,
    clips.filter((c) => String(c.id) !== el.dataset.remove)), 'Removed a recording'));
  on(container, '[data-speed]', 'change', (e, el) => {
    const player = [...container.querySelectorAll('[data-audio]')].find((a) => a.dataset.audio === el.dataset.speed);
    if (player) player.playbackRate = Number(el.value);
  });
}

// Pasted rows go to the program as the file of what was pasted, read as a
// dropped file's lines are (a sheet's cells, its dates, its amounts and its
// heading); a page that hands no files on reads them itself.
function renderImportPaste(container, part, context) {
  paint(container, html`<textarea class="qp-notes" data-paste rows="4" placeholder="Paste rows copied from a spreadsheet" aria-label="Rows to paste"></textarea>
    <button type="button" class="qp-btn" data-act="import">Add these rows</button>`);
  on(container, '[data-act="import"]', 'click', () => {
    const box = container.querySelector('[data-paste]');
    const text = box.value;
    if (!text.trim()) return;
    if (typeof context.onDropFilesIntoApp === 'function') {
      box.value = '';
      handFiles(context, [new File([text], 'pasted-rows.txt', { type: 'text/plain' })]);
      return;
    }
    const data = context.state || {};
    const target = { ...part, binding_key: listKeyOf(part, data) || part.binding_key };
    written(context, importPaste(target, data, text));
  });
}

function renderCamera(container, part, context) {
  paint(container, html`<button type="button" class="qp-btn qp-primary" data-act="photo">Take or choose a photo</button>`);
  on(container, '[data-act="photo"]', 'click', () => chooseFile('image/*', (file) => handFiles(context, [file])));
}

function renderVoice(container, part, context) {
  paint(container, html`<textarea class="qp-notes" data-note rows="3" placeholder="Type or dictate the note"></textarea>
    <button type="button" class="qp-btn" data-act="send">Add the note</button>`);
  on(container, '[data-act="send"]', 'click', () => {
    const text = container.querySelector('[data-note]').value.trim();
    if (!text) return;
    handFiles(context, [new File([text], 'voice-memo.txt', { type: 'text/plain' })]);
  });
}

function renderScanner(container, part, context) {
  const v = (context.state || {})[part.binding_key];
  paint(container, html`<p>${isBlank(v) ? 'Nothing scanned yet.' : v}</p><button type="button" class="qp-btn" data-act="scan">Scan</button>`);
  on(container, '[data-act="scan"]', 'click', () => written(context, scanCode(part, context.state || {})));
}

function renderLocation(container, part, context) {
  const v = (context.state || {})[part.binding_key];
  paint(container, html`<p>${isBlank(v) ? 'Not stamped yet.' : v}</p><button type="button" class="qp-btn" data-act="stamp">Stamp now</button>`);
  on(container, '[data-act="stamp"]', 'click', () => written(context, stampLocation(part, context.state || {})));
}

export const MEDIA_KINDS = {
  'media.dropzone': renderDropzone,
  'media.pdf': renderPdf,
  'media.gallery': renderGallery,
  'media.audio': renderAudio,
  'action.import_paste': renderImportPaste,
  'mobile.camera': renderCamera,
  'mobile.voice': renderVoice,
  'mobile.scanner': renderScanner,
  'mobile.location': renderLocation,
  'media.marked_picture': renderMarkedPicture,
  'media.picture_work': renderPictureWork,
};
