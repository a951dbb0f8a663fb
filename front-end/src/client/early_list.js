// The tool list asked for early through a development bridge, read in two
// steps: at thousands of tools the answer is megabytes, and parsed whole it
// would hold the page for a tenth of a second and more just when its first
// screen is due. Its text is read as it comes until the records of the
// first screen are in, which are handed over at once; the rest is read, and
// parsed a piece at a time, only when the page asks for it, once its first
// screen is drawn, so that reading it does not compete with that.

import { bridgeRefusal, devBridgeRequest } from './dev_bridge.js';
import { arrayHead, parseTail } from './list_pieces.js';

export const LIST_COMMAND = 'list_mini_apps';
// The rest is read by then even if nobody asked for it (the page went
// elsewhere first), so that its connection to the bridge is not held.
const REST_READ_WITHIN_MS = 3000;
// The first records are looked for in slices of this many bytes.
const HEAD_SLICE_BYTES = 64 * 1024;

// Asks `bridge` for the list (with the window's fetch) and answers its steps:
//   first    the first `count` records (all, when there are no more), or the
//            whole answer when it is no list (null when it cannot be read, as
//            the command client answers it); rejects as the command client
//            would (the bridge's refusal, or the failure of a bridge that did
//            not answer)
//   rest()   the records after them, read from then on and parsed a piece at
//            a time in turns of their own; rejects when they cannot be read
//   whole()  the two together, as one list
export function listInSteps(win, bridge, count) {
  let giveFirst;
  let failFirst;
  let giveTail;
  let failTail;
  const first = new Promise((resolve, reject) => { giveFirst = resolve; failFirst = reject; });
  const tail = new Promise((resolve, reject) => { giveTail = resolve; failTail = reject; });
  // Unhandled until taken; a failure is the taker's to see.
  first.catch(() => {});
  tail.catch(() => {});
  const fail = (err) => {
    failFirst(err);
    failTail(err);
  };
  const all = (value) => {
    giveFirst(value);
    giveTail(']');
  };
  let wantRest;
  const restWanted = new Promise((resolve) => { wantRest = resolve; });

  (async () => {
    let res;
    try {
      res = await win.fetch(...devBridgeRequest(bridge, LIST_COMMAND, {}));
    } catch (err) {
      fail(err);
      return;
    }
    if (!res.ok || !res.body?.getReader) {
      let json = null;
      try {
        json = await res.json();
      } catch {
        json = null;
      }
      if (res.ok) all(json);
      else fail(new Error(bridgeRefusal(json, LIST_COMMAND)));
      return;
    }
    const head = arrayHead(count);
    const decoder = new TextDecoder();
    try {
      const reader = res.body.getReader();
      let given = false;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        // A chunk can be megabytes: until the first records are in it is
        // decoded a slice at a time, and what is left of it only once the
        // rest is wanted.
        let at = 0;
        while (!given && at < value.length) {
          const end = Math.min(value.length, at + HEAD_SLICE_BYTES);
          const records = head.push(decoder.decode(value.subarray(at, end), { stream: true }));
          at = end;
          if (records === null) continue;
          given = true;
          giveFirst(readable(records));
          await Promise.race([restWanted, new Promise((resolve) => { setTimeout(resolve, REST_READ_WITHIN_MS); })]);
        }
        if (at < value.length) head.push(decoder.decode(value.subarray(at), { stream: true }));
      }
      head.push(decoder.decode());
    } catch {
      // An answer cut off: what came is judged as it stands.
    }
    const { head: few, tail: after, whole } = head.end();
    if (whole !== null) all(readable(whole));
    else if (few !== null) all(readable(few));
    else giveTail(after);
  })().catch(fail);

  let rest = null;
  const steps = {
    first,
    rest() {
      wantRest();
      if (!rest) {
        rest = first.then((records) => (Array.isArray(records)
          ? tail.then((text) => parseTail(text, { pause: () => pause(win) }).catch(() => {
            throw new Error('The rest of the list came cut off.');
          }))
          : []));
      }
      return rest;
    },
    whole() {
      return first.then((records) => (Array.isArray(records) ? steps.rest().then((more) => records.concat(more)) : records));
    },
  };
  return steps;
}

function readable(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// Lets the page's other work in between two pieces.
function pause(win) {
  return new Promise((resolve) => {
    if (typeof win.MessageChannel !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    const channel = new win.MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
