// The catalogue card's decisions that need no page: finding packs by words,
// which pictures are taken, the SHA-256 of a fetched file, the pack's id made
// from its name, the file as it will be sent, the pages a file's parts still
// need, and why "Send" cannot be pressed yet.

import { parseLocalDate } from '../../core/dates.js';
import { pageLocale } from '../../core/values.js';
import { isPlainFileName } from '../common/names.js';
import { cleanSays, hostOf } from './library_check.js';

const list = (v) => (Array.isArray(v) ? v : []);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

// Whether every word of the search occurs in the pack's words.
export function packMatches(pack, search) {
  const words = text(search).toLowerCase().split(/\s+/).filter((w) => w);
  const hay = `${text(pack?.name)} ${text(pack?.by)} ${text(pack?.about)} ${text(pack?.brings)} ${list(pack?.kinds).map(text).join(' ')}`.toLowerCase();
  return words.every((w) => hay.includes(w));
}

export const pictureAccepted = (answer) => typeof answer === 'string' && /^data:image\/(?:png|jpeg|webp);base64,/.test(answer);

// Lower-case hex SHA-256 of a text's UTF-8 bytes.
export async function sha256Hex(value) {
  const bytes = new TextEncoder().encode(text(value));
  const digest = await globalThis.crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// The file name a pack is added to the library under, or null when its id
// could reach outside the library folder.
export function packFileName(id) {
  const name = `${text(id)}.json`;
  return text(id).trim() !== '' && isPlainFileName(name) ? name : null;
}

// An id that goes into a catalogue address as one piece of its path.
export const plainCatalogueId = (id) => isPlainFileName(id) && !/[?#%]/.test(text(id));

// A path the catalogue gave (a pack's file or picture): read only when it is
// one plain path on the catalogue, never one that climbs out of it.
export const plainCataloguePath = (path) => typeof path === 'string' && path.startsWith('/') && !path.startsWith('//')
  && !path.includes('..') && !/%2e/i.test(path) && !/[\\\s#]/.test(path);
export const NOT_A_CATALOGUE_PATH = 'That is not an address in the catalogue.';

// "<by>.<name>" as a pack's id, each part reduced to a-z, 0-9 and "_".
export function idFromNames(by, name) {
  const piece = (v) => text(v).toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '').slice(0, 28);
  return [piece(by), piece(name)].filter((p) => p).join('.');
}

// The file name "Save the pack as a file" offers.
export function savedPackName(id, version) {
  const safeId = text(id).toLowerCase().replace(/[^a-z0-9._]/g, '').replace(/\.\.+/g, '.') || 'pack';
  const safeVersion = /^\d{1,4}\.\d{1,4}\.\d{1,4}$/.test(text(version).trim()) ? text(version).trim() : '1.0.0';
  return `${safeId}-${safeVersion}.json`;
}

export const DEFAULT_DETAILS = Object.freeze({ id: '', name: '', version: '1.0.0', by: '', about: '', licence: '', homepage: '' });
export const DEFAULT_SAYS = Object.freeze(cleanSays({}));

// The parsed object of a file's text, or null.
export function parseObject(source) {
  try {
    const value = JSON.parse(text(source));
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

// What choosing a file takes from its pack header: {details, says, idEdited}.
export function fromChosenFile(source) {
  const file = parseObject(source);
  const pack = isObject(file?.pack) ? file.pack : null;
  if (!pack) return { details: { ...DEFAULT_DETAILS }, says: cleanSays({}), idEdited: false };
  const t = (v) => (typeof v === 'string' ? v.trim() : '');
  const details = {
    id: t(pack.id),
    name: t(pack.name),
    version: t(pack.version) || '1.0.0',
    by: t(pack.by),
    about: t(pack.about),
    licence: t(pack.licence) || t(pack.license),
    homepage: t(pack.homepage),
  };
  return { details, says: cleanSays(pack.says), idEdited: details.id !== '' };
}

// The pack as it will be sent: a JSON object's text written again with the
// details and what it says as its header, other keys kept as they were; any
// other text as it is.
export function packText(source, details, says) {
  const file = parseObject(source);
  if (!file) return text(source);
  const s = cleanSays(says);
  const t = (v) => text(v).trim();
  const pack = { id: t(details.id), name: t(details.name), version: t(details.version), by: t(details.by), about: t(details.about), licence: t(details.licence) };
  if (t(details.homepage)) pack.homepage = t(details.homepage);
  pack.says = {
    reaches: s.reaches, changes_outside: s.changes_outside, sign_in: s.sign_in, brings_pages: s.brings_pages,
    pages_change_rows: s.pages_change_rows, replaces: s.replaces,
  };
  const out = { format: typeof file.format === 'number' ? file.format : 1, pack };
  for (const [key, value] of Object.entries(file)) if (key !== 'format' && key !== 'pack') out[key] = value;
  return `${JSON.stringify(out, null, 2)}\n`;
}

// The pages the file's parts name that its `pages` lacks, distinct and sorted.
export function missingPages(source) {
  const file = parseObject(source);
  if (!file) return [];
  const pages = isObject(file.pages) ? file.pages : {};
  const frames = list(file.parts).map((p) => (isObject(p) && typeof p.frame === 'string' ? p.frame : '')).filter((f) => f !== '');
  return [...new Set(frames.filter((f) => !Object.prototype.hasOwnProperty.call(pages, f)))].sort();
}

// The file with the chosen pages written into its `pages`.
export function withPages(source, chosen) {
  const file = parseObject(source);
  if (!file) return text(source);
  const pages = isObject(file.pages) ? { ...file.pages } : {};
  for (const [name, page] of Object.entries(chosen)) pages[name] = page;
  return `${JSON.stringify({ ...file, pages }, null, 2)}\n`;
}

// Hosts typed one to a line (or split by blanks and commas).
export const hostsFromText = (typed) => [...new Set(text(typed).split(/[\s,]+/).map(hostOf).filter((h) => h))].sort();
export const idsFromText = (typed) => text(typed).split(/[\s,]+/).filter((x) => x).sort();

// The details problems "Next" shows on step 3.
export function detailProblems(result) {
  return list(result?.differences).filter((d) => d.startsWith('The pack') && !d.includes('does not say what it does'));
}

// Differences between what the person said and what the file holds.
export const saysDifferences = (result) => list(result?.differences).filter((d) => !d.startsWith('The pack'));

export const TICKS = [
  ['mine_to_share', 'I made this pack, or I may pass it on, under the licence it names.'],
  ['no_keys', 'It holds no key, password or sign-in of mine or anyone else\'s.'],
  ['tried_it', 'I have added it to Quorvel and tried what it brings.'],
  ['will_keep_it_true', 'If it stops doing what it says, I will fix it or withdraw it.'],
];

// Why "Send" cannot be pressed yet, or '' when it can.
export function sendBlocked(result, ticks) {
  if (!result?.readable) return 'The file cannot be used as it is.';
  if (!result.header) return 'Fill in the pack\'s details and what it does first.';
  if (result.verdict === 'does not do as it says') return 'What the pack says and what it holds differ. Change one or the other, and it can be sent.';
  if (!TICKS.every(([key]) => ticks?.[key] === true)) return 'Tick each line to send it.';
  return '';
}

// A date as the locale's long date; '' when it does not read.
export function longDate(value, locale = pageLocale()) {
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  // A plain day is that local day, not UTC midnight.
  const date = parseLocalDate(value) || new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  try {
    return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' }).format(date);
  } catch {
    return '';
  }
}

// The file names already in the library folder (read and waiting).
export function libraryNames(report) {
  return new Set([...list(report?.files).map((f) => text(f?.file)), ...list(report?.waiting).map(text)]);
}
