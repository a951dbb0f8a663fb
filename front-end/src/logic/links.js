// Links the page opens from what rows hold. A row's text never becomes an
// address of another kind: web links must be http or https, and mail, phone
// and map links are built from encoded values.

import MAP_SERVICES from './map-services.json' with { type: 'json' };

// The outside services the page may reach: settings, with OpenStreetMap's
// public services as the shipped values. The map's tile server and place
// search are kept in map-services.json, which the build of the desktop
// program also reads for its content security policy, so the page never
// asks for an address the window would refuse.
export const MAP_SETTINGS = Object.freeze({
  site: MAP_SERVICES.site,
  tiles: MAP_SERVICES.tiles,
  search: MAP_SERVICES.search,
  searchPage: MAP_SERVICES.search_page,
  webSearchPage: 'https://duckduckgo.com/?q={q}',
});

function isWebAddress(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
}

// A cell that is a web link (beginning http:// or https://, blanks as %20),
// or null.
export function webLink(value) {
  const text = String(value ?? '').trim();
  if (!/^https?:\/\//i.test(text)) return null;
  const link = text.replace(/ /g, '%20');
  if (/[\u0000-\u001f\u007f]/.test(link) || !isWebAddress(link)) return null;
  return link;
}

// An address template of a setting ("…{q}…") filled with an encoded value; null
// when the template is not a web address.
export function linkFromTemplate(template, value) {
  const t = String(template ?? '');
  if (!t.includes('{q}')) return null;
  const link = t.replace('{q}', encodeURIComponent(String(value ?? '').trim()));
  return webLink(link) === link ? link : null;
}

export function mapSearchLink(place, settings = MAP_SETTINGS) {
  return linkFromTemplate(settings.searchPage ?? MAP_SETTINGS.searchPage, place);
}

export function webSearchLink(words, settings = MAP_SETTINGS) {
  return linkFromTemplate(settings.webSearchPage ?? MAP_SETTINGS.webSearchPage, words);
}

const MAIL = /^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$/;

export function isMailAddress(value) {
  return MAIL.test(String(value ?? '').trim());
}

// mailto: with the address's parts and the subject and body encoded; null
// for anything that is not one mail address.
export function mailLink(address, { subject = '', body = '' } = {}) {
  const a = String(address ?? '').trim();
  if (!isMailAddress(a)) return null;
  const at = a.lastIndexOf('@');
  let link = `mailto:${encodeURIComponent(a.slice(0, at))}@${a.slice(at + 1)}`;
  const query = [];
  if (subject) query.push(`subject=${encodeURIComponent(subject)}`);
  if (body) query.push(`body=${encodeURIComponent(body)}`);
  if (query.length) link += `?${query.join('&')}`;
  return link;
}

// tel: with the number's digits (and a leading "+"); null with fewer than 6 digits.
export function phoneLink(value) {
  const text = String(value ?? '').trim();
  const digits = text.replace(/\D/g, '');
  if (digits.length < 6) return null;
  return `tel:${text.startsWith('+') ? '+' : ''}${digits}`;
}
