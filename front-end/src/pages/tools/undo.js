// The editor's undo: snapshots of the blueprint and the data, at most 35;
// pushing a 36th drops the oldest.

import { isViewKey, sameJson } from './merge.js';

export const UNDO_LIMIT = 35;

export class UndoStack {
  constructor(limit = UNDO_LIMIT) {
    this.limit = limit;
    this.items = [];
  }

  push(blueprint, data) {
    this.items.push({ blueprint: structuredClone(blueprint), data: structuredClone(data) });
    if (this.items.length > this.limit) this.items.shift();
  }

  pop() {
    return this.items.pop() || null;
  }

  // The newest snapshot, or null.
  get top() {
    return this.items.at(-1) || null;
  }

  get size() {
    return this.items.length;
  }

  clear() {
    this.items = [];
  }
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Whether a part's change of the data changes what the tool keeps, not only
// how a part shows it (a filter typed, a sort, a picked row, a panel opened
// with the data as it was): only such a change is worth an undo step, so
// that Undo after a delete brings the row back instead of a filter letter.
export function keptDataDiffers(before, after) {
  if (before === after) return false;
  if (!isObject(before) || !isObject(after)) return !sameJson(before, after);
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  for (const key of keys) {
    if (isViewKey(key) || before[key] === after[key]) continue;
    if (!sameJson(before[key], after[key])) return true;
  }
  return false;
}

// Whether a snapshot would bring anything back: the data it keeps, or the
// blueprint apart from its mode (Use tool and Edit push a snapshot, and
// undoing in use leaves the tool in use).
export function snapshotDiffers(snapshot, blueprint, data) {
  if (keptDataDiffers(snapshot.data, data)) return true;
  return !sameJson({ ...snapshot.blueprint, mode: null }, { ...blueprint, mode: null });
}
