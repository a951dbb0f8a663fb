// What the part drawings reach outside the page's own parts: the command
// client (small model jobs, outside sources, opening addresses, the bridge's
// address), the page's fetch for place searches, and the effects of button
// rules (speaking, copying). The page installs them once at start
// (installPartServices in index.js); node tests and the gallery run without
// them, and each drawing then says what it cannot do here.

import { copyText } from '../core/dom.js';
import { MAP_SETTINGS } from '../logic/links.js';
import { PlaceSearch } from '../logic/map.js';

const services = {
  client: null,
  fetch: null,
  mapSettings: MAP_SETTINGS,
  // Source calls the person said "Do it" to, for the page's life.
  confirmed: new Set(),
};

let companion = null;
let places = null;

export function setPartServices({ client = null, fetch = null, mapSettings = null } = {}) {
  services.client = client;
  services.fetch = fetch;
  if (mapSettings) services.mapSettings = mapSettings;
  companion = null;
  places = null;
}

export function partServices() {
  return services;
}

// The bridge's local address from get_companion_info, asked once per page
// load and reused; null when it cannot be had.
export function companionServerUrl() {
  if (!companion) {
    const client = services.client;
    companion = client && typeof client.getCompanionInfo === 'function'
      ? client.getCompanionInfo().then((info) => (info && typeof info.server_url === 'string' ? info.server_url : null), () => null)
      : Promise.resolve(null);
  }
  return companion;
}

// The page's one place search: every map part shares its clock.
export function placeSearch() {
  if (!places) {
    const f = services.fetch || (typeof fetch === 'function' ? (...args) => fetch(...args) : null);
    places = new PlaceSearch({ fetch: f, settings: services.mapSettings });
  }
  return places;
}

// The outside effects of button rules.
export const effects = {
  open(address) {
    const client = services.client;
    if (!client || typeof client.openOutside !== 'function') return false;
    return client.openOutside(address);
  },
  speak(text) {
    const voice = globalThis.speechSynthesis;
    const Utterance = globalThis.SpeechSynthesisUtterance;
    if (!voice || !Utterance || (typeof voice.getVoices === 'function' && voice.getVoices().length === 0)) return false;
    try {
      voice.cancel();
      voice.speak(new Utterance(String(text)));
      return true;
    } catch {
      return false;
    }
  },
  copy(text) {
    return copyText(String(text));
  },
};

// The command client a rule or a drawing uses: the installed one, else one
// that turns down every call with a plain sentence.
const NOT_HERE = 'That needs the Quorvel app, which this page cannot reach.';
const NO_CLIENT = new Proxy({}, {
  get: (target, name) => (name === 'then' ? undefined : () => Promise.reject(new Error(NOT_HERE))),
});

export function partClient() {
  return services.client || NO_CLIENT;
}
