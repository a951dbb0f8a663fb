// Saving a tool's data. Normally each change is sent at once. When the tool
// may be open in another window too (a tool's own window, a shared tool, or
// a tool shared on the network), saves are merged three ways with what is on
// disk and run strictly one after another, and the page reads the data
// again every 4 seconds (and when it gets the focus or becomes visible) to
// take in changes made elsewhere.
//
// A save that fails is reported through onFailure, never swallowed: the
// person is told that their change is not kept.

import { mergeData, sameJson } from './merge.js';

export const CHECK_EVERY_MS = 4000;

// io: {
//   load() -> data on disk, save(data) -> answer,
//   mine() -> the page's data now, base() / setBase(data),
//   show(data) -> replaces the page's data and draws the parts again,
//   typing() -> whether the focus is in a typing field of the tool,
//   hidden() -> whether the document is hidden,
//   onFailure(error)
// }
export class DataSync {
  constructor(io, { merged = false } = {}) {
    this.io = io;
    this.merged = merged;
    this.chain = Promise.resolve();
    this.checking = false;
    this.stopped = false;
  }

  // Saves the page's data now.
  save() {
    if (!this.merged) {
      const data = this.io.mine();
      this.io.setBase(data);
      const sent = Promise.resolve().then(() => this.io.save(data)).catch((err) => this.io.onFailure(err));
      this.chain = this.chain.then(() => sent);
      return sent;
    }
    this.chain = this.chain.then(() => this.mergedSave()).catch((err) => this.io.onFailure(err));
    return this.chain;
  }

  async mergedSave() {
    const mine = this.io.mine();
    const theirs = await this.io.load();
    const result = mergeData(this.io.base(), mine, theirs);
    await this.io.save(result);
    this.io.setBase(result);
    const now = this.io.mine();
    // The page changed again meanwhile: that newer data goes over the result.
    const outcome = now === mine ? result : mergeData(mine, now, result);
    if (!sameJson(outcome, now)) this.io.show(outcome);
  }

  // Reads the data again and takes in what changed elsewhere. Never runs
  // twice at once, never while the document is hidden, and waits for the
  // pending saves first. While the person types in a field of the tool the
  // check waits for a later turn: taking the merge in under a part that is
  // being edited would have that part's next change drop the rows merged in.
  async check() {
    if (!this.merged || this.stopped || this.checking || this.io.hidden()) return;
    this.checking = true;
    try {
      await this.chain.catch(() => {});
      if (this.io.typing()) return;
      let loaded;
      try {
        loaded = await this.io.load();
      } catch {
        loaded = undefined;
      }
      if (loaded === undefined || loaded === null || sameJson(loaded, this.io.base())) return;
      if (this.io.typing()) return;
      const merged = mergeData(this.io.base(), this.io.mine(), loaded);
      this.io.setBase(loaded);
      this.io.show(merged);
    } finally {
      this.checking = false;
    }
  }

  stop() {
    this.stopped = true;
  }
}
