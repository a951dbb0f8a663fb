// Saving a tool's data, and taking in what other writers change.
//
// The data the store hands out carries its revision ("__revision"). Every
// save names the revision the page's data was made from; the store merges a
// save made from an older revision with what was saved since, row by row,
// and answers the data as it now is, with "__merged" telling what the merge
// kept; where no merge is sound it refuses the save and nothing is written.
// A page's saves run strictly one after another.
//
// Other writers (the tool's own window, its page in a browser, the phone,
// a script) are heard through the event stream: each MiniAppStateMutated
// of the tool carries the data as written. Events come in the order the
// data was written, answers on another road, so an event heard before the
// one of the page's own last save is older than that save's answer and is
// passed over. Without the stream the page reads the data again every 4
// seconds (and when it gets the focus or becomes visible).
//
// A save the store refuses (made from a revision it no longer keeps, or one
// whose change cannot be merged with what was saved since) wrote nothing:
// the page puts its own change, from the data it was made from to the
// page's data, onto the data as it is now and saves that, and tells the
// person of any part of it that could not be put there. A save that fails
// otherwise is reported through onFailure, never swallowed: the person is
// told that their change is not kept.

import { mergeData, reapplyChange, sameJson } from './merge.js';

export const CHECK_EVERY_MS = 4000;
// How long an own save's event is waited for before events count again
// (one that never comes: the stream fell behind).
export const ECHO_WAIT_MS = 3000;
// How soon a change made elsewhere is tried again while it has to wait.
export const RETRY_MS = 250;
// How many refusals in a row the page answers by saving its change again
// on the data as it is now, before it gives up and says so.
export const REAPPLY_TRIES = 3;
export const REVISION = '__revision';
export const MERGED = '__merged';
// A save over a data file that could not be read kept it aside: where, and
// the sentence for the person ({ file, note }).
export const KEPT_ASIDE = '__kept_aside';
const REFUSED_LEAD = 'Not saved: ';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function revisionOf(data) {
  return isObject(data) && typeof data[REVISION] === 'string' ? data[REVISION] : '';
}

// The data without the given members (the same object when it has none).
function without(data, keys) {
  if (!isObject(data) || !keys.some((key) => key in data)) return data;
  const out = { ...data };
  for (const key of keys) delete out[key];
  return out;
}

// The data without the members the store adds to what it hands out.
export function withoutReserved(data) {
  return without(data, [REVISION, MERGED, KEPT_ASIDE]);
}

const sameData = (a, b) => sameJson(withoutReserved(a), withoutReserved(b));

// Whether a failed save was refused by the store (it could not be merged
// with the changes made since the page's copy was read). The bridge's
// refusal and the page's own are marked; the desktop window's command
// answers only its text, which begins with the lead.
export function isRefusal(err) {
  return Boolean(err?.refused) || String(err?.message ?? '').startsWith(REFUSED_LEAD);
}

// Whether a merge note tells of something the person should know: a thing
// changed in both places, or a row kept that one side removed.
export function mergeNeedsWord(note) {
  if (!isObject(note)) return false;
  const some = (list) => Array.isArray(list) && list.length > 0;
  return some(note.kept_later) || some(note.kept_removed);
}

const things = (n) => (n === 1 ? '1 thing' : `${n} things`);
const placeName = (path) => `\u201c${path.join('/')}\u201d`;

// What the person is told when the page put its change onto the data as it
// is now: nothing when all of it went there without a clash.
export function reapplyText({ later, unsound }) {
  if (unsound.length) {
    return `Not saved: your change to ${unsound.map(placeName).join(', ')} could not be put together with the `
      + 'change made to it elsewhere, so it shows as it is now there; make that change again.';
  }
  if (later.length) {
    return `Saved together with the changes made elsewhere since this copy was read; ${things(later.length)} `
      + 'changed in both places keeps this change.';
  }
  return '';
}

// io: {
//   appId,
//   load() -> data as stored, save(data) -> answer,
//   mine() -> the page's data now, base() / setBase(data),
//   show(data) -> replaces the page's data and draws the parts again,
//   typing() -> whether a field is being typed in that a redraw would lose,
//   hidden() -> whether the document is hidden,
//   onFailure(error), onRefused(error), onMerged(note),
//   onSaved() -> a save landed (optional),
//   onKept(text) -> the save kept an unreadable data file aside (optional),
//   now(), later(fn, ms) -> cancel   (the clock and the timer; optional)
// }
export class DataSync {
  constructor(io) {
    this.io = io;
    this.now = io.now || (() => Date.now());
    this.later = io.later || ((fn, ms) => {
      const timer = setTimeout(fn, ms);
      return () => clearTimeout(timer);
    });
    this.chain = Promise.resolve();
    this.queued = 0;
    // Refusals in a row answered by saving the change again.
    this.reapplied = 0;
    this.answers = 0;
    this.revision = revisionOf(io.base());
    // Revisions of own saves whose event has not come yet, with when.
    this.awaited = new Map();
    // Events heard while saves were under way, in the order heard.
    this.heard = [];
    // Events of the tool heard so far, counted (see check).
    this.eventsHeard = 0;
    this.seen = [];
    // The newest data written elsewhere that is still to be taken in.
    this.remote = null;
    this.cancelRetry = null;
    this.streaming = false;
    this.checking = false;
    // The read under way, and the one to make after it (see check).
    this.reading = null;
    this.readAgain = null;
    this.stopped = false;
  }

  // Saves the page's data now, after the saves before it.
  save() {
    this.queued += 1;
    const run = this.chain
      .then(() => this.send())
      .catch((err) => this.failed(err))
      .finally(() => {
        this.queued -= 1;
        this.digest();
      });
    this.chain = run;
    return run;
  }

  async send() {
    const mine = this.io.mine();
    const revision = revisionOf(this.io.base()) || this.revision;
    let sent = withoutReserved(mine);
    if (isObject(sent) && revision) sent = { ...sent, [REVISION]: revision };
    const answer = await this.io.save(sent);
    this.answers += 1;
    this.reapplied = 0;
    this.io.onSaved?.();
    // The answer holds everything written before it.
    this.remote = null;
    if (!isObject(answer)) {
      this.io.setBase(mine);
      return;
    }
    const note = answer[MERGED];
    const kept = answer[KEPT_ASIDE];
    const stored = without(answer, [MERGED, KEPT_ASIDE]);
    const written = revisionOf(stored);
    if (written) {
      this.revision = written;
      // A merge that added nothing wrote nothing and tells nobody.
      if (!this.seen.includes(written)) this.awaited.set(written, this.now());
    }
    this.io.setBase(stored);
    const now = this.io.mine();
    // The page changed again meanwhile: that newer data goes over the answer.
    const outcome = now === mine ? stored : mergeData(mine, now, stored);
    if (!sameData(outcome, now)) this.io.show(outcome);
    if (mergeNeedsWord(note)) this.io.onMerged?.(note);
    if (isObject(kept) && kept.note) this.io.onKept?.(String(kept.note));
  }

  async failed(err) {
    if (!isRefusal(err)) {
      this.io.onFailure(err);
      return;
    }
    // Nothing was written. The page's own change goes onto the data as it
    // is now, and is saved from there.
    let current = err.current;
    if (current === undefined || current === null) current = await this.io.load().catch(() => undefined);
    if (current === undefined || current === null || this.reapplied >= REAPPLY_TRIES) {
      this.reapplied = 0;
      (this.io.onRefused || this.io.onFailure)(err);
      return;
    }
    this.reapplied += 1;
    const mine = this.io.mine();
    const change = reapplyChange(withoutReserved(this.io.base()), withoutReserved(mine), withoutReserved(current));
    this.remote = null;
    this.revision = revisionOf(current) || this.revision;
    this.io.setBase(current);
    if (!sameData(change.data, mine)) this.io.show(change.data);
    // A save queued behind this one sends the page's data anyway.
    if (!sameData(change.data, current) && this.queued <= 1) this.save();
    const said = reapplyText(change);
    if (!said) return;
    if (change.unsound.length) (this.io.onRefused || this.io.onFailure)(Object.assign(new Error(said), { refused: true }));
    else this.io.onMerged?.({ note: said });
  }

  // A SystemEvent from the stream; the tool's data changes are taken in.
  onEvent(event) {
    if (!event || event.event_type !== 'MiniAppStateMutated') return;
    const payload = event.payload;
    if (!isObject(payload) || payload.app_id !== this.io.appId || payload.updated_state === undefined) return;
    this.eventsHeard += 1;
    this.heard.push(payload.updated_state);
    this.digest();
  }

  // Sorts the events heard once no save is under way: those up to the
  // event of the page's own last save are in its answer already.
  digest() {
    if (this.queued || this.stopped) return;
    const now = this.now();
    const held = () => revisionOf(this.io.base()) || this.revision;
    for (const state of this.heard) {
      const revision = revisionOf(state);
      if (revision) {
        this.seen.push(revision);
        if (this.seen.length > 32) this.seen.shift();
      }
      if (revision && this.awaited.has(revision)) {
        this.awaited.delete(revision);
        this.remote = null;
        continue;
      }
      for (const [own, at] of this.awaited) if (now - at > ECHO_WAIT_MS) this.awaited.delete(own);
      if (this.awaited.size) continue;
      if (revision && revision === held()) continue;
      this.remote = state;
    }
    this.heard = [];
    this.takeRemote();
  }

  // Takes in the data written elsewhere, merged with the page's own
  // changes not saved yet; waits while saves are under way or while a
  // field is typed in that drawing again would lose.
  takeRemote() {
    if (!this.remote || this.stopped || this.cancelRetry) return;
    if (this.queued || this.io.typing()) {
      this.cancelRetry = this.later(() => {
        this.cancelRetry = null;
        this.takeRemote();
      }, RETRY_MS);
      return;
    }
    const remote = this.remote;
    this.remote = null;
    const mine = this.io.mine();
    const merged = mergeData(this.io.base(), mine, remote);
    this.revision = revisionOf(remote) || this.revision;
    this.io.setBase(remote);
    if (!sameData(merged, mine)) this.io.show(merged);
  }

  // The stream is open (true) or gone (false); while it is open the reads
  // every few seconds are not needed.
  setStreaming(open) {
    this.streaming = Boolean(open);
  }

  // Reads the data again and takes in what changed elsewhere. Never runs
  // twice at once, never while the document is hidden or the stream is
  // open (unless `always`), and waits for the pending saves first; a read
  // that a save overtook is dropped, as the save's answer is newer, and so
  // is one that an event overtook: the read may have found the data before
  // that event's write, and every write after the read is heard too.
  // A read asked for as the stream opens (`always`) while another is out
  // is made once that one ends: the one out may have found the data before
  // a write that came before the stream, which no event will tell.
  async check({ always = false } = {}) {
    if (always && this.checking && !this.stopped) {
      this.readAgain ??= this.reading.catch(() => {}).then(() => {
        this.readAgain = null;
        return this.check({ always: true });
      });
      return this.readAgain;
    }
    if ((this.streaming && !always) || this.stopped || this.checking || this.io.hidden()) return;
    this.checking = true;
    this.reading = this.readAndTake();
    try {
      await this.reading;
    } finally {
      this.checking = false;
    }
  }

  async readAndTake() {
    await this.chain.catch(() => {});
    const answers = this.answers;
    const heard = this.eventsHeard;
    let loaded;
    try {
      loaded = await this.io.load();
    } catch {
      loaded = undefined;
    }
    if (loaded === undefined || loaded === null || this.answers !== answers || this.queued) return;
    if (this.eventsHeard !== heard) return;
    const revision = revisionOf(loaded);
    if (revision ? revision === (revisionOf(this.io.base()) || this.revision) : sameData(loaded, this.io.base())) return;
    this.remote = loaded;
    this.takeRemote();
  }

  stop() {
    this.stopped = true;
    this.cancelRetry?.();
    this.cancelRetry = null;
  }
}
