// The editor's undo: snapshots of the blueprint and the data, at most 35;
// pushing a 36th drops the oldest.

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
