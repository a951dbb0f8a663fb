// The plan drawn to scale: rows with a width and a depth as rectangles inside
// a space, the grid step and snapping, and what overlaps or does not fit.

import { readNumber, rowLabel, props as propsOf } from './readers.js';
import { roundTo, blanks, joinAnd } from '../core/values.js';
import { listRows, sameId } from './rows.js';

const SLACK = 0.0005;
const STEPS = [0.1, 0.25, 0.5, 1, 2, 5, 10, 25, 50, 100, 250, 500, 1000, 5000];

export function planSpace(part, data) {
  const props = propsOf(part);
  const own = data?.[`__plan_${part.id}`];
  const room = props.room && typeof props.room === 'object' ? props.room : {};
  const pick = (a, b, d) => {
    const x = readNumber(a);
    if (x !== null && x > 0) return x;
    const y = readNumber(b);
    return y !== null && y > 0 ? y : d;
  };
  return { width: pick(own?.width, room.width, 6), depth: pick(own?.depth, room.depth, 4), unit: typeof props.unit === 'string' && props.unit ? props.unit : 'm' };
}

export function setSpace(part, data, width, depth) {
  const w = readNumber(width);
  const d = readNumber(depth);
  const now = planSpace(part, data);
  const next = structuredClone(data ?? {});
  next[`__plan_${part.id}`] = { width: w !== null && w > 0 ? w : now.width, depth: d !== null && d > 0 ? d : now.depth };
  return { data: next, reason: 'Changed the size of the space' };
}

// The grid step: the first that cuts the larger side into at most 24.
export function gridStep(space) {
  const larger = Math.max(space.width, space.depth);
  return STEPS.find((s) => larger / s <= 24) ?? 10000;
}

export function snapOf(step) {
  return String(step).replace('.', '').replace(/^0+/, '').startsWith('25') ? step / 5 : step / 10;
}

function columns(props) {
  return { w: props.width_column || 'width', d: props.depth_column || 'depth' };
}

// The items on the plan, those without a size, and the notes under it.
export function planItems(part, rows, data, parts = [], list = part?.binding_key) {
  const props = propsOf(part);
  const space = planSpace(part, data);
  const { w: wc, d: dc } = columns(props);
  const sized = [];
  const unsized = [];
  for (const r of rows) {
    const w = readNumber(r?.[wc]);
    const d = readNumber(r?.[dc]);
    const label = rowLabel(r, list, parts);
    if (w === null || d === null || w <= 0 || d <= 0) {
      unsized.push(label);
      continue;
    }
    const turned = Boolean(r.plan_turned);
    const x = readNumber(r.plan_x);
    const y = readNumber(r.plan_y);
    sized.push({ id: r.id, label, w: turned ? d : w, d: turned ? w : d, x, y, placed: x !== null && y !== null });
  }
  // Items not placed yet go left to right from the top-left corner, wrapping
  // below the tallest of the line when the next would pass the width.
  let cx = 0;
  let cy = 0;
  let tallest = 0;
  for (const it of sized) {
    if (it.placed) continue;
    if (cx > 0 && cx + it.w > space.width + SLACK) {
      cx = 0;
      cy += tallest;
      tallest = 0;
    }
    it.x = cx;
    it.y = cy;
    cx += it.w;
    tallest = Math.max(tallest, it.d);
  }
  const step = gridStep(space);
  const notes = [];
  if (!sized.length) notes.push('Nothing to place yet. Add rows to the table, each with a width and a depth.');
  const pairs = [];
  for (let i = 0; i < sized.length; i += 1) {
    for (let j = i + 1; j < sized.length; j += 1) {
      const a = sized[i];
      const b = sized[j];
      if (a.x + a.w > b.x + SLACK && b.x + b.w > a.x + SLACK && a.y + a.d > b.y + SLACK && b.y + b.d > a.y + SLACK) pairs.push([a, b]);
    }
  }
  for (const [a, b] of pairs.slice(0, 4)) notes.push(`${a.label} and ${b.label} overlap.`);
  if (pairs.length > 4) notes.push(`${pairs.length - 4} more pairs overlap.`);
  const outside = sized.filter((it) => it.x < -SLACK || it.y < -SLACK || it.x + it.w > space.width + SLACK || it.y + it.d > space.depth + SLACK);
  if (outside.length) notes.push(`${joinAnd(outside.slice(0, 4).map((it) => it.label))} ${outside.length === 1 ? 'reaches' : 'reach'} outside the space.`);
  let unsizedLine = null;
  if (unsized.length) {
    const shown = unsized.slice(0, 6).join(', ') + (unsized.length > 6 ? ' and more' : '');
    unsizedLine = `No size yet, so not on the plan: ${shown}. Give ${unsized.length > 1 ? 'each' : 'it'} a ${blanks(wc)} and a ${blanks(dc)} in the table.`;
  }
  return {
    space, items: sized, step, snap: snapOf(step), notes, unsized: unsizedLine,
    stepLine: `One square is ${step} ${space.unit}. Drag a shape, or move it with the arrow keys.`,
  };
}

function clampInside(v, size, room) {
  return Math.min(Math.max(0, v), Math.max(0, room - size));
}

function rowOf(data, list, id) {
  return listRows(data, list).find((r) => sameId(r?.id, id)) ?? null;
}

// Moving an item: snapped and kept inside the space.
export function moveItem(part, data, rows, id, x, y, parts = [], list = part?.binding_key) {
  const view = planItems(part, rows, data, parts, list);
  const it = view.items.find((i) => sameId(i.id, id));
  if (!it) return { data: null };
  const snap = view.snap;
  const nx = roundTo(clampInside(Math.round(x / snap) * snap, it.w, view.space.width), 6);
  const ny = roundTo(clampInside(Math.round(y / snap) * snap, it.d, view.space.depth), 6);
  const next = structuredClone(data);
  const row = rowOf(next, list, id);
  if (!row) return { data: null };
  row.plan_x = nx;
  row.plan_y = ny;
  return { data: next, reason: `Moved ${it.label}` };
}

// Arrow keys: one snap, ten with Shift.
export function nudgeItem(part, data, rows, id, dx, dy, shift = false, parts = [], list = part?.binding_key) {
  const view = planItems(part, rows, data, parts, list);
  const it = view.items.find((i) => sameId(i.id, id));
  if (!it) return { data: null };
  const by = view.snap * (shift ? 10 : 1);
  return moveItem(part, data, rows, id, it.x + dx * by, it.y + dy * by, parts, list);
}

export function turnItem(part, data, rows, id, parts = [], list = part?.binding_key) {
  const view = planItems(part, rows, data, parts, list);
  const it = view.items.find((i) => sameId(i.id, id));
  if (!it) return { data: null };
  const next = structuredClone(data);
  const row = rowOf(next, list, id);
  row.plan_turned = !row.plan_turned;
  row.plan_x = roundTo(clampInside(it.x, it.d, view.space.width), 6);
  row.plan_y = roundTo(clampInside(it.y, it.w, view.space.depth), 6);
  return { data: next, reason: `Turned ${it.label}` };
}

export function pickItem(data, list, id, label) {
  const next = structuredClone(data);
  next[`__picked_${list}`] = id;
  return { data: next, reason: `Picked ${label}` };
}
