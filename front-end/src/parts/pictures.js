// Pictures to mark and to work on. `media.marked_picture` ties rows of a list
// to places on a picture kept with the tool; `media.picture_work` lets the
// person stamp, set a scale and measure lengths, areas and angles, draw,
// write and lay a sign over a picture, and save the marked picture as a new
// file. Points are kept as fractions of the picture's width and height; the
// measuring is src/logic/kinds.js.

import {
  measureAngle, measureArea, measureLength, pictureScale, pictureTools, stampCounts,
} from '../logic/kinds.js';
import { localDate } from '../core/dates.js';
import { idsOf, newRowId } from '../core/ids.js';
import { cents, formatMoney } from '../core/values.js';
import { empty, html, kept, mutate, on, paint, trusted, withKey } from './dom.js';
import { chooseFile, isPicture, loadImage, scaledJpeg } from './photos.js';
import { listKeyOf, pickedRow, props as propsOf, readNumber, rowLabel, tableFor } from './readers.js';
import { objectRows } from '../logic/rows.js';

function pointIn(element, event) {
  const box = element.getBoundingClientRect();
  const x = (event.clientX - box.left) / Math.max(1, box.width);
  const y = (event.clientY - box.top) / Math.max(1, box.height);
  return { x: cents(Math.min(1, Math.max(0, x)) * 10000) / 10000, y: cents(Math.min(1, Math.max(0, y)) * 10000) / 10000 };
}

// ---- a picture to mark places on ------------------------------------------------

export function renderMarkedPicture(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const list = listKeyOf(part, data) || part.binding_key;
  const rows = objectRows(data, list);
  const pictureKey = `__picture_${part.id}`;
  const marksKey = `__marks_${part.id}`;
  const picture = data[pictureKey];
  const addPicture = () => chooseFile('image/*', async (file) => {
    const url = await scaledJpeg(file, 1600, 0.86);
    mutate(context, withKey(data, pictureKey, url), 'Added a picture to mark');
  });
  if (!isPicture(picture)) {
    paint(container, html`${empty('Add a picture to mark places on: a floor plan, a photo, a sketch. It is kept with this tool.')}
      <button type="button" class="qp-btn" data-act="add">Add a picture</button>`);
    on(container, '[data-act="add"]', 'click', addPicture);
    return;
  }
  const marks = data[marksKey] && typeof data[marksKey] === 'object' ? data[marksKey] : {};
  const picked = pickedRow(data, list);
  const line = !picked ? 'Press on the picture to add a row there.'
    : marks[picked.id] ? 'Press on the picture to move the picked row\'s mark.' : 'Press on the picture to mark the picked row.';
  const shown = rows.filter((r) => marks[r.id] && typeof marks[r.id] === 'object');
  paint(container, html`<div class="qp-marked" data-surface><img alt="" src="${picture}" draggable="false">
    ${shown.map((r) => html`<button type="button" class="qp-mark${picked && String(picked.id) === String(r.id) ? ' qp-on' : ''}" data-mark="${r.id}"
      style="left:${cents(Number(marks[r.id].x) * 100)}%;top:${cents(Number(marks[r.id].y) * 100)}%" title="${rowLabel(r, list, parts)}"
      aria-label="${rowLabel(r, list, parts) || 'A marked row'}"></button>`)}</div>
    <p class="qp-muted">${line}</p>
    <button type="button" class="qp-btn qp-small" data-act="add">Change the picture</button>`);
  on(container, '[data-act="add"]', 'click', addPicture);
  on(container, '[data-mark]', 'click', (e, el) => {
    e.stopPropagation();
    const row = rows.find((r) => String(r.id) === el.dataset.mark);
    if (row) mutate(context, withKey(data, `__picked_${list}`, row.id), 'Picked a row on the picture');
  });
  const surface = container.querySelector('[data-surface]');
  surface.addEventListener('click', (e) => {
    if (e.target.closest('[data-mark]')) return;
    const at = pointIn(surface.querySelector('img'), e);
    const next = structuredClone(data);
    const nextMarks = { ...marks };
    if (picked) {
      nextMarks[picked.id] = at;
      next[marksKey] = nextMarks;
      mutate(context, next, marks[picked.id] ? 'Moved the picked row\'s mark' : 'Marked the picked row');
      return;
    }
    if (!Array.isArray(next[list])) next[list] = [];
    const row = { id: newRowId(idsOf(next[list])) };
    const first = (propsOf(tableFor(list, parts)).columns || []).find((c) => typeof c === 'string');
    if (first) row[first] = 'New place';
    next[list].push(row);
    nextMarks[row.id] = at;
    next[marksKey] = nextMarks;
    next[`__picked_${list}`] = row.id;
    mutate(context, next, 'Added a row on the picture');
  });
}

// ---- a picture to work on ------------------------------------------------------------

const STEPS = {
  stamp: () => 'Press where each one is to stamp it.',
  scale: (n) => ['Press on one end of something whose real length you know.', 'Now press on its other end.', 'Type the real length of what you pressed on.'][Math.min(n, 2)],
  length: (n) => (n === 0 ? 'Press where the length starts.' : 'Press where it ends.'),
  area: (n) => (n === 0 ? 'Press on each corner of the shape in turn.' : 'Go on round the corners, then Close the shape.'),
  angle: (n) => ['Press on the first point.', 'Press on the point the angle is at.', 'Press on the last point.'][Math.min(n, 2)],
  draw: () => 'Draw on the picture with the pointer held down.',
  words: () => 'Press where the words go.',
  sign: () => 'Type the words of the sign and Add it. Drag it to move it.',
};

function workOf(data, key) {
  const w = data[key];
  return w && typeof w === 'object' && !Array.isArray(w) ? w : {};
}

function measureOf(item, work, unit) {
  const w = Number(work.w) || 1;
  const h = Number(work.h) || 1;
  const s = work.scale && Array.isArray(work.scale.pts) && work.scale.pts.length === 2
    ? pictureScale(work.scale.pts[0], work.scale.pts[1], work.scale.length, w, h) : null;
  if (item.type === 'length') return measureLength(item.pts[0], item.pts[1], w, h, s, unit);
  if (item.type === 'area') return measureArea(item.pts, w, h, s, unit);
  if (item.type === 'angle') return measureAngle(item.pts[0], item.pts[1], item.pts[2], w, h);
  return null;
}

const MEASURE_NAMES = { length: 'Length', area: 'Area', angle: 'Angle' };

function stampMark(item, w, h, colourOf) {
  const x = item.x * w;
  const y = item.y * h;
  const r = Math.max(w, h) / 80;
  const look = stampCounts({ props: { stamps: [item.kind] } }, [item])[0];
  if (look.look === 'tick') return html`<path d="M${x - r} ${y} L${x - r / 3} ${y + r * 0.7} L${x + r} ${y - r * 0.8}" stroke="#15803d" stroke-width="${r / 3}" fill="none"></path>`;
  if (look.look === 'cross') return html`<path d="M${x - r} ${y - r} L${x + r} ${y + r} M${x + r} ${y - r} L${x - r} ${y + r}" stroke="#b91c1c" stroke-width="${r / 3}" fill="none"></path>`;
  return html`<circle cx="${x}" cy="${y}" r="${r}" fill="${colourOf(item.kind)}" stroke="#fff" stroke-width="${r / 5}"></circle>
    <text x="${x}" y="${y}" font-size="${r * 1.2}" fill="#fff" text-anchor="middle" dominant-baseline="central">${look.letter}</text>`;
}

const STAMP_COLOURS = ['#0072B2', '#E69F00', '#009E73', '#CC79A7', '#D55E00', '#56B4E9'];

function overlay(work, pending, tool, unit, kinds) {
  const w = Number(work.w) || 1;
  const h = Number(work.h) || 1;
  const line = Math.max(w, h) / 300;
  const font = Math.max(w, h) / 45;
  const colourOf = (kind) => STAMP_COLOURS[Math.max(0, kinds.indexOf(kind)) % STAMP_COLOURS.length];
  const pt = (p) => `${cents(p.x * w)},${cents(p.y * h)}`;
  const label = (p, text) => html`<text x="${cents(p.x * w)}" y="${cents(p.y * h - font / 2)}" font-size="${cents(font)}" fill="#b91c1c"
    stroke="#fff" stroke-width="${cents(font / 8)}" paint-order="stroke">${text}</text>`;
  const items = (Array.isArray(work.items) ? work.items : []).map((it, i) => {
    if (!it || typeof it !== 'object') return '';
    if (it.type === 'stamp') return stampMark(it, w, h, colourOf);
    if (it.type === 'length') return html`<polyline points="${it.pts.map(pt).join(' ')}" stroke="#b91c1c" stroke-width="${line}" fill="none"></polyline>${label(it.pts[1], measureOf(it, work, unit))}`;
    if (it.type === 'area') return html`<polygon points="${it.pts.map(pt).join(' ')}" stroke="#b91c1c" stroke-width="${line}" fill="#b91c1c" fill-opacity="0.15"></polygon>${label(it.pts[0], measureOf(it, work, unit))}`;
    if (it.type === 'angle') return html`<polyline points="${it.pts.map(pt).join(' ')}" stroke="#b91c1c" stroke-width="${line}" fill="none"></polyline>${label(it.pts[1], measureOf(it, work, unit))}`;
    if (it.type === 'draw') return html`<polyline points="${it.pts.map(pt).join(' ')}" stroke="#dc2626" stroke-width="${line * 1.5}" fill="none" stroke-linecap="round" stroke-linejoin="round"></polyline>`;
    if (it.type === 'words') return html`<text x="${cents(it.x * w)}" y="${cents(it.y * h)}" font-size="${cents(font * 1.2)}" fill="#dc2626">${it.text}</text>`;
    if (it.type === 'sign') {
      return html`<g class="qp-sign" data-sign="${i}"><rect x="${cents(it.x * w - font * 4)}" y="${cents(it.y * h - font)}" width="${cents(font * 8)}" height="${cents(font * 2)}"
        fill="#fff" stroke="#0f172a" stroke-width="${line}"></rect><text x="${cents(it.x * w)}" y="${cents(it.y * h)}" font-size="${cents(font)}"
        text-anchor="middle" dominant-baseline="central" fill="#0f172a">${it.text}</text></g>`;
    }
    return '';
  });
  const scale = work.scale && Array.isArray(work.scale.pts) && work.scale.pts.length === 2
    ? html`<polyline points="${work.scale.pts.map(pt).join(' ')}" stroke="#2563eb" stroke-width="${line}" stroke-dasharray="${line * 4} ${line * 3}" fill="none"></polyline>` : '';
  const marks = pending.map((p) => html`<circle cx="${cents(p.x * w)}" cy="${cents(p.y * h)}" r="${line * 3}" fill="#2563eb"></circle>`);
  const joined = pending.length > 1 && tool !== 'draw' ? html`<polyline points="${pending.map(pt).join(' ')}" stroke="#2563eb" stroke-width="${line}" fill="none"></polyline>` : '';
  return html`${scale}${items}${joined}${marks}`;
}

export function renderPictureWork(container, part, context) {
  const data = context.state || {};
  const p = propsOf(part);
  const key = part.binding_key || `picture_${part.id}`;
  const work = workOf(data, key);
  const mem = kept(part.id);
  const unit = typeof p.unit === 'string' && p.unit ? p.unit : 'm';
  const tools = pictureTools(part);
  const kinds = Array.isArray(p.stamps) ? p.stamps.filter((s) => typeof s === 'string' && s) : [];
  if (!tools.some((t) => t.id === mem.tool)) {
    mem.tool = tools[0] ? tools[0].id : null;
    mem.pts = [];
  }
  mem.pts = Array.isArray(mem.pts) ? mem.pts : [];
  const write = (changes, reason) => mutate(context, withKey(data, key, { ...work, ...changes }), reason);
  const addPicture = () => chooseFile('image/*', async (file) => {
    try {
      const image = await scaledJpeg(file, 1600, 0.86);
      const img = await loadImage(image);
      mem.pts = [];
      write({ image, w: img.naturalWidth || img.width, h: img.naturalHeight || img.height, scale: null, items: [] }, 'Added a picture to work on');
    } catch (err) {
      container.querySelector('[data-line]').textContent = err && err.message ? err.message : 'That file is not a picture Quorvel can use.';
    }
  });
  if (!isPicture(work.image)) {
    paint(container, html`${empty('Add a plan, a photo or a diagram to work on.')}<button type="button" class="qp-btn" data-act="add">Add a picture</button>
      <p class="qp-status" data-line></p>`);
    on(container, '[data-act="add"]', 'click', addPicture);
    return;
  }
  const items = Array.isArray(work.items) ? work.items.filter((it) => it && typeof it === 'object') : [];
  const counts = tools.some((t) => t.id === 'stamp') || items.some((it) => it.type === 'stamp') ? stampCounts(part, items) : [];
  const prices = work.prices && typeof work.prices === 'object' ? work.prices : {};
  const measures = items.map((it, i) => ({ it, i, text: measureOf(it, work, unit) })).filter((m) => m.text !== null);
  const keep = p.keep && typeof p.keep === 'object' && typeof p.keep.list === 'string' ? p.keep : null;
  const step = mem.tool ? STEPS[mem.tool](mem.pts.length) : '';
  const w = Number(work.w) || 1;
  const h = Number(work.h) || 1;
  paint(container, html`<div class="qp-picture-work">
    <p class="qp-inline">${tools.map((t) => html`<button type="button" class="qp-btn qp-small${t.id === mem.tool ? ' qp-on' : ''}" data-tool="${t.id}" aria-pressed="${t.id === mem.tool ? 'true' : 'false'}">${t.label}</button>`)}
      ${mem.tool === 'stamp' && kinds.length > 1 ? html`<select data-kind aria-label="What to stamp">${kinds.map((k) => html`<option value="${k}"${trusted(k === mem.kind ? ' selected' : '')}>${k}</option>`)}</select>` : ''}
      <button type="button" class="qp-btn qp-small" data-act="undo">Undo the last</button>
      <button type="button" class="qp-btn qp-small" data-act="save">Save the marked picture</button>
      <button type="button" class="qp-btn qp-small" data-act="add">Change the picture</button></p>
    <p class="qp-muted" data-step>${step}</p>
    ${mem.tool === 'scale' && mem.pts.length >= 2 ? html`<p class="qp-inline"><input type="text" inputmode="decimal" size="6" data-known aria-label="The real length"> ${unit}
      <button type="button" class="qp-btn qp-small" data-act="set-scale">Set the scale</button></p>` : ''}
    ${mem.tool === 'area' && mem.pts.length >= 3 ? html`<button type="button" class="qp-btn qp-small" data-act="close">Close the shape</button>` : ''}
    ${(mem.tool === 'words' && mem.pts.length) || mem.tool === 'sign' ? html`<p class="qp-inline"><input type="text" data-words aria-label="The words">
      <button type="button" class="qp-btn qp-small" data-act="words">Add</button></p>` : ''}
    <div class="qp-work-surface" data-surface><img alt="" src="${work.image}" draggable="false">
      <svg viewBox="0 0 ${w} ${h}" preserveAspectRatio="none" data-overlay>${overlay(work, mem.pts, mem.tool, unit, kinds)}</svg></div>
    ${measures.length ? html`<ul class="qp-measures">${measures.map((m) => html`<li>${MEASURE_NAMES[m.it.type]}: <strong>${m.text}</strong>
      ${keep ? html` <button type="button" class="qp-btn qp-small" data-keep="${m.i}">Keep as a row</button>` : ''}</li>`)}</ul>` : ''}
    ${counts.length ? html`<table class="qp-compare"><tbody>${counts.map((c) => html`<tr><td>${c.kind}</td><td class="qp-num">${c.count}</td>
      ${c.priceLabel ? html`<td><label class="qp-inline">${c.priceLabel} <input type="text" inputmode="decimal" size="6" data-price="${c.kind}" value="${prices[c.kind] ?? ''}"></label></td>
        <td class="qp-num">${readNumber(prices[c.kind]) !== null ? formatMoney(cents(c.count * readNumber(prices[c.kind]))) : ''}</td>` : ''}</tr>`)}</tbody></table>` : ''}
    <p class="qp-status" data-line role="status">${mem.message || ''}</p></div>`);
  mem.message = '';
  const redraw = () => renderPictureWork(container, part, context);
  const addItem = (item) => {
    mem.pts = [];
    write({ items: [...items, item] }, 'Marked the picture');
  };
  on(container, '[data-tool]', 'click', (e, el) => {
    mem.tool = el.dataset.tool;
    mem.pts = [];
    redraw();
  });
  on(container, '[data-kind]', 'change', (e, el) => { mem.kind = el.value; });
  on(container, '[data-act="add"]', 'click', addPicture);
  on(container, '[data-act="undo"]', 'click', () => {
    if (mem.pts.length) {
      mem.pts = mem.pts.slice(0, -1);
      redraw();
    } else if (items.length) write({ items: items.slice(0, -1) }, 'Took back the last thing');
  });
  on(container, '[data-act="set-scale"]', 'click', () => {
    const n = readNumber(container.querySelector('[data-known]').value);
    if (n === null || n <= 0) return;
    const pts = mem.pts.slice(0, 2);
    mem.pts = [];
    write({ scale: { pts, length: n } }, 'Set the scale');
  });
  on(container, '[data-act="close"]', 'click', () => addItem({ type: 'area', pts: mem.pts }));
  on(container, '[data-act="words"]', 'click', () => {
    const text = container.querySelector('[data-words]').value.trim();
    if (!text) return;
    if (mem.tool === 'sign') addItem({ type: 'sign', x: 0.5, y: 0.5, text });
    else addItem({ type: 'words', x: mem.pts[0].x, y: mem.pts[0].y, text });
  });
  on(container, '[data-price]', 'change', (e, el) => {
    const n = readNumber(el.value);
    const next = { ...prices };
    if (n === null) delete next[el.dataset.price];
    else next[el.dataset.price] = n;
    write({ prices: next }, 'Changed a price');
  });
  on(container, '[data-keep]', 'click', (e, el) => {
    const m = measures.find((x) => String(x.i) === el.dataset.keep);
    if (!m || !keep) return;
    const next = structuredClone(data);
    if (!Array.isArray(next[keep.list])) next[keep.list] = [];
    const row = { id: newRowId(idsOf(next[keep.list])) };
    row[keep.what_column || 'what'] = MEASURE_NAMES[m.it.type];
    row[keep.value_column || 'measurement'] = m.text;
    if (keep.date_column) row[keep.date_column] = localDate();
    next[keep.list].push(row);
    mutate(context, next, 'Kept a measurement');
  });
  on(container, '[data-act="save"]', 'click', async () => {
    const ok = await saveMarked(container, work, `${part.title || 'Picture'} marked.png`);
    mem.message = ok ? 'Saved the marked picture as a new file.' : 'The picture could not be saved.';
    container.querySelector('[data-line]').textContent = mem.message;
  });

  const surface = container.querySelector('[data-surface]');
  const img = surface.querySelector('img');
  let drawing = null;
  let dragging = null;
  surface.addEventListener('pointerdown', (e) => {
    const sign = e.target.closest && e.target.closest('[data-sign]');
    if (sign) {
      dragging = { index: Number(sign.dataset.sign) };
      surface.setPointerCapture?.(e.pointerId);
      e.preventDefault();
      return;
    }
    if (mem.tool === 'draw') {
      drawing = [pointIn(img, e)];
      surface.setPointerCapture?.(e.pointerId);
      e.preventDefault();
    }
  });
  surface.addEventListener('pointermove', (e) => {
    if (drawing) {
      drawing.push(pointIn(img, e));
      mem.pts = drawing;
      container.querySelector('[data-overlay]').innerHTML = overlay(work, [], 'draw', unit, kinds).markup
        + html`<polyline points="${drawing.map((q) => `${cents(q.x * w)},${cents(q.y * h)}`).join(' ')}" stroke="#dc2626" stroke-width="${Math.max(w, h) / 200}" fill="none"></polyline>`.markup;
    }
  });
  surface.addEventListener('pointerup', (e) => {
    if (dragging) {
      const at = pointIn(img, e);
      const moved = items.map((it, i) => (i === dragging.index ? { ...it, x: at.x, y: at.y } : it));
      dragging = null;
      write({ items: moved }, 'Moved the sign');
      return;
    }
    if (drawing) {
      const pts = drawing;
      drawing = null;
      mem.pts = [];
      if (pts.length >= 2) addItem({ type: 'draw', pts });
      return;
    }
    const at = pointIn(img, e);
    const tool = mem.tool;
    if (tool === 'stamp') return addItem({ type: 'stamp', kind: mem.kind && kinds.includes(mem.kind) ? mem.kind : kinds[0] || 'Mark', x: at.x, y: at.y });
    if (tool === 'scale' && mem.pts.length < 2) mem.pts = [...mem.pts, at];
    else if (tool === 'length') {
      if (mem.pts.length === 1) return addItem({ type: 'length', pts: [mem.pts[0], at] });
      mem.pts = [at];
    } else if (tool === 'angle') {
      if (mem.pts.length === 2) return addItem({ type: 'angle', pts: [...mem.pts, at] });
      mem.pts = [...mem.pts, at];
    } else if (tool === 'area') mem.pts = [...mem.pts, at];
    else if (tool === 'words') mem.pts = [at];
    else return undefined;
    return redraw();
  });
}

// The picture with its marks drawn over it, as a PNG file to keep.
async function saveMarked(container, work, name) {
  try {
    const w = Number(work.w) || 1;
    const h = Number(work.h) || 1;
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(await loadImage(work.image), 0, 0, w, h);
    const svg = container.querySelector('[data-overlay]');
    const text = `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${svg.innerHTML}</svg>`;
    ctx.drawImage(await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`), 0, 0, w, h);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) return false;
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
    return true;
  } catch {
    return false;
  }
}
