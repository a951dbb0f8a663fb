// Extension parts: a library page shown in a sandboxed frame, talking to the
// tool only by window messages. This module holds the message protocol: what
// the tool sends, which messages it accepts, and what each one changes.
//
// The frame is sandboxed with scripts only (no same-origin, forms or pop-ups)
// and no referrer; a message counts only when it comes from the window of the
// frame the page made, and rows a frame sends are cleaned before they reach
// the tool's data.

import { listKeyOf, tableFor, props as propsOf } from './readers.js';

export const FRAME_SANDBOX = 'allow-scripts';
export const FRAME_REFERRER = 'no-referrer';
export const FRAME_CONTRACT = 2;
export const MAX_FRAME_ROWS = 500;
export const MAX_KEPT_CHARS = 20000;
export const NOT_IN_APP = 'This control is drawn by an added part, which shows in the Quorvel app.';

// The kind record of an extension kind that is not built in.
export function extensionKind(name) {
  const type = String(name);
  return {
    type,
    label: type.slice(4).replace(/[._]/g, ' '),
    category: 'Metrics & Charts',
    keywords: [],
    defaultColSpan: 6,
    defaultRowSpan: 2,
    defaultBindingKey: 'expenses',
    defaultProps: {},
    dataSockets: ['rows'],
  };
}

// The frame's page, only from the bridge on this computer.
export function frameAddress(serverUrl, kind) {
  const base = String(serverUrl ?? '');
  if (!/^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(base)) return null;
  return `${base}/ext/${encodeURIComponent(kind)}`;
}

export function frameHeight(props) {
  const h = props?.frame_height;
  return typeof h === 'number' && Number.isFinite(h) ? h : 180;
}

function isPlainObject(v) {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

export function frameSettings(props) {
  return isPlainObject(props?.settings) ? props.settings : {};
}

// Whether a window message is one for this frame: from the frame's own
// window, with an object whose type begins "quorvel:".
export function acceptFrameMessage(event, frameWindow) {
  if (!event || !frameWindow || event.source !== frameWindow) return false;
  const d = event.data;
  return isPlainObject(d) && typeof d.type === 'string' && d.type.startsWith('quorvel:');
}

const KEY = /^[a-z0-9_]{1,40}$/;

// A row (or changes) sent by a frame, cleaned: a plain object only, its first
// 20 entries, keys of lower-case letters, digits and "_" (not `id`), texts cut
// to 2,000 characters, finite numbers and booleans; null when nothing is left.
export function cleanFrameRow(value) {
  if (!isPlainObject(value)) return null;
  const out = {};
  let kept = 0;
  for (const [k, v] of Object.entries(value).slice(0, 20)) {
    if (k === 'id' || k === '__proto__' || !KEY.test(k)) continue;
    if (typeof v === 'string') out[k] = Array.from(v).slice(0, 2000).join('');
    else if (typeof v === 'number' && Number.isFinite(v)) out[k] = v;
    else if (typeof v === 'boolean') out[k] = v;
    else continue;
    kept += 1;
  }
  return kept ? out : null;
}

// A frame's or the map's new row id: "row-" + the time in base 36 + a random
// whole number up to 999, never one the list already has.
export function frameRowId(rows, now = Date.now(), random = Math.random) {
  const taken = new Set((rows ?? []).map((r) => String(r?.id)));
  for (;;) {
    const id = `row-${now.toString(36)}${Math.floor(random() * 1000)}`;
    if (!taken.has(id)) return id;
    now += 1;
  }
}

function holdsOf(table, name) {
  const p = propsOf(table);
  const has = (prop) => Array.isArray(p[prop]) && p[prop].includes(name);
  const worked = Array.isArray(p.worked_out) && p.worked_out.some((w) => w && typeof w.key === 'string' && w.key === name);
  if (worked) return 'worked out';
  if (has('money_columns')) return 'money';
  if (has('number_columns')) return 'number';
  if (has('date_columns')) return 'date';
  if (has('tick_columns')) return 'tick';
  if (has('photo_columns')) return 'photo';
  return 'text';
}

// The columns described to a frame: the list's table's `columns`, else the
// first row's keys.
export function frameColumns(parts, list, rows) {
  const table = tableFor(list, parts);
  const declared = propsOf(table).columns;
  let names = Array.isArray(declared) && declared.length
    ? declared.map((c) => (c && typeof c === 'object' ? c.name : c)).filter((c) => typeof c === 'string')
    : [];
  if (!names.length && rows[0] && typeof rows[0] === 'object') names = Object.keys(rows[0]).filter((k) => k !== 'id' && !k.startsWith('__'));
  return names.map((name) => ({ name, holds: holdsOf(table, name) }));
}

export function frameList(part, data) {
  // Unlike other parts, a frame's list falls back to the binding key itself.
  const list = listKeyOf(part, data) ?? (part?.binding_key || 'expenses');
  return { list, rows: Array.isArray(data?.[list]) ? data[list] : [] };
}

// The "quorvel:data" message for a frame.
export function frameDataMessage(part, data, parts, theme = {}) {
  const { list, rows } = frameList(part, data);
  const picked = data?.[`__picked_${list}`];
  const kept = data?.[`__ext_${part.id}`];
  return {
    type: 'quorvel:data',
    contract: FRAME_CONTRACT,
    title: part.title ?? '',
    rows: rows.slice(0, MAX_FRAME_ROWS),
    columns: frameColumns(parts, list, rows),
    picked: picked === undefined || picked === null ? '' : String(picked),
    settings: frameSettings(propsOf(part)),
    kept: kept === undefined ? null : kept,
    theme: {
      accent: theme.accent ?? '', ink: theme.ink ?? '', muted: theme.muted ?? '', card: theme.card ?? '', font: theme.font ?? '',
    },
  };
}

function idText(id) {
  return typeof id === 'string' || (typeof id === 'number' && Number.isFinite(id)) ? String(id) : null;
}

// What a frame's message does. Answers one of {send: true}, {height},
// {say}, {data, reason}, or null (nothing).
export function frameMessage(message, part, data, { now = Date.now(), random = Math.random } = {}) {
  if (!isPlainObject(message)) return null;
  const { list, rows } = frameList(part, data);
  const copy = () => {
    const next = structuredClone(data ?? {});
    if (!Array.isArray(next[list])) next[list] = [];
    return next;
  };
  const findIndex = (id) => {
    const text = idText(id);
    return text === null ? -1 : rows.findIndex((r) => r && String(r.id) === text);
  };
  switch (message.type) {
    case 'quorvel:ready':
      return { send: true };
    case 'quorvel:height': {
      const h = message.height;
      if (typeof h !== 'number' || !Number.isFinite(h)) return null;
      return { height: Math.min(800, Math.max(60, Math.round(h))) };
    }
    case 'quorvel:say':
      return { say: typeof message.text === 'string' ? Array.from(message.text).slice(0, 300).join('') : '' };
    case 'quorvel:add-row': {
      const clean = cleanFrameRow(message.row);
      if (!clean) return null;
      const next = copy();
      next[list].unshift({ id: frameRowId(rows, now, random), ...clean });
      return { data: next, reason: 'Added row' };
    }
    case 'quorvel:change-row': {
      const at = findIndex(message.id);
      const clean = cleanFrameRow(message.changes);
      if (at < 0 || !clean) return null;
      const next = copy();
      Object.assign(next[list][at], clean);
      return { data: next, reason: 'Changed a row' };
    }
    case 'quorvel:remove-row': {
      const at = findIndex(message.id);
      if (at < 0) return null;
      const next = copy();
      next[list].splice(at, 1);
      return { data: next, reason: 'Removed a row' };
    }
    case 'quorvel:pick': {
      const at = findIndex(message.id);
      if (at < 0) return null;
      const id = rows[at].id;
      if (String(data?.[`__picked_${list}`]) === String(id)) return null;
      const next = copy();
      next[`__picked_${list}`] = id;
      return { data: next, reason: 'Picked a row' };
    }
    case 'quorvel:keep': {
      let text;
      try {
        text = JSON.stringify(message.state);
      } catch {
        return null;
      }
      if (typeof text !== 'string' || text.length > MAX_KEPT_CHARS) return null;
      const key = `__ext_${part.id}`;
      if (data && key in data && JSON.stringify(data[key]) === text) return null;
      const next = structuredClone(data ?? {});
      next[key] = JSON.parse(text);
      return { data: next, reason: 'A control kept its own state' };
    }
    default:
      return null;
  }
}
