// The check of a library file, run in the page before a file is added to the
// library folder or sent to the catalogue: the file's layout, the rules of
// each part, look and connection, a scan of any page a part brings, what the
// file says about itself against what it holds, and a verdict. Nothing of it
// is sent anywhere. The rules for parts, groups, templates and settings
// follow the limits the application applies when it reads the folder, so that
// what passes here is kept there.
//
//   checkLibraryFile(text, { drawable, shipped }, extraPages) -> result
//
// The check never throws: every problem becomes a left-out line, a
// difference or something left for a person to look at.

import { joinAnd } from '../../core/values.js';
import { DRAWABLE_KINDS, SHIPPED_IDS } from './shipped_ids.js';

export const VERDICTS = Object.freeze({
  unusable: 'cannot be used',
  silent: 'says nothing about itself',
  differs: 'does not do as it says',
  look: 'needs a person to look',
  good: 'does as it says',
});

export const MAX_FILE_BYTES = 2000000;
export const MAX_PAGE_BYTES = 307200;
const NOT_LAID_OUT = 'The file is not laid out as a library file.';
const STRUCTURE = 'The file is not laid out as a library file: every part needs an id, a level, a name and a line saying what it is, and every piece its kind.';

const q = (text) => `"${text}"`;
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';
const blank = (v) => !isText(v) || v.trim() === '';
const chars = (v) => [...String(v)].length;
const sorted = (xs) => [...xs].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
const uniqueSorted = (xs) => sorted(new Set(xs));

// Size in UTF-8 bytes.
export function utf8Size(text) {
  let n = 0;
  const s = String(text);
  for (let i = 0; i < s.length; i += 1) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && s.charCodeAt(i + 1) >= 0xdc00 && s.charCodeAt(i + 1) <= 0xdfff) {
      n += 4;
      i += 1;
    } else n += 3;
  }
  return n;
}

// ---- the pack header

// A host as a pack names it: lower-case, without a scheme, cut at the first
// "/", "?" or "#".
export function hostOf(text) {
  return String(text ?? '').trim().toLowerCase().replace(/^[a-z][a-z0-9+.-]*:\/\//, '').split(/[/?#]/)[0];
}

export const SIGN_IN_KINDS = ['none', 'key', 'page', 'key and page'];

export function cleanSays(says) {
  const s = isObject(says) ? says : {};
  const list = (v) => (Array.isArray(v) ? v : []);
  return {
    reaches: uniqueSorted(list(s.reaches).map(hostOf).filter((h) => h !== '')),
    changes_outside: s.changes_outside === true,
    sign_in: String(isText(s.sign_in) ? s.sign_in : '').trim().toLowerCase() || 'none',
    brings_pages: s.brings_pages === true,
    pages_change_rows: s.pages_change_rows === true,
    replaces: sorted(list(s.replaces).map((r) => String(r ?? '').trim()).filter((r) => r !== '')),
  };
}

// The cleaned header and its problems, in the order they are reported.
export function cleanHeader(pack) {
  const text = (v) => (isText(v) ? v.trim() : '');
  const header = {
    id: text(pack.id),
    name: text(pack.name),
    version: text(pack.version),
    by: text(pack.by),
    about: text(pack.about),
    licence: text(pack.licence) || text(pack.license),
    homepage: text(pack.homepage),
    says: cleanSays(pack.says),
  };
  const problems = [];
  const within = (v, lo, hi) => chars(v) >= lo && chars(v) <= hi;
  if (!/^[a-z0-9]+(?:[._][a-z0-9]+)*$/.test(header.id) || chars(header.id) > 60) {
    problems.push('The pack\'s id is lower-case letters and digits, with . or _ between words, such as harbour.tides.');
  }
  if (!within(header.name, 1, 60)) problems.push('The pack needs a name of at most 60 letters.');
  if (!/^\d{1,4}\.\d{1,4}\.\d{1,4}$/.test(header.version)) problems.push('The pack\'s version is three numbers, such as 1.0.0.');
  if (!within(header.by, 1, 80)) problems.push(`The pack says who made it (${q('by')}), in at most 80 letters.`);
  if (!within(header.about, 10, 300)) {
    problems.push(`The pack says what it is for (${q('about')}) in one or two lines, at most 300 letters.`);
  }
  if (!within(header.licence, 1, 60)) problems.push('The pack names the licence it is passed on under, such as MIT or CC0-1.0.');
  if (header.homepage !== '' && !/^https:\/\/\S{4,200}$/.test(header.homepage)) {
    problems.push('The pack\'s homepage, when it gives one, is an https address.');
  }
  if (!isObject(pack.says)) problems.push(`The pack does not say what it does (${q('says')}).`);
  if (!SIGN_IN_KINDS.includes(header.says.sign_in)) {
    const kinds = SIGN_IN_KINDS.map(q);
    problems.push(`What a pack says about signing in is ${kinds.slice(0, -1).join(', ')} or ${kinds.at(-1)}.`);
  }
  return { header, problems };
}

// ---- parts, groups, templates and settings

const SETTING_TAKES = ['number', 'yes_no', 'column', 'text', 'words', 'date', 'time'];
const FIGURE_SHOWS = ['none', 'total', 'gst', 'average', 'count', 'highest', 'lowest'];
const COLUMN_HOLDS = ['text', 'number', 'money', 'date', 'worked out', 'tick', 'photo'];

function settingReason(option, ownPage) {
  const prop = isText(option.prop) ? option.prop : '';
  const lead = `the setting ${q(prop)}`;
  if (!/^[a-z0-9_]{1,40}(?:\.[a-z0-9_]{1,40})?$/.test(prop)) return `${lead} is kept under a plain name, with at most one dot`;
  if (ownPage && !/^settings\.[a-z0-9_]{1,40}$/.test(prop)) return `${lead} of a part with its own page is kept under ${q('settings.')}`;
  if (blank(option.name) || chars(option.name) > 40 || blank(option.says) || chars(option.says) > 200) {
    return `${lead} needs a short name and one line saying what it does`;
  }
  if (option.takes === 'choice') {
    const choices = Array.isArray(option.choices) ? option.choices : [];
    const ok = choices.length >= 2 && choices.length <= 12 && choices.every((c) => isText(c) && chars(c) >= 1 && chars(c) <= 40);
    if (!ok) return `${lead} lists between two and twelve choices`;
  } else if (!SETTING_TAKES.includes(option.takes)) {
    return `${lead} takes a number, yes_no, a choice, a column, text, words, a date or a time, not ${q(option.takes)}`;
  }
  if (option.ask !== undefined && option.ask !== null) {
    const ask = Array.isArray(option.ask) ? option.ask : null;
    if (!ask || ask.length > 12 || !ask.every((a) => isText(a) && chars(a) <= 40)) return `${lead} lists at most twelve short ways of asking for it`;
  }
  return null;
}

function groupReason(pieces, drawable) {
  const list = Array.isArray(pieces) ? pieces : [];
  if (list.length < 1 || list.length > 8) return 'a group needs between one and eight pieces';
  for (const piece of list) {
    if (!drawable.has(piece.kind)) return `it needs a control this version cannot draw (${piece.kind})`;
  }
  for (const piece of list) {
    const shows = piece.shows === undefined || piece.shows === null ? 'none' : piece.shows;
    if (!FIGURE_SHOWS.includes(shows)) return `${q(shows)} is not something a figure can show`;
  }
  return null;
}

function templatePageReason(page, drawable) {
  const group = groupReason(page.parts, drawable);
  if (group) return group;
  const columns = page.columns === undefined || page.columns === null ? [] : page.columns;
  if (!Array.isArray(columns) || (columns.length !== 0 && (columns.length < 2 || columns.length > 8))) {
    return 'a table has between two and eight columns';
  }
  for (const column of columns) {
    if (!isObject(column) || blank(column.name) || !COLUMN_HOLDS.includes(column.holds)) {
      return 'a column needs a name and holds text, number, money, date, tick, photo or worked out';
    }
  }
  const figured = columns.some((c) => ['number', 'money', 'date'].includes(c.holds));
  const workedOut = columns.find((c) => c.holds === 'worked out');
  if (workedOut && !figured) return `the worked-out column ${q(workedOut.name)} needs a number column or a date to be worked out from`;
  const names = new Set(columns.map((c) => c.name));
  for (const piece of page.parts) {
    if (piece.of !== undefined && piece.of !== null && piece.of !== '' && !names.has(piece.of)) {
      return `${q(piece.title ?? '')} reads the column ${q(piece.of)}, which the page does not have`;
    }
  }
  return null;
}

function partReason(part, drawable, ownPage) {
  if (blank(part.id) || blank(part.about) || blank(part.name)) return 'it needs an id, a name and a line saying what it is';
  const options = Array.isArray(part.options) ? part.options : [];
  const controlOrVisual = part.level === 'control' || part.level === 'visual';
  if (options.length > 16) return 'a part has at most sixteen settings';
  if (options.length > 0 && !controlOrVisual) return 'only a control or a visual has settings';
  for (const option of options) {
    const reason = settingReason(option, ownPage);
    if (reason) return reason;
  }
  if (controlOrVisual) {
    if (!ownPage && !drawable.has(part.id)) return 'it needs a control this version cannot draw';
    return null;
  }
  if (part.level === 'module') return groupReason(part.parts, drawable);
  if (part.level === 'template') {
    const pages = Array.isArray(part.pages) ? part.pages : [];
    if (pages.length < 1 || pages.length > 6) return 'a template needs between one and six pages';
    for (const page of pages) {
      if (blank(page.title)) return 'every page of a template needs a name';
      const showAs = page.show_as === undefined || page.show_as === null ? '' : page.show_as;
      if (!['', 'tab', 'popup', 'panel'].includes(showAs)) return `a page opens as a tab, a popup or a panel, not ${q(showAs)}`;
    }
    for (const page of pages) {
      const reason = templatePageReason({ ...page, parts: Array.isArray(page.parts) ? page.parts : [] }, drawable);
      if (reason) return `page ${q(page.title)}: ${reason}`;
    }
    return null;
  }
  return `${q(part.level)} is not a level (control, visual, module or template)`;
}

function pagePartReason(part, pages) {
  if (part.level !== 'control' && part.level !== 'visual') return 'only a control or a visual can bring a page';
  if (!isText(part.id) || !part.id.startsWith('ext.') || chars(part.id) > 60 || !/^[a-z0-9._]+$/.test(part.id)) {
    return `a part that brings its own page needs an id starting ${q('ext.')} in lower case`;
  }
  const frame = String(part.frame);
  if (/[\\/]/.test(frame) || frame === '..' || !/\.html$/i.test(frame)) return 'its page must be an .html file in the same folder';
  if (!Object.prototype.hasOwnProperty.call(pages, frame) || !isText(pages[frame])) return 'its page was not found';
  if (utf8Size(pages[frame]) > MAX_PAGE_BYTES) return 'its page is larger than 300 KB';
  if (pages[frame].trim() === '') return 'its page is empty';
  return null;
}

// Whether the file's parts have the layout every later rule relies on.
function wellLaidOut(parts) {
  if (parts === undefined) return true;
  if (!Array.isArray(parts)) return false;
  const listOf = (v, ok) => v === undefined || (Array.isArray(v) && v.every((x) => isObject(x) && ok(x)));
  return parts.every((p) => isObject(p)
    && isText(p.id) && isText(p.level) && isText(p.name) && isText(p.about)
    && listOf(p.options, (o) => isText(o.prop) && isText(o.takes))
    && listOf(p.parts, (piece) => isText(piece.kind))
    && listOf(p.pages, (page) => isText(page.title) && listOf(page.parts, (piece) => isText(piece.kind))));
}

// ---- looks

const COLOUR_FIELDS = ['canvas_bg', 'card_bg', 'text_color', 'muted_color', 'accent_color', 'border_color'];

function lookReason(look) {
  if (!isObject(look) || blank(look.id) || blank(look.name) || chars(look.name) > 60) return 'a theme needs an id and a short name';
  const lead = `theme ${q(look.id)}: `;
  if (!/^[A-Za-z0-9._-]+$/.test(look.id)) return `${lead}the id may hold only letters, digits, - _ and .`;
  for (const field of COLOUR_FIELDS) {
    if (!isText(look[field]) || !/^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(look[field])) {
      return `${lead}${field} must be a colour such as #1F2937`;
    }
  }
  if (blank(look.font_family) || chars(look.font_family) > 160 || !/^[\p{L}\p{N} ,-]+$/u.test(look.font_family)) {
    return `${lead}font_family must be a list of typeface names`;
  }
  if (!isText(look.border_radius) || !/^\d{1,2}px$/.test(look.border_radius)) return `${lead}border_radius must be a size such as 8px`;
  return null;
}

// ---- connections

const SHIPPED_CONNECTION_PREFIXES = ['fs.', 'doc.', 'audio.', 'mail.', 'calendar.', 'app.', 'core.'];
const FORBIDDEN_NAMES = ['host', 'content-length', 'content-type', 'cookie', 'transfer-encoding', 'connection'];
const CHANGE_METHODS = ['POST', 'PUT', 'PATCH', 'DELETE'];
const LOCAL_HOSTS = ['127.0.0.1', 'localhost'];
const plainWord = (v) => isText(v) && !/[\s\u0000-\u001f\u007f]/.test(v);

// {scheme, host, rest} of an address, or null.
function splitAddress(text) {
  const m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#]*)(.*)$/s.exec(String(text ?? ''));
  return m ? { scheme: m[1].toLowerCase(), host: m[2].toLowerCase(), rest: m[3] } : null;
}
const hostName = (host) => host.replace(/:\d+$/, '');
const isLocal = (host) => LOCAL_HOSTS.includes(hostName(host));

// Whether an address is https to a named host, or http to this computer.
function servedAddress(parts) {
  if (!parts || parts.host === '' || /[@{}\s]/.test(parts.host)) return false;
  if (parts.scheme === 'https') return !isLocal(parts.host) && /^[^:]+(?::\d+)?$/.test(parts.host);
  if (parts.scheme === 'http') return /^(?:127\.0\.0\.1|localhost)(?::\d+)?$/.test(parts.host);
  return false;
}

function settingNames(settings) {
  if (settings === undefined || settings === null) return [];
  if (Array.isArray(settings)) return settings.map((s) => (isObject(s) ? s.name : s));
  if (isObject(settings)) return Object.keys(settings);
  return null;
}

function placeholders(value, out = []) {
  if (isText(value)) {
    for (const m of value.matchAll(/\{([^{}]*)\}/g)) out.push(m[1]);
  } else if (Array.isArray(value)) value.forEach((v) => placeholders(v, out));
  else if (isObject(value)) Object.values(value).forEach((v) => placeholders(v, out));
  return out;
}

function textsByName(value) {
  const out = {};
  if (isObject(value)) for (const [k, v] of Object.entries(value)) if (isText(v)) out[k] = v;
  return out;
}

function actionReason(action, seen) {
  if (!isObject(action)) return 'every action needs an id of its own, in lower-case letters, digits and _';
  const lead = `action ${q(action.id ?? '')}: `;
  if (!isText(action.id) || !/^[a-z0-9_]{1,40}$/.test(action.id) || seen.has(action.id)) {
    return `${lead}every action needs an id of its own, in lower-case letters, digits and _`;
  }
  seen.add(action.id);
  if (blank(action.name) || blank(action.does) || chars(action.does) > 200) {
    return `${lead}it needs a name and one plain line saying what it does on the service`;
  }
  const method = isText(action.method) && action.method.trim() ? action.method.trim().toUpperCase() : 'GET';
  const access = action.access === undefined || action.access === null ? 'read' : action.access;
  if (access === 'read' && method !== 'GET') return `${lead}an action that reads uses GET; one that sends or alters anything is marked ${q('change')}`;
  if (access === 'change' && !CHANGE_METHODS.includes(method)) return `${lead}an action that changes something uses POST, PUT, PATCH or DELETE`;
  if (access !== 'read' && access !== 'change') return `${lead}access is ${q('read')} or ${q('change')}`;
  const path = isText(action.path) ? action.path : '';
  if (!path.startsWith('/') || path.includes('://') || path.includes('..')) return `${lead}the path starts with / and stays on the connection's host`;
  const names = settingNames(action.settings);
  if (!names || names.length > 8 || !names.every((n) => isText(n) && /^[A-Za-z0-9_]{1,40}$/.test(n))) {
    return `${lead}at most eight settings, named in letters, digits and _`;
  }
  if (action.body !== undefined && action.body !== null) {
    if (method === 'GET') return `${lead}a request that reads sends no body`;
    if (!isObject(action.body)) return `${lead}the body is a JSON object`;
  }
  for (const name of [...placeholders(path), ...placeholders(action.body)]) {
    if (!names.includes(name)) return `${lead}it uses {${name}} but no setting has that name`;
  }
  if (action.options !== undefined && action.options !== null) {
    const ok = isObject(action.options) && Object.entries(action.options).every(([k, v]) => names.includes(k)
      && Array.isArray(v) && v.length >= 1 && v.length <= 40);
    if (!ok) return `${lead}options belong to a setting, and list between 1 and 40 values`;
  }
  return {
    id: action.id,
    name: action.name.trim(),
    does: action.does.trim(),
    access,
    method,
    path,
    settings: names,
    gives: textsByName(action.gives),
    try: textsByName(action.try),
    body: isObject(action.body) ? action.body : null,
  };
}

function signInReason(raw, connectionHost) {
  const sign = isObject(raw) ? raw : {};
  const kind = sign.kind === undefined || sign.kind === null ? 'key' : sign.kind;
  const sentAs = sign.sent_as === undefined || sign.sent_as === null ? 'header' : sign.sent_as;
  let name = sign.name;
  let prefix = sign.prefix;
  if (kind === 'page' && (name === undefined || name === null || name === '')) {
    name = 'Authorization';
    if (prefix === undefined || prefix === null) prefix = 'Bearer ';
  }
  prefix = prefix === undefined || prefix === null ? '' : prefix;
  if (blank(sign.label) || !isText(name) || !/^[A-Za-z0-9_-]{1,60}$/.test(name) || FORBIDDEN_NAMES.includes(name.toLowerCase())) {
    return { reason: 'the sign-in needs a label and a plain header or query name' };
  }
  if (sentAs !== 'header' && sentAs !== 'query') return { reason: 'a sign-in is sent as a header or as a query value' };
  if (!isText(prefix) || chars(prefix) > 20 || /[\u0000-\u001f\u007f]/.test(prefix)) {
    return { reason: `the sign-in's prefix is a word or two, such as ${q('Bearer ')}` };
  }
  const kept = { kind, label: sign.label.trim(), sent_as: sentAs, name, at: [], scopes: [], grants: '' };
  if (kind === 'page') {
    const authorize = splitAddress(sign.authorize);
    const token = splitAddress(sign.token);
    if (!servedAddress(authorize) || !servedAddress(token)) {
      return { reason: 'a sign-in on a page needs the https addresses of the sign-in page and of where the code is traded' };
    }
    if ((isLocal(authorize.host) || isLocal(token.host)) && !isLocal(connectionHost)) {
      return { reason: 'only a connection to this computer may sign in on this computer' };
    }
    if (/[#{]/.test(sign.authorize) || /[#{?]/.test(sign.token)) return { reason: 'the sign-in addresses are plain addresses, with nothing to fill in' };
    if (!plainWord(sign.client_id) || chars(sign.client_id) < 1 || chars(sign.client_id) > 300) {
      return { reason: 'a sign-in on a page needs the id the service gave this connection' };
    }
    if (sign.client_word !== undefined && sign.client_word !== null
      && (!plainWord(sign.client_word) || chars(sign.client_word) < 1 || chars(sign.client_word) > 300)) {
      return { reason: 'the second word a service gives a program is one plain word' };
    }
    const scopes = sign.scopes === undefined || sign.scopes === null ? [] : sign.scopes;
    if (!Array.isArray(scopes) || scopes.length > 20 || !scopes.every((s) => plainWord(s) && chars(s) >= 1 && chars(s) <= 200)) {
      return { reason: 'what a sign-in asks the service for is a short list of the service\'s own words' };
    }
    if (blank(sign.grants) || chars(sign.grants) > 200) return { reason: 'a sign-in on a page says, in one plain line, what it lets the connection do' };
    if (sentAs !== 'header') return { reason: 'a pass from signing in on a page is sent as a header' };
    return { kept: { ...kept, at: [authorize.host, token.host], scopes: [...scopes], grants: sign.grants.trim() } };
  }
  if (kind !== 'key') return { reason: `a sign-in is a ${q('key')} the person types, or on the service's ${q('page')}` };
  return { kept };
}

// {kept} of a passing connection or {reason}.
function checkConnection(c) {
  const id = isObject(c) && isText(c.id) ? c.id : '';
  const fail = (reason) => ({ reason: `${q(id)}: ${reason}` });
  if (!isObject(c) || !/^[a-z0-9._]{1,60}$/.test(id)) return fail('the id may hold only lower-case letters, digits, . and _');
  if (SHIPPED_CONNECTION_PREFIXES.some((p) => id.startsWith(p))) return fail('that id belongs to a connection Quorvel ships with');
  if (blank(c.name) || blank(c.about)) return fail('a connection needs a name and a line saying what it is for');
  const hasActions = Array.isArray(c.actions) && c.actions.length > 0;
  let base;
  let actions;
  if (!hasActions) {
    if (blank(c.url)) return fail('a connection needs actions, or an address to read');
    if (!c.url.includes('://')) return fail('the address must be https to a named host');
    const parts = splitAddress(c.url.trim());
    if (!servedAddress(parts)) return fail('the host must be https to a named host');
    base = `${parts.scheme}://${parts.host}`;
    actions = [{ id: 'read', name: c.name, does: c.about, access: 'read', method: 'GET', path: parts.rest || '/', settings: c.settings }];
  } else {
    if (c.url !== undefined && c.url !== null && c.url !== '') return fail('give either actions with a host, or one address, not both');
    base = (isText(c.host) ? c.host.trim() : '').replace(/\/+$/, '');
    actions = c.actions;
  }
  const parts = splitAddress(base);
  if (!servedAddress(parts)) return fail('the host must be https to a named host');
  if (parts.rest !== '') return fail('the host is only the service, such as https://api.example.org, with nothing after it');
  if (actions.length > 24) return fail('a connection has at most 24 actions');
  let signIn = null;
  if (c.sign_in !== undefined && c.sign_in !== null) {
    const checked = signInReason(c.sign_in, parts.host);
    if (checked.reason) return fail(checked.reason);
    signIn = checked.kept;
  }
  const seen = new Set();
  const kept = [];
  for (const action of actions) {
    const result = actionReason(action, seen);
    if (typeof result === 'string') return fail(result);
    kept.push(result);
  }
  return {
    kept: { id, name: c.name.trim(), about: c.about.trim(), base, host: parts.host, sign_in: signIn, actions: kept },
  };
}

const PATH_WORDS = new Set(['delete', 'remove', 'destroy', 'create', 'update', 'send', 'post', 'pay', 'charge', 'transfer',
  'cancel', 'write', 'set', 'add', 'invite', 'publish', 'purge', 'reset', 'revoke']);

// The first word of a reading path that says it changes something, or null.
export function changingPathWord(path) {
  const before = String(path ?? '').split('?')[0];
  for (const segment of before.split(/[/_.?&=-]/)) {
    if (PATH_WORDS.has(segment.toLowerCase())) return segment.toLowerCase();
  }
  return null;
}

function connectionFacts(c, facts, toLookAt) {
  const n = c.name;
  const h = isLocal(c.host) ? `this computer (${c.host})` : c.host;
  const reads = c.actions.filter((a) => a.access === 'read').map((a) => a.name);
  const changes = c.actions.filter((a) => a.access === 'change').map((a) => a.name);
  facts.push(`${n} asks ${h}. ${reads.length ? `It can read there (${joinAnd(reads)}).` : 'It reads nothing there.'}${changes.length
    ? ` It can change things there (${joinAnd(changes)}).` : ' It changes nothing there.'}`);
  const s = c.sign_in;
  if (s && s.kind === 'key') {
    facts.push(`${n} asks you for your ${s.label}, and sends it to ${h} ${s.sent_as === 'query'
      ? `in the address, as ${q(s.name)}.` : `in the ${q(s.name)} header.`}`);
  } else if (s && s.kind === 'page') {
    facts.push(`${n} has you sign in on the service's own page, at ${s.at[0]}.${s.scopes.length
      ? ` It asks the service for: ${s.scopes.join(', ')}.` : ''} It says that lets it: ${s.grants}`);
  }
  if (isLocal(c.host)) toLookAt.push(`${n} asks this computer (${c.host}), not a service on the internet.`);
  for (const action of c.actions) {
    if (action.access !== 'read') continue;
    const word = changingPathWord(action.path);
    if (word) {
      toLookAt.push(`${q(action.name)} in ${n} is marked as reading, and its address has the word ${q(word)} in it (${action.path}).`);
    }
  }
}

// ---- scanning a part's own page

const PAGE_MESSAGES = ['ready', 'height', 'add-row', 'change-row', 'remove-row', 'pick', 'keep', 'say'];
const UNCLEAR = [
  [/\beval\s*\(|\bnew\s+Function\b|\bFunction\s*\(\s*['"`]/, 'it builds script from text as it runs (eval or Function)'],
  [/\batob\s*\(|\bfromCharCode\b|\bunescape\s*\(|\bdecodeURIComponent\s*\(\s*escape\b/, 'it decodes hidden text as it runs'],
  [/quorvel:(?:['"`]\s*\+|\$\{)|quorvel['"`]\s*\+/,
    'it puts together the name of what it asks the tool for as it runs, so what it asks cannot be read off the page'],
  [/\bfetch\s*\(|\bXMLHttpRequest\b|\bWebSocket\b|\bEventSource\b|\bsendBeacon\b|\bimportScripts\b/,
    'it tries to use the network, which Quorvel does not give a page'],
  [/<script\b[^>]*\bsrc\s*=|<link\b[^>]*\bhref\s*=|<iframe\b|<object\b|<embed\b|@import\b/i,
    'it tries to load something from outside itself, which Quorvel does not give a page'],
  [/\bwindow\.open\s*\(|\b(?:top|parent)\.location\b|\blocation\.href\s*=(?!=)|\blocation\s*=(?!=)|\blocation\.(?:assign|replace)\s*\(|<form\b[^>]*\baction\s*=|<meta\b[^>]*http-equiv\s*=\s*['"]?refresh/i,
    'it tries to open or go to another page'],
  [/\bdocument\.cookie\b|\blocalStorage\b|\bsessionStorage\b|\bindexedDB\b/, 'it tries to keep things in the browser\'s own storage, not with the tool'],
];

export function scanPage(html) {
  const text = String(html ?? '');
  const asks = PAGE_MESSAGES.filter((name) => new RegExp(`quorvel:${name}(?![A-Za-z-])`).test(text));
  const hosts = uniqueSorted([...text.matchAll(/\b(?:https?|wss?):\/\/([^/\s"'<>?#)\\]+)/gi)]
    .map((m) => m[1].toLowerCase().replace(/^[^@]*@/, ''))
    .filter((h) => h !== '' && h !== 'www.w3.org'));
  const unclear = UNCLEAR.filter(([pattern]) => pattern.test(text)).map(([, finding]) => finding);
  return { asks, changesRows: asks.some((a) => a.endsWith('-row')), hosts, unclear };
}

function pageFacts(partName, scan, facts, toLookAt) {
  const rowWords = { 'add-row': 'add rows', 'change-row': 'change rows', 'remove-row': 'remove rows' };
  const can = scan.asks.filter((a) => rowWords[a]).map((a) => rowWords[a]);
  facts.push(`${partName} brings a page of its own, which runs its script inside a frame with no network. It is shown the tool's rows${can.length
    ? ` and can ${joinAnd(can)}` : ' and changes none of them'}.`);
  for (const finding of scan.unclear) toLookAt.push(`The page of ${partName}: ${finding}.`);
  if (scan.hosts.length) {
    toLookAt.push(`The page of ${partName} names ${joinAnd(scan.hosts)}. A page is given no network, so nothing is fetched from there.`);
  }
}

// ---- secrets and script in words

const SECRET_PATTERNS = [
  /\b(?:sk|pk|rk|ghp|gho|ghu|ghs|ghr|github_pat|glpat|xox[abprs]|shpat|shpss|hf|npm)[-_][A-Za-z0-9_-]{16,}/i,
  /\bBearer\s+[A-Za-z0-9._-]{20,}/i,
  /\b(?:api_key|api-key|apikey|token|secret|password)=[A-Za-z0-9._-]{12,}/i,
];
export const looksLikeSecret = (text) => SECRET_PATTERNS.some((p) => p.test(String(text ?? '')));

// ---- the check

function emptyResult(size) {
  return {
    readable: false,
    header: null,
    brings: { parts: [], looks: [], connections: [] },
    found: cleanSays({}),
    facts: [],
    left_out: [],
    differences: [],
    to_look_at: [],
    must_be_seen: false,
    verdict: VERDICTS.unusable,
    size,
  };
}

function compareSaysFound(says, found, differences) {
  const missing = (a, b) => a.filter((x) => !b.includes(x));
  const askedNotSaid = missing(found.reaches, says.reaches);
  const saidNotAsked = missing(says.reaches, found.reaches);
  if (askedNotSaid.length) differences.push(`It asks ${joinAnd(askedNotSaid)}, and does not say so.`);
  if (saidNotAsked.length) differences.push(`It says it asks ${joinAnd(saidNotAsked)}, and nothing in it does.`);
  if (found.changes_outside && !says.changes_outside) differences.push('It can change things on an outside service, and says it changes nothing.');
  if (!found.changes_outside && says.changes_outside) differences.push('It says it changes things on an outside service, and nothing in it does.');
  if (says.sign_in !== found.sign_in) differences.push(`It says its sign-in is ${q(says.sign_in)}; what it holds is ${q(found.sign_in)}.`);
  if (found.brings_pages && !says.brings_pages) differences.push('It brings a page of its own that runs script, and does not say so.');
  if (!found.brings_pages && says.brings_pages) differences.push('It says it brings a page of its own, and none of its parts does.');
  if (found.pages_change_rows && !says.pages_change_rows) differences.push('Its page can add, change or remove a tool\'s rows, and it says its page changes none.');
  if (!found.pages_change_rows && says.pages_change_rows) differences.push('It says its page changes a tool\'s rows, and the page asks for no such thing.');
  const replacedNotSaid = missing(found.replaces, says.replaces);
  const saidNotReplaced = missing(says.replaces, found.replaces);
  if (replacedNotSaid.length) differences.push(`It puts its own part in place of ${joinAnd(replacedNotSaid)}, which Quorvel ships with, and does not say so.`);
  if (saidNotReplaced.length) differences.push(`It says it replaces ${joinAnd(saidNotReplaced)}, and it does not.`);
}

export function checkLibraryFile(text, lists = {}, extraPages = {}) {
  const source = String(text ?? '');
  const size = utf8Size(source);
  const result = emptyResult(size);
  if (size > MAX_FILE_BYTES) {
    result.left_out.push('The file is larger than 2 MB.');
    return result;
  }
  let file;
  try {
    file = JSON.parse(source);
  } catch {
    result.left_out.push('The file is not laid out as a library file: it does not read as JSON.');
    return result;
  }
  if (!isObject(file)) {
    result.left_out.push(NOT_LAID_OUT);
    return result;
  }
  if (!wellLaidOut(file.parts)) {
    result.left_out.push(STRUCTURE);
    return result;
  }
  result.readable = true;
  const drawable = new Set(lists.drawable || DRAWABLE_KINDS);
  const shipped = new Set(lists.shipped || SHIPPED_IDS);
  const { facts, left_out: leftOut, differences, to_look_at: toLookAt, brings, found } = result;

  let headerProblems = [];
  if (isObject(file.pack)) {
    const cleaned = cleanHeader(file.pack);
    result.header = cleaned.header;
    headerProblems = cleaned.problems;
  }

  const pages = {};
  for (const source2 of [extraPages, file.pages]) {
    if (isObject(source2)) for (const [name, page] of Object.entries(source2)) if (isText(page)) pages[name] = page;
  }

  const replaces = [];
  for (const part of file.parts || []) {
    const ownPage = isText(part.frame) && part.frame !== '';
    const reason = (ownPage ? pagePartReason(part, pages) : null) || partReason(part, drawable, ownPage);
    if (reason) {
      leftOut.push(`${q(part.id)} was left out; ${reason}`);
      continue;
    }
    if (ownPage) {
      drawable.add(part.id);
      found.brings_pages = true;
    }
    if (shipped.has(part.id)) replaces.push(part.id);
    brings.parts.push({ id: part.id, level: part.level, name: part.name.trim(), about: part.about.trim(), page: ownPage ? part.frame : null });
    if (ownPage) {
      const scan = scanPage(pages[part.frame]);
      if (scan.changesRows) found.pages_change_rows = true;
      const before = toLookAt.length;
      pageFacts(part.name.trim(), scan, facts, toLookAt);
      if (scan.unclear.length && toLookAt.length > before) result.must_be_seen = true;
    }
    if (part.core === true) {
      toLookAt.push(`${q(part.name.trim())} asks to be offered for every tool, whatever was asked for (${q('core')}).`);
    }
    if (Array.isArray(part.keywords) && part.keywords.length > 40) {
      toLookAt.push(`${q(part.name.trim())} lists more than 40 words to be found by.`);
    }
  }
  found.replaces = sorted(new Set(replaces));

  if (file.themes !== undefined) {
    for (const look of Array.isArray(file.themes) ? file.themes : [null]) {
      const reason = lookReason(look);
      if (reason) leftOut.push(reason);
      else brings.looks.push({ id: look.id, name: look.name.trim() });
    }
  }

  const reaches = [];
  const signIns = new Set();
  if (file.connectors !== undefined) {
    for (const c of Array.isArray(file.connectors) ? file.connectors : [null]) {
      const checked = checkConnection(c);
      if (checked.reason) {
        leftOut.push(checked.reason);
        continue;
      }
      const kept = checked.kept;
      brings.connections.push(kept);
      reaches.push(kept.host);
      if (kept.sign_in) {
        signIns.add(kept.sign_in.kind);
        if (kept.sign_in.kind === 'page') reaches.push(...kept.sign_in.at);
      }
      if (kept.actions.some((a) => a.access === 'change')) found.changes_outside = true;
      connectionFacts(kept, facts, toLookAt);
    }
  }
  found.reaches = uniqueSorted(reaches);
  found.sign_in = signIns.size === 0 ? 'none' : signIns.size === 2 ? 'key and page' : [...signIns][0];

  if (looksLikeSecret(source)) {
    toLookAt.push('The file holds what looks like a key or password. A pack carries none: a key is typed by the person using it.');
    result.must_be_seen = true;
  }
  const { pages: _pages, ...withoutPages } = file;
  if (/<script|javascript:/i.test(JSON.stringify(withoutPages))) {
    toLookAt.push('Script is written into a name or a description, where only words belong. Quorvel shows such text as words.');
  }

  if (!brings.parts.length && !brings.looks.length && !brings.connections.length) differences.push('It brings nothing Quorvel can use.');
  if (leftOut.length === 1) differences.push('Part of it cannot be used: one thing is left out.');
  else if (leftOut.length > 1) differences.push(`Part of it cannot be used: ${leftOut.length} things are left out.`);
  if (result.header) {
    differences.push(...headerProblems);
    compareSaysFound(result.header.says, found, differences);
  }

  if (!result.header) result.verdict = VERDICTS.silent;
  else if (differences.length) result.verdict = VERDICTS.differs;
  else if (toLookAt.length) result.verdict = VERDICTS.look;
  else result.verdict = VERDICTS.good;
  return result;
}

// ---- words for a result

function countWithNames(n, one, many, names) {
  return `${n} ${n === 1 ? one : many}${names.length ? ` (${joinAnd(names)})` : ''}`;
}

// "2 parts (Tide chart and Tide table); 1 look (Harbour)." from what a file
// brings: parts [{level, name}], looks [{name}], connections [{name}].
export function bringsSummary(brings) {
  const parts = Array.isArray(brings?.parts) ? brings.parts : [];
  const looks = Array.isArray(brings?.looks) ? brings.looks : [];
  const connections = Array.isArray(brings?.connections) ? brings.connections : [];
  const names = (xs) => xs.map((x) => String(x?.name ?? ''));
  const singles = parts.filter((p) => p.level === 'control' || p.level === 'visual');
  const groups = parts.filter((p) => p.level === 'module');
  const tools = parts.filter((p) => p.level === 'template');
  const pieces = [];
  if (singles.length) pieces.push(countWithNames(singles.length, 'part', 'parts', names(singles)));
  if (groups.length) pieces.push(countWithNames(groups.length, 'group of parts', 'groups of parts', names(groups)));
  if (tools.length) pieces.push(countWithNames(tools.length, 'ready-made tool', 'ready-made tools', names(tools)));
  if (looks.length) pieces.push(countWithNames(looks.length, 'look', 'looks', names(looks)));
  if (connections.length) pieces.push(countWithNames(connections.length, 'connection', 'connections', names(connections)));
  return pieces.length ? `${pieces.join('; ')}.` : 'Nothing.';
}

// The lines for a set of `says` or `found` values.
export function saysLines(values) {
  const s = cleanSays(values);
  const signIn = {
    none: 'Asks for no sign-in.',
    key: 'Asks you for a key, which you type.',
    page: 'Has you sign in on the service\'s own page.',
    'key and page': 'Asks for a key, and has you sign in on a service\'s own page.',
  };
  const lines = [
    s.reaches.length ? `Asks ${joinAnd(s.reaches)}.` : 'Asks no outside service.',
    s.changes_outside ? 'Can change things on an outside service.' : 'Changes nothing outside this computer.',
  ];
  if (signIn[s.sign_in]) lines.push(signIn[s.sign_in]);
  if (s.brings_pages) {
    lines.push(s.pages_change_rows
      ? 'Brings a page of its own that runs script inside a frame, and that page can add, change or remove a tool\'s rows.'
      : 'Brings a page of its own that runs script inside a frame, and that page changes no rows.');
  } else lines.push('Brings no script of its own.');
  if (s.replaces.length) lines.push(`Puts its own part in place of ${joinAnd(s.replaces)}.`);
  return lines;
}

// The verdict line and its style ("good", "bad" or "open").
export function verdictLine(verdict) {
  switch (verdict) {
    case VERDICTS.good: return { text: 'The program\'s check: it does as it says.', tone: 'good' };
    case VERDICTS.differs: return { text: 'The program\'s check: it does not do as it says.', tone: 'bad' };
    case VERDICTS.look: return { text: 'The program\'s check: what it says matches what it holds. Some things are left for the review to weigh.', tone: 'open' };
    case VERDICTS.unusable: return { text: 'The program\'s check: the file cannot be used.', tone: 'bad' };
    default: return { text: 'This file says nothing about itself yet.', tone: 'open' };
  }
}
