// The plan to scale (`data.plan`): the space with its grid, each row with a
// width and a depth as a shape dragged (or moved with the arrow keys) to
// where it goes, turning the picked one, and the notes on what overlaps or
// reaches outside. The working out is src/logic/plan.js.

import { moveItem, nudgeItem, pickItem, planItems, setSpace, turnItem } from '../logic/plan.js';
import { cents } from '../core/values.js';
import { html, on, paint, trusted, written } from './dom.js';
import { listKeyOf } from './readers.js';
import { objectRows } from '../logic/rows.js';

const KEYS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

export function renderPlan(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const list = listKeyOf(part, data) || part.binding_key;
  const rows = objectRows(data, list);
  const v = planItems(part, rows, data, parts, list);
  const { width, depth, unit } = v.space;
  const picked = data[`__picked_${list}`];
  const lines = [];
  for (let x = v.step; x < width - 1e-9; x += v.step) lines.push(html`<line x1="${cents(x)}" y1="0" x2="${cents(x)}" y2="${depth}"></line>`);
  for (let y = v.step; y < depth - 1e-9; y += v.step) lines.push(html`<line x1="0" y1="${cents(y)}" x2="${width}" y2="${cents(y)}"></line>`);
  const font = Math.max(width, depth) / 40;
  const shapes = v.items.map((it) => {
    const size = Math.min(font * 1.2, it.w / Math.max(4, it.label.length * 0.6), it.d / 2);
    return html`<g class="qp-plan-item${it.placed ? '' : ' qp-plan-loose'}${String(it.id) === String(picked) ? ' qp-on' : ''}" data-item="${it.id}"
      tabindex="0" role="button" aria-label="${it.label}">
      <rect x="${it.x}" y="${it.y}" width="${it.w}" height="${it.d}"></rect>
      <text x="${cents(it.x + it.w / 2)}" y="${cents(it.y + it.d / 2)}" font-size="${cents(Math.max(size, font / 3))}" text-anchor="middle"
        dominant-baseline="central">${it.label}</text><title>${it.placed ? it.label : `${it.label} (not placed yet)`}</title></g>`;
  });
  paint(container, html`<div class="qp-plan-part">
    <p class="qp-inline">The space is <input type="text" inputmode="decimal" size="4" data-space="width" value="${width}" aria-label="Width of the space">
      by <input type="text" inputmode="decimal" size="4" data-space="depth" value="${depth}" aria-label="Depth of the space"> ${unit}
      <button type="button" class="qp-btn qp-small" data-act="turn"${trusted(v.items.some((it) => String(it.id) === String(picked)) ? '' : ' disabled')}>Turn the picked one</button></p>
    <svg class="qp-plan" data-plan viewBox="${cents(-width * 0.01)} ${cents(-depth * 0.01)} ${cents(width * 1.02)} ${cents(depth * 1.02)}" role="img" aria-label="${part.title || 'Plan'}">
      <rect class="qp-plan-space" x="0" y="0" width="${width}" height="${depth}"></rect>
      <g class="qp-plan-grid">${lines}</g>${shapes}</svg>
    <p class="qp-muted">${v.stepLine}</p>
    ${v.notes.map((n) => html`<p class="${n.startsWith('Nothing') ? 'qp-muted' : 'qp-warn'}">${n}</p>`)}
    ${v.unsized ? html`<p class="qp-muted">${v.unsized}</p>` : ''}</div>`);

  on(container, '[data-space]', 'change', () => {
    const field = (which) => container.querySelector(`[data-space="${which}"]`).value;
    written(context, setSpace(part, data, field('width'), field('depth')));
  });
  on(container, '[data-act="turn"]', 'click', () => written(context, turnItem(part, data, rows, picked, parts, list)));
  const svg = container.querySelector('[data-plan]');
  const toSpace = (e) => {
    const box = svg.getBoundingClientRect();
    const vb = svg.viewBox.baseVal;
    return { x: vb.x + ((e.clientX - box.left) / Math.max(1, box.width)) * vb.width, y: vb.y + ((e.clientY - box.top) / Math.max(1, box.height)) * vb.height };
  };
  on(container, '[data-item]', 'pointerdown', (e, el) => {
    const it = v.items.find((x) => String(x.id) === el.dataset.item);
    if (!it) return;
    e.preventDefault();
    el.setPointerCapture?.(e.pointerId);
    const from = toSpace(e);
    const rect = el.querySelector('rect');
    let moved = false;
    let at = { x: it.x, y: it.y };
    const move = (ev) => {
      const p = toSpace(ev);
      if (Math.hypot(p.x - from.x, p.y - from.y) > v.snap / 2) moved = true;
      at = { x: it.x + p.x - from.x, y: it.y + p.y - from.y };
      rect.setAttribute('x', cents(at.x));
      rect.setAttribute('y', cents(at.y));
    };
    const up = () => {
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      el.removeEventListener('pointercancel', up);
      if (moved) written(context, moveItem(part, data, rows, it.id, at.x, at.y, parts, list));
      else written(context, pickItem(data, list, it.id, it.label));
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
    el.addEventListener('pointercancel', up);
  });
  on(container, '[data-item]', 'keydown', (e, el) => {
    const by = KEYS[e.key];
    if (!by) return;
    e.preventDefault();
    written(context, nudgeItem(part, data, rows, el.dataset.item, by[0], by[1], e.shiftKey, parts, list));
  });
}
