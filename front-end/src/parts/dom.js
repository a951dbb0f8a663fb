// Small helpers the part drawings share: putting markup made with html``
// into a card, wiring handlers, the one way a part changes data, and what a
// part keeps by its id for the page's life (open panels, timers, messages).

import { html, trusted } from '../core/escape.js';

export { html, trusted };
export { plural } from '../core/values.js';

export function paint(container, markup) {
  container.innerHTML = markup && typeof markup === 'object' && 'markup' in markup ? markup.markup : String(markup ?? '');
}

// Adds `fn` for `type` on every element under `container` matching `selector`.
export function on(container, selector, type, fn) {
  for (const el of container.querySelectorAll(selector)) el.addEventListener(type, (event) => fn(event, el));
}

export function empty(text) {
  return html`<p class="qp-empty">${text}</p>`;
}

// A whole new data object with `key` set (or removed when `value` is undefined).
export function withKey(state, key, value) {
  const next = { ...state };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

export function mutate(context, next, reason) {
  if (context && typeof context.onMutateState === 'function') context.onMutateState(next, reason);
}

// Hands on what a rule wrote, if it wrote anything.
export function written(context, result) {
  if (result && result.data) mutate(context, result.data, result.reason);
}

// What parts keep for the page's life, by part id.
const memory = new Map();
export function kept(partId) {
  if (!memory.has(partId)) memory.set(partId, {});
  return memory.get(partId);
}

// Timers kept by part id and name: starting one clears the one before it,
// and each tick first checks that its card is still in the page.
const timers = new Map();
export function keepTimer(partId, name, container, everyMs, tick) {
  const key = `${partId}\u0000${name}`;
  stopTimer(partId, name);
  const handle = setInterval(() => {
    if (!container.isConnected) {
      stopTimer(partId, name);
      return;
    }
    tick();
  }, everyMs);
  timers.set(key, handle);
}
export function stopTimer(partId, name) {
  const key = `${partId}\u0000${name}`;
  if (timers.has(key)) {
    clearInterval(timers.get(key));
    timers.delete(key);
  }
}

// A short tone; browsers that refuse to play are skipped silently.
let audio = null;
export function tone(hz, seconds) {
  try {
    const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Ctx) return;
    audio = audio || new Ctx();
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.frequency.value = hz;
    gain.gain.value = 0.15;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + seconds);
  } catch {
    // no sound here
  }
}

