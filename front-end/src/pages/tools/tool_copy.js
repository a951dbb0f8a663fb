// A saved copy of a tool: one JSON file holding its blueprint and its data,
// which Quorvel can make a new tool from.

import { localDate } from '../../core/dates.js';
import { fileStem, formatMoney } from '../../core/values.js';
import { isViewKey } from './merge.js';
import { withoutReserved } from './saving.js';

export const COPY_KIND = 'quorvel-tool-copy';
export const COPY_VERSION = 1;

export const NOT_A_COPY = 'That file is not a saved copy of a Quorvel tool.';
export const NEWER_COPY = 'That copy was saved by a newer Quorvel than this one. Update Quorvel, then open it.';
export const DAMAGED_COPY = "That copy is damaged: the tool's layout or what was in it is missing.";

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function copyRecord(title, blueprint, data, now = new Date()) {
  const { shared_on_network: _shared, share_code: _code, ...kept } = isObject(blueprint) ? blueprint : {};
  const rows = {};
  // Neither a window's view state nor the revision of this computer's copy.
  for (const [key, value] of Object.entries(isObject(data) ? withoutReserved(data) : {})) if (!isViewKey(key)) rows[key] = value;
  return {
    kind: COPY_KIND,
    version: COPY_VERSION,
    title: String(title ?? ''),
    saved_at: now.toISOString(),
    blueprint: kept,
    data: rows,
  };
}

// "<title made safe>-<local date>.quorvel.json"
export function copyFileName(title, now = new Date()) {
  const name = fileStem(title) || 'tool';
  return `${name}-${localDate(now)}.quorvel.json`;
}

// The number of rows the copy holds, as the tool's tile counts them (`tile`,
// an answer of load_tool_tiles): the rows its tables show, not a list of
// names kept beside them or the copies of its rows a mini app keeps. Without
// the tile's figures, the rows (objects) of every list of the copy's data.
export function copyRowCount(data, tile = null) {
  if (isObject(tile) && tile.data_problem == null && Number.isInteger(tile.row_count)) return tile.row_count;
  let n = 0;
  for (const [key, value] of Object.entries(isObject(data) ? data : {})) {
    if (!key.startsWith('__') && Array.isArray(value)) n += value.filter(isObject).length;
  }
  return n;
}

export function savedCopyText(title, rows) {
  return `A copy of “${title}” was saved to your downloads, with its ${rows} ${rows === 1 ? 'row' : 'rows'} and everything kept with them. Keep the file wherever you keep copies.`;
}

// Reads a saved copy's text: {title, blueprint, data}, or {error}.
// The name a saved copy opens under: its own, unless a tool of that name is
// there already, when it is "<name> (copy)" (then "(copy 2)" and so on), so
// that the two can be told apart.
export function copyTitle(title, takenTitles = []) {
  const taken = new Set((Array.isArray(takenTitles) ? takenTitles : []).map((t) => String(t ?? '').trim().toLowerCase()));
  const name = String(title ?? '').trim();
  if (!taken.has(name.toLowerCase())) return name;
  for (let n = 1; ; n += 1) {
    const next = `${name} (copy${n === 1 ? '' : ` ${n}`})`;
    if (!taken.has(next.toLowerCase())) return next;
  }
}

export function readCopy(text) {
  let copy;
  try {
    copy = JSON.parse(String(text));
  } catch {
    return { error: NOT_A_COPY };
  }
  if (!isObject(copy) || copy.kind !== COPY_KIND) return { error: NOT_A_COPY };
  if (copy.version !== COPY_VERSION) return { error: NEWER_COPY };
  if (!isObject(copy.blueprint) || !Array.isArray(copy.blueprint.widgets) || !isObject(copy.data)) {
    return { error: DAMAGED_COPY };
  }
  const title = [copy.title, copy.blueprint.title].find((t) => typeof t === 'string' && t.trim() !== '') || 'A tool';
  return { title: [...title].slice(0, 120).join(''), blueprint: copy.blueprint, data: copy.data };
}

// "Copy summary": the rows of `expenses` (else `activities`) as lines of
// text under the tool's title and today's local date.
export function summaryText(title, data, today = new Date()) {
  const rows = Array.isArray(data?.expenses) ? data.expenses : (Array.isArray(data?.activities) ? data.activities : []);
  const lines = [`# ${title}`, `Generated ${localDate(today)} · ${rows.length} records`, ''];
  rows.forEach((row, i) => {
    const name = row?.vendor || row?.title || 'Item';
    const group = row?.category || row?.location || 'General';
    const amount = Number(row?.amount ?? row?.cost ?? 0) || 0;
    lines.push(`${i + 1}. **${name}** (${group}) — ${formatMoney(amount)}`);
  });
  return lines.join('\n');
}
