// The map part's working out: which column holds the places, where each row
// goes, pin colours, the view, distances, and the place lookups: one search
// at a time, at most one every 1,100 ms for the whole page, at most 40 a
// pass, and only after the person agreed to send places to the map service.
//
// A lookup that fails (no network, an error answer, an answer that cannot be
// read) is never kept as "no such place": only an answer with an empty list
// is. The addresses of the tiles and the search are settings (links.js).

import { MAP_SETTINGS, webLink } from './links.js';
import { frameRowId } from './frames.js';
import { readNumber, readDate, isTicked, tableFor, rowLabel, props as propsOf } from './readers.js';
import { blanks, capitalise, roundTo } from '../core/values.js';
import { columnsOfKind, tableColumns, pickedKey } from './rows.js';

export const SEARCH_GAP_MS = 1100;
export const PLACES_PER_PASS = 40;
export const ATTRIBUTION = '&copy; OpenStreetMap contributors';
export const MAX_ZOOM = 19;
export const COLOURS = ['#0072B2', '#E69F00', '#009E73', '#CC79A7', '#D55E00', '#56B4E9'];
export const GREY = '#9aa3ad';
export const BLUE = '#2563eb';
export const INK = '#0f172a';

const PLACE_WORDS = ['address', 'location', 'place', 'where', 'street', 'road', 'suburb', 'town', 'city', 'venue', 'site', 'stop', 'destination', 'spot'];

export function placeColumn(part, rows) {
  const props = propsOf(part);
  const first = rows.find((r) => r && typeof r === 'object');
  if (typeof props.place_column === 'string' && props.place_column && (!rows.length || (first && props.place_column in first))) {
    return props.place_column;
  }
  if (!first) return null;
  const keys = Object.keys(first).filter((k) => k !== 'id');
  // Without a column named for places, the first of words: never a figure,
  // a tick, a date or the currency of a row's money, which name no place.
  const words = keys.filter((k) => k !== 'currency' && typeof first[k] === 'string' && !/^\d{4}-\d{2}-\d{2}/.test(first[k]));
  return keys.find((k) => PLACE_WORDS.some((w) => k.toLowerCase().includes(w))) ?? words[0] ?? keys[0] ?? null;
}

export function rowPoint(row) {
  const lat = readNumber(row?.lat ?? row?.latitude);
  const lng = readNumber(row?.lng ?? row?.lon ?? row?.long ?? row?.longitude);
  if (lat === null || lng === null || Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return { lat, lng };
}

export const placeKey = (text) => String(text ?? '').trim().toLowerCase();

// Where each row goes: by its coordinates, else by its place in the kept
// lookups. Places not looked up yet are listed once each.
export function placeRows(rows, places, column) {
  const placed = [];
  const notFound = [];
  const toFind = [];
  const cache = places && typeof places === 'object' ? places : {};
  for (const row of rows) {
    const point = rowPoint(row);
    if (point) {
      placed.push({ row, ...point });
      continue;
    }
    const text = column ? String(row?.[column] ?? '').trim() : '';
    if (!text) continue;
    const hit = cache[placeKey(text)];
    if (hit && hit.none === true) {
      if (!notFound.includes(text)) notFound.push(text);
    } else if (hit && typeof hit.lat === 'number' && typeof hit.lng === 'number') {
      placed.push({ row, lat: hit.lat, lng: hit.lng });
    } else if (!toFind.some((t) => placeKey(t) === placeKey(text))) {
      toFind.push(text);
    }
  }
  return { placed, notFound, toFind };
}

// A value for numbering pins: a date's time, a time of day's minute, a
// number, else the lower-cased text.
export function orderValue(value) {
  const d = readDate(value);
  if (d) return { n: d.getTime(), t: String(value).toLowerCase() };
  const text = String(value ?? '').trim();
  const m = /^(\d{1,2})[:.](\d{2})\s*(am|pm)?/i.exec(text);
  if (m) {
    let h = Number(m[1]);
    if (m[3]) h = (h % 12) + (m[3].toLowerCase() === 'pm' ? 12 : 0);
    return { n: h * 60 + Number(m[2]), t: text.toLowerCase() };
  }
  const n = readNumber(text);
  return n !== null ? { n, t: text.toLowerCase() } : { n: null, t: text.toLowerCase() };
}

export function numberByColumns(props) {
  const nb = props.number_by;
  if (typeof nb === 'string' && nb) return [nb];
  if (Array.isArray(nb)) return nb.filter((c) => typeof c === 'string' && c);
  return [];
}

// Rows in the order their pins are numbered (a stable sort).
export function orderRows(part, rows) {
  const cols = numberByColumns(propsOf(part));
  if (!cols.length) return rows.slice();
  const keyed = rows.map((row, i) => ({ row, i, keys: cols.map((c) => orderValue(row?.[c])) }));
  keyed.sort((a, b) => {
    for (let k = 0; k < cols.length; k += 1) {
      const x = a.keys[k];
      const y = b.keys[k];
      const c = x.n !== null && y.n !== null ? x.n - y.n : x.t < y.t ? -1 : x.t > y.t ? 1 : 0;
      if (c !== 0) return c;
    }
    return a.i - b.i;
  });
  return keyed.map((k) => k.row);
}

// Pin colours and the legend for `colour_by`.
export function pinColours(part, rows, parts = [], list = part?.binding_key) {
  const c = propsOf(part).colour_by;
  if (typeof c !== 'string' || !c) return { colourOf: () => null, legend: [], valueOf: () => null };
  const name = blanks(c);
  if (columnsOfKind(tableFor(list, parts), 'tick_columns').includes(c)) {
    return {
      colourOf: (row) => (isTicked(row?.[c]) ? GREY : BLUE),
      valueOf: (row) => (isTicked(row?.[c]) ? name : null),
      legend: [{ colour: BLUE, text: `Not ${name}` }, { colour: GREY, text: capitalise(name) }],
    };
  }
  const values = [];
  let blank = false;
  for (const r of rows) {
    const v = String(r?.[c] ?? '').trim();
    if (!v) blank = true;
    else if (!values.some((x) => x.toLowerCase() === v.toLowerCase())) values.push(v);
  }
  const colourOf = (row) => {
    const v = String(row?.[c] ?? '').trim().toLowerCase();
    const i = values.findIndex((x) => x.toLowerCase() === v);
    return v && i >= 0 && i < COLOURS.length ? COLOURS[i] : GREY;
  };
  const legend = values.slice(0, COLOURS.length).map((v, i) => ({ colour: COLOURS[i], text: v }));
  if (values.length > COLOURS.length) legend.push({ colour: GREY, text: 'Others' });
  else if (blank) legend.push({ colour: GREY, text: `No ${name}` });
  return { colourOf, legend, valueOf: (row) => { const v = String(row?.[c] ?? '').trim(); return v || null; } };
}

export function pinTooltip(row, placeText, valueOf, parts = [], list = null) {
  const label = rowLabel(row, list, parts) || placeText;
  const v = valueOf(row);
  return v ? `${label} (${v})` : label;
}

export function mapHeight(rowSpan) {
  const span = readNumber(rowSpan) ?? 2;
  return Math.min(520, Math.max(220, span * 120));
}

export function consentText(column, site = MAP_SETTINGS.site) {
  const what = column ? `what is in the \u201c${blanks(column)}\u201d column is sent there to be found` : 'each place is sent there to be found';
  return `The map comes from ${site}. To put your rows on it, ${what}. Nothing else in the tool is sent.`;
}

export function allowMap(data) {
  const next = structuredClone(data ?? {});
  next.__map_allowed = true;
  return { data: next, reason: 'Allowed the map' };
}

export function mapAllowed(data) {
  return data?.__map_allowed === true;
}

export function statusLine({ rows, toFind, notFound }, site = MAP_SETTINGS.site) {
  if (!rows.length) return 'No rows yet. Add a row with a place and it will appear here.';
  const parts = [];
  if (toFind.length) parts.push(`Finding ${toFind.length} ${toFind.length === 1 ? 'place' : 'places'} at ${site}.`);
  if (notFound.length) {
    const more = notFound.length > 4 ? ` and ${notFound.length - 4} more` : '';
    parts.push(`Not found: ${notFound.slice(0, 4).join('; ')}${more}. Try a fuller address.`);
  }
  return parts.join(' ');
}

export const TILES_FAILED = 'The map pictures could not be fetched. Check that this computer is online.';
export const LOOKUP_FAILED = 'The places could not be looked up. Check that this computer is online.';
export const NEAREST_FAILED = 'That could not be looked up. Check that this computer is online.';

// The view: Australia at zoom 3 without points, one point at zoom 13, else
// fitted to every point with 28 pixels of padding and at most zoom 15.
export function mapView(points) {
  if (!points.length) return { center: [-25, 134], zoom: 3 };
  if (points.length === 1) return { center: [points[0].lat, points[0].lng], zoom: 13 };
  const lats = points.map((p) => p.lat);
  const lngs = points.map((p) => p.lng);
  return { bounds: [[Math.min(...lats), Math.min(...lngs)], [Math.max(...lats), Math.max(...lngs)]], padding: 28, maxZoom: 15 };
}

// A row added where the map was pressed; it is picked.
export function addPlace(data, list, lat, lng, parts = [], { now = Date.now(), random = Math.random } = {}) {
  const next = structuredClone(data ?? {});
  if (!Array.isArray(next[list])) next[list] = [];
  const row = { id: frameRowId(next[list], now, random), lat: roundTo(lat, 6), lng: roundTo(lng, 6) };
  const first = tableColumns(tableFor(list, parts))[0];
  if (first) row[first] = 'New place';
  next[list].push(row);
  next[pickedKey(list)] = row.id;
  return { data: next, reason: 'Added a place on the map' };
}

export function pickOnMap(data, list, id, reason = 'Picked a row on the map') {
  const next = structuredClone(data);
  next[pickedKey(list)] = id;
  return { data: next, reason };
}

// Great-circle distance in km on a sphere of radius 6371 km.
export function distanceKm(a, b) {
  const rad = (x) => (x * Math.PI) / 180;
  const dLat = rad(b.lat - a.lat);
  const dLng = rad(b.lng - a.lng);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLng / 2) ** 2;
  return 2 * 6371 * Math.asin(Math.min(1, Math.sqrt(h)));
}

export function distanceText(km) {
  if (km < 1) return `${Math.round((km * 1000) / 10) * 10} m`;
  if (km < 20) return `${km.toFixed(1)} km`;
  return `${Math.round(km)} km`;
}

// The words under the map for a kept nearest answer.
export function nearestLines(answer, placed, parts = [], list = null, site = MAP_SETTINGS.site) {
  if (!answer) return null;
  if (answer.none) return { text: `${site} could not find \u201c${answer.asked}\u201d. Try a fuller address.` };
  if (!placed.length) return { text: 'There are no places on the map to measure to yet.' };
  const byDistance = placed.map((p) => ({ ...p, km: distanceKm(answer, p) })).sort((a, b) => a.km - b.km);
  const name = (p) => rowLabel(p.row, list, parts) || 'a row';
  const [first, ...rest] = byDistance;
  let text = `Nearest: ${name(first)}, ${distanceText(first.km)} away in a straight line.`;
  if (rest.length) text += ` Then ${rest.slice(0, 2).map((p) => `${name(p)} ${distanceText(p.km)}`).join(', ')}.`;
  return { text, nearest: first };
}

// The search address for one place, from the settings; null when the setting
// is not a web address.
export function searchAddress(text, settings = MAP_SETTINGS) {
  const base = String(settings.search ?? MAP_SETTINGS.search).replace(/\/+$/, '');
  const address = `${base}/search?format=json&limit=1&q=${encodeURIComponent(String(text).trim())}`;
  return webLink(address) === address ? address : null;
}

// The page's place searches. One instance serves every map part of the page:
// they share its clock, so no two searches go out closer than 1,100 ms.
//   fetch(address, {headers})  a fetch as the browser has it
//   now()                      milliseconds
//   sleep(ms)                  a promise that waits
export class PlaceSearch {
  constructor({ fetch, now = () => Date.now(), sleep = (ms) => new Promise((r) => setTimeout(r, ms)), settings = MAP_SETTINGS } = {}) {
    this.fetch = fetch;
    this.now = now;
    this.sleep = sleep;
    this.settings = settings;
    this.lastSearch = null;
    this.queue = Promise.resolve();
    this.running = new Set();
    this.nearest = new Map();
  }

  // One search, after the shared wait. {lat, lng}, {none: true}, or throws
  // when the search failed (so that a failure is never kept as "none").
  search(text) {
    const turn = this.queue.then(async () => {
      if (this.lastSearch !== null) {
        const wait = this.lastSearch + SEARCH_GAP_MS - this.now();
        if (wait > 0) await this.sleep(wait);
      }
      this.lastSearch = this.now();
      const address = searchAddress(text, this.settings);
      if (!address) throw new Error('The place search address is not a web address.');
      const response = await this.fetch(address, { headers: { Accept: 'application/json' } });
      if (!response || !response.ok) throw new Error(`The place search answered ${response ? response.status : 'nothing'}.`);
      const list = await response.json();
      if (!Array.isArray(list)) throw new Error('The place search answered something that is not a list.');
      if (!list.length) return { none: true };
      const lat = readNumber(String(list[0]?.lat ?? ''));
      const lng = readNumber(String(list[0]?.lon ?? ''));
      if (lat === null || lng === null) throw new Error('The place search answered without a point.');
      return { lat, lng };
    });
    this.queue = turn.catch(() => {});
    return turn;
  }

  // Looks up the first 40 places of a list's to-find set, one after another;
  // a failure ends the pass. Answers {places (the entries found, to add to
  // `__places`), failed} or null when the same lookup is already under way
  // or the person has not agreed to send places to the map service.
  async lookUp(data, list, toFind) {
    if (!mapAllowed(data)) return null;
    const key = JSON.stringify([list, [...toFind].map(placeKey).sort()]);
    if (this.running.has(key)) return null;
    this.running.add(key);
    const places = {};
    let failed = false;
    try {
      for (const text of toFind.slice(0, PLACES_PER_PASS)) {
        try {
          places[placeKey(text)] = await this.search(text);
        } catch {
          failed = true;
          break;
        }
      }
    } finally {
      this.running.delete(key);
    }
    return { places, failed, found: Object.keys(places).length > 0 };
  }

  // The new data after a pass, or the status line when nothing was found.
  static applyLookup(data, result) {
    if (!result) return null;
    if (!result.found) return { status: LOOKUP_FAILED };
    const next = structuredClone(data ?? {});
    next.__places = { ...(data?.__places && typeof data.__places === 'object' ? data.__places : {}), ...result.places };
    return { data: next, reason: 'Found places for the map' };
  }

  // The nearest search of one part; its answer is kept for the page's life.
  async findNearest(data, partId, text) {
    const asked = String(text ?? '').trim();
    if (!asked || !mapAllowed(data)) return null;
    try {
      const got = await this.search(asked);
      const answer = { asked, ...got };
      this.nearest.set(partId, answer);
      return { answer };
    } catch {
      return { error: NEAREST_FAILED };
    }
  }
}

