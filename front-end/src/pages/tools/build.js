// Building or changing a tool by request: the scopes, the progress line from
// BuildProgress events, the banner after a build, and reading files for the
// tool (attached to a build, or dropped on a part).

import { sameJson } from './merge.js';

export const NOTHING_TO_BUILD = 'Describe the tool in the box below, attach a file, or add a note to a part first.';
export const FIRST_PROGRESS = 'Working out what the tool needs. A detailed tool can take a few minutes; this line shows each step.';
export const BUILD_STOPPED = 'Build stopped. Nothing was changed.';
export const BUILD_FAILED = "Quorvel couldn't finish building. Your notes are kept. Press Build tool to try again.";

export const globalScope = () => ({ kind: 'global' });
export const partScope = (id) => ({ kind: 'control', widget_id: id });
export const regionScope = (id) => ({ kind: 'region', region_id: id });

// The progress line of a BuildProgress event of this tool, or null for any
// other event.
export function progressLine(event, appId) {
  if (!event || event.event_type !== 'BuildProgress') return null;
  const p = event.payload && typeof event.payload === 'object' ? event.payload : {};
  if (p.app_id !== appId) return null;
  const done = Number.isFinite(Number(p.done)) ? Number(p.done) : 0;
  const total = Number.isFinite(Number(p.total)) ? Number(p.total) : 0;
  const label = typeof p.label === 'string' ? p.label : '';
  return total > 0 && done > 0 && done <= total ? `Step ${done} of ${total}. ${label}` : label;
}

// Whether there is anything to build from.
export function hasBuildInput(request, attached, parts) {
  return String(request ?? '').trim() !== '' || (attached?.length ?? 0) > 0
    || (Array.isArray(parts) && parts.some((p) => String(p.note ?? '').trim() !== ''));
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// After a build: parts without props get their kind's defaults; parts in
// scope with a note get `built_note`. `kindOf(type)` gives the kind record.
// Answers {blueprint, changed}.
export function afterBuild(blueprint, scope, kindOf) {
  let changed = false;
  const widgets = (Array.isArray(blueprint?.widgets) ? blueprint.widgets : []).map((part) => {
    let next = part;
    const props = isObject(part.props) ? part.props : null;
    const defaults = kindOf(part.widget_type)?.defaultProps;
    if ((!props || !Object.keys(props).length) && isObject(defaults) && Object.keys(defaults).length) {
      next = { ...next, props: structuredClone(defaults) };
      changed = true;
    }
    const inScope = scope.kind === 'global' || (scope.kind === 'control' && scope.widget_id === part.id);
    const note = String(part.note ?? '').trim();
    if (inScope && note && part.widget_type !== 'sketch.box') {
      const nextProps = isObject(next.props) ? next.props : {};
      if (nextProps.built_note !== note) {
        next = { ...next, props: { ...nextProps, built_note: note } };
        changed = true;
      }
    }
    return next;
  });
  return { blueprint: { ...blueprint, widgets }, changed };
}

// Whether a build's notes say it left the tool as it was: its first note is
// then "Nothing was changed: " and why, as a stopped build says it too.
export function changedNothing(fileNotes) {
  const first = Array.isArray(fileNotes) ? fileNotes.find((n) => typeof n === 'string' && n) : undefined;
  return typeof first === 'string' && first.startsWith('Nothing was changed');
}

// The banner after a whole-tool build: how many parts, or, when the build
// changed nothing, its notes alone.
export function builtBanner(blueprint, fileNotes) {
  const notes = (Array.isArray(fileNotes) ? fileNotes : []).filter((n) => typeof n === 'string' && n);
  if (changedNothing(notes)) return notes.join(' ');
  const parts = Array.isArray(blueprint?.widgets) ? blueprint.widgets : [];
  let text = `Your tool is built: ${parts.length} ${parts.length === 1 ? 'part' : 'parts'}. Press Use tool to start filling it in, or select a part to change it.`;
  if (parts.some((p) => p.title_locked)) text += ' Names you kept were left as they are.';
  if (notes.length) text += ` ${notes.join(' ')}`;
  return text;
}

// ---- what a change of one part or group did

const withoutBuiltNote = (props) => {
  const out = isObject(props) ? { ...props } : {};
  delete out.built_note;
  return out;
};
const quoted = (text) => `“${String(text ?? '')}”`;

// What changed in one part, as the words of a list ("its name", ...).
export function partChanges(before, after) {
  if (!before || !after) return [];
  const changes = [];
  if (before.title !== after.title) changes.push('its name');
  if (before.widget_type !== after.widget_type) changes.push('its kind');
  if (before.binding_key !== after.binding_key) changes.push('what it shows');
  if ((before.formula ?? null) !== (after.formula ?? null)) changes.push('what it works out');
  if (!sameJson(withoutBuiltNote(before.props), withoutBuiltNote(after.props))) changes.push('its settings');
  if (!sameJson(before.grid, after.grid)) changes.push('its place');
  return changes;
}

function listed(words) {
  if (words.length <= 1) return words.join('');
  return `${words.slice(0, -1).join(', ')} and ${words.at(-1)}`;
}

// Whether any list of rows differs between two data values (other keys,
// such as when the data was last read in, do not count).
export function rowsChanged(before, after) {
  const lists = (d) => (isObject(d) ? Object.keys(d).filter((k) => Array.isArray(d[k])) : []);
  const keys = new Set([...lists(before), ...lists(after)]);
  return [...keys].some((k) => !sameJson(before?.[k], after?.[k]));
}

// The banner after a part or a group was changed by request: what changed,
// or that nothing did (a locked part is left as it is, and says so).
// `before` and `after` are the blueprints; `rowsChanged` whether the tool's
// rows changed with it.
export function changeBanner(before, after, scope, { rowsChanged = false } = {}) {
  const partsBefore = new Map((Array.isArray(before?.widgets) ? before.widgets : []).map((p) => [p.id, p]));
  const partsAfter = new Map((Array.isArray(after?.widgets) ? after.widgets : []).map((p) => [p.id, p]));
  const rows = rowsChanged ? ' Its rows changed too.' : '';
  if (scope.kind === 'control') {
    const was = partsBefore.get(scope.widget_id);
    const now = partsAfter.get(scope.widget_id);
    const name = quoted(now?.title ?? was?.title ?? 'The part');
    if (was && !now) return `${name} was taken off the page.${rows}`;
    const changes = partChanges(was, now);
    if (changes.length) return `Updated ${name}: ${listed(changes)} changed.${rows}`;
    if (was && isObject(was.props) && was.props.locked === true) {
      return `${name} is locked, so nothing in it was changed.${rows} Unlock it to have it changed.`;
    }
    return `Nothing in ${name} changed.${rows} Say what it should show or work out in other words, and press Update this part again.`;
  }
  const regions = (bp) => (Array.isArray(bp?.regions) ? bp.regions : []);
  const region = regions(after).find((r) => r.id === scope.region_id) || regions(before).find((r) => r.id === scope.region_id);
  const name = quoted(region?.title ?? 'The group');
  const ids = new Set([...(region?.widget_ids ?? [])]);
  const changed = [...ids].filter((id) => partChanges(partsBefore.get(id), partsAfter.get(id)).length > 0).length;
  if (changed) return `Updated the group ${name}: ${changed} ${changed === 1 ? 'part' : 'parts'} changed.${rows}`;
  return `Nothing in the group ${name} changed.${rows}`;
}

// ---- files

const TEXT_ENDINGS = /\.(csv|tsv|txt|md|json|ics|vcf|xml|html|yaml|yml|toml|ini|log|sql|tex|bib)$/i;

export function readsAsText(name, type) {
  return String(type ?? '').startsWith('text/') || TEXT_ENDINGS.test(String(name ?? ''));
}

export function fallbackKindLabel(name) {
  const text = String(name ?? '');
  if (/\.(csv|tsv)$/i.test(text)) return 'Table';
  const dot = text.lastIndexOf('.');
  return dot >= 0 && dot < text.length - 1 ? text.slice(dot + 1).toUpperCase() : 'Document';
}

// The content and kind label of a file read for the tool: the document
// reader's text when it read it, otherwise what the page read.
export function fromReading(name, content, reading) {
  if (reading && reading.status === 'ok' && typeof reading.text === 'string' && reading.text.trim() !== '') {
    const inner = Array.isArray(reading.parts) ? reading.parts.length : 0;
    const label = [reading.label, reading.kind].find((v) => typeof v === 'string' && v) || 'Document';
    return { content: reading.text, kind_label: inner > 0 ? `${label} · ${inner} files inside` : label };
  }
  return { content, kind_label: fallbackKindLabel(name) };
}

// Whether the document reader kept only the start of the file: its text,
// a sheet's rows, an archive's files ("Only the first 250000 of 300000
// characters are kept.", "Sheet1: only the first 250 of 300 rows are
// kept."). The program tells a dropped file by the same notices.
export function readingWasCut(reading) {
  const notices = Array.isArray(reading?.notices) ? reading.notices : [];
  return notices.some((n) => typeof n === 'string' && n.endsWith(' are kept.')
    && (n.startsWith('Only the first ') || n.includes(': only the first ')));
}

// The notices that say a file inside the document is not in its text
// ("scan.png was left out: a picture inside an archive is not read.").
export function leftOutNotices(reading) {
  const notices = Array.isArray(reading?.notices) ? reading.notices : [];
  return notices.filter((n) => typeof n === 'string' && n.includes(' was left out: '));
}

// Why a file read for a build is not attached, as a dropped file is
// refused: the reader read only a part of it, and that part would be built
// from as if it were all of it, or it found no text and says why. Empty
// when it was read whole.
export function attachRefusal(name, reading) {
  if (!reading || reading.status !== 'ok') return '';
  const notices = (Array.isArray(reading.notices) ? reading.notices : []).filter((n) => typeof n === 'string' && n);
  if (readingWasCut(reading)) {
    return `${name} was not attached: it is longer than Quorvel reads from one file, so only a part of it could be read. `
      + `${notices.join(' ')} Split it into smaller files and attach each one.`;
  }
  const left = leftOutNotices(reading);
  if (left.length) {
    return `${name} was not attached: not all of it could be read. ${left.join(' ')} `
      + 'Attach those files on their own, and the rest without them.';
  }
  // Read with no text, and the reader says why (its pages are pictures):
  // its bytes are nothing to build from.
  const blank = typeof reading.text !== 'string' || reading.text.trim() === '';
  if (blank && notices.length) return `${name} was not attached: it could not be read. ${notices.join(' ')}`;
  return '';
}

// Reads a browser File as text or as a data URL.
export function readFileContent(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error || new Error('That file could not be read.'));
    if (readsAsText(file.name, file.type)) reader.readAsText(file);
    else reader.readAsDataURL(file);
  });
}

// {filename, content} of a file dropped on a tool: its bytes as a data URL,
// so that the program's reader reads the file as it is (a byte order mark,
// UTF-16, a file too long to read whole, bytes that are no text), never a
// text the page made of it or a part of it.
export async function readFileForDrop(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  const type = String(file.type || '') || 'application/octet-stream';
  return { filename: file.name, content: `data:${type};base64,${btoa(binary)}` };
}

// {filename, content, kind_label} of a file, through the document reader.
export async function readFileForTool(client, file) {
  const content = await readFileContent(file);
  let reading = null;
  try {
    reading = await client.extractFileViaNolk(file.name, content);
  } catch {
    reading = null;
  }
  const refused = attachRefusal(file.name, reading);
  if (refused) throw new Error(refused);
  return { filename: file.name, ...fromReading(file.name, content, reading) };
}

// What a drop's answer carries beside the tool's data: how many rows the
// file added, their ids, whether it had been added before, and a sentence.
export const ADDED = '__added';

// A drop's answer taken apart: the data as stored, what the drop did (null
// when the answer says nothing of it), and the sentence that says where a
// file the tool could not read was kept (empty when none was).
export function dropAnswer(answer) {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return { data: answer, added: null, kept: '' };
  const { [ADDED]: added, __kept_aside: keptAside, ...data } = answer;
  const kept = keptAside && typeof keptAside === 'object' ? String(keptAside.note ?? '') : '';
  if (!(ADDED in answer)) return { data, added: null, kept };
  return { data, added: added && typeof added === 'object' ? added : null, kept };
}

// The data without the rows of the given ids, in every list: what it was
// before a drop added them.
export function withoutRows(data, ids) {
  const gone = new Set(ids);
  const out = {};
  for (const [key, value] of Object.entries(data)) {
    out[key] = Array.isArray(value)
      ? value.filter((row) => !(row && typeof row === 'object' && gone.has(row.id)))
      : value;
  }
  return out;
}

// What the page says of a drop: the store's sentence, and how to take the
// rows back when it added some.
export function dropText(added, fileName) {
  const note = String(added?.note ?? '') || `${fileName} was read.`;
  if (!dropTakesBack(added)) return note;
  const rows = Number(added?.rows ?? 0);
  return `${note} Press Ctrl+Z to take ${rows === 1 ? 'it' : 'them'} back.`;
}

// Whether a drop added rows that Undo takes back.
export function dropTakesBack(added) {
  return !(added?.already || Number(added?.rows ?? 0) <= 0);
}

