// Button rules: the lists of actions that action buttons, row buttons and
// cards run against a tool's data, and the press of an action button.
//
// Everything runs on one working copy of the data; the data given is never
// changed. Outside effects come through `ctx`:
//   ctx.parts            the tool's parts (tables name labels and columns)
//   ctx.viewRows(list, data)  the rows of a list as the part sees them (its
//                        link, `only` and `choose_by`); default every row
//   ctx.onMessage(text)  progress lines while the list runs
//   ctx.random()         a number in [0, 1) (default Math.random)
//   ctx.now()            the current time as a Date (default new Date())
//   ctx.amount           the number typed in the button's Amount field
//   ctx.effects          {open(address) (else the client's openOutside), speak(text) -> bool,
//                        copy(text) -> Promise<bool>}
//   ctx.client           the command client: toolSmallJob(task), toolUseService(connectorId,
//                        settings), listConnectors(), setConnectionAccess(connectionId, level)
//   ctx.confirmed        a Set of changing source calls the person said "Do it" to
//   ctx.mapSettings      the map search service (links.js MAP_SETTINGS)
//   ctx.resetDaily(data) resets daily and yearly columns (the editor's rule)

import { newRowId, idsOf } from '../core/ids.js';
import { localDate } from '../core/dates.js';
import { webLink, mailLink, phoneLink, mapSearchLink, MAP_SETTINGS } from './links.js';
import { drawRows, dealOut, groupUp } from './button-draws.js';
import { askModel, everyRowSendQuestion, useService } from './button-jobs.js';
import { readNumber, readDate, isTicked, dayNumber, rowLabel } from './readers.js';
import { cents, formatNumber, blanks, capitalise, joinAnd, localTime } from '../core/values.js';
import { listRows, pickedKey, sameId } from './rows.js';

export const MESSAGES = Object.freeze({
  pickFirst: 'Pick a row first.',
  noRows: 'There are no rows yet.',
});

export function defaultCtx(ctx = {}) {
  return {
    parts: [],
    random: Math.random,
    now: () => new Date(),
    effects: {},
    client: {},
    confirmed: new Set(),
    mapSettings: MAP_SETTINGS,
    onMessage: () => {},
    ...ctx,
  };
}

// The working state of one run of a list.
export class Run {
  constructor(data, ctx) {
    this.data = structuredClone(data ?? {});
    this.ctx = ctx;
    this.message = '';
    this.question = null;
    this.replaced = null;
    this.offers = null;
    // Set when the person said yes to sending for every row of this press.
    this.sendsConfirmed = false;
  }
  rows(list) {
    if (!Array.isArray(this.data[list])) this.data[list] = [];
    return this.data[list];
  }
  // The list's view, as rows of the working copy.
  view(list) {
    const all = listRows(this.data, list);
    if (!this.ctx.viewRows) return all;
    const ids = new Set(this.ctx.viewRows(list, this.data).map((r) => String(r?.id)));
    return all.filter((r) => ids.has(String(r?.id)));
  }
  picked(list) {
    const id = this.data[pickedKey(list)];
    return listRows(this.data, list).find((r) => sameId(r?.id, id)) ?? null;
  }
  pick(list, row) {
    this.data[pickedKey(list)] = row.id;
  }
  label(row, list) {
    return rowLabel(row, list, this.ctx.parts);
  }
  now() {
    return this.ctx.now();
  }
  newRowId(list) {
    return newRowId(idsOf(listRows(this.data, list)), this.now().getTime());
  }
  say(text) {
    if (text) this.message = text;
  }
}

// "today", "now", "picked:<list>.<column>", or the value itself.
export function resolveValue(value, run) {
  if (value === 'today') return localDate(run.now());
  if (value === 'now') return localTime(run.now());
  if (typeof value === 'string' && value.startsWith('picked:')) {
    const rest = value.slice(7);
    const dot = rest.indexOf('.');
    if (dot < 0) return '';
    const row = run.picked(rest.slice(0, dot));
    const v = row ? row[rest.slice(dot + 1)] : undefined;
    return v === undefined || v === null ? '' : v;
  }
  return value;
}

// Two cells hold the same thing: the same day when both are dates, else the
// same trimmed, lower-cased text.
export function sameValue(a, b, now) {
  const da = readDate(a, now);
  const db = readDate(b, now);
  if (da && db) return dayNumber(da) === dayNumber(db);
  return String(a ?? '').trim().toLowerCase() === String(b ?? '').trim().toLowerCase();
}

function isBlank(v) {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

function names(value) {
  if (Array.isArray(value)) return value.filter((v) => typeof v === 'string' && v !== '');
  return typeof value === 'string' && value !== '' ? [value] : [];
}

// Rows left out by `unless_ticked` (one column name or a list).
export function leftOut(row, unlessTicked) {
  return names(unlessTicked).some((c) => isTicked(row[c]));
}

function randomIndex(run, n) {
  return Math.min(n - 1, Math.floor(run.ctx.random() * n));
}

// Rows due again (`__again_<list>`, written by cards): every wait goes down
// by one, rows no longer in the view drop out, and the first that is due is
// taken off the list and given back.
export function takeDueRow(run, list, viewRows) {
  const key = `__again_${list}`;
  const entries = Array.isArray(run.data[key]) ? run.data[key] : [];
  const inView = new Set(viewRows.map((r) => String(r.id)));
  const waiting = entries
    .filter((e) => e && inView.has(String(e.id)))
    .map((e) => ({ ...e, in: (Number(e.in) || 0) - 1 }));
  const due = waiting.findIndex((e) => e.in <= 0);
  let row = null;
  if (due >= 0) {
    row = viewRows.find((r) => String(r.id) === String(waiting[due].id)) ?? null;
    waiting.splice(due, 1);
  }
  if (entries.length || waiting.length) run.data[key] = waiting;
  return row;
}

function actSet(a, run) {
  const list = a.list;
  const row = run.picked(list);
  if (!row) return run.say(MESSAGES.pickFirst);
  const col = a.column;
  const to = a.to;
  const old = row[col];
  switch (to) {
    case 'tick': row[col] = true; break;
    case 'untick': row[col] = false; break;
    case 'toggle': row[col] = !isTicked(old); break;
    case '+1': row[col] = (readNumber(old) ?? 0) + 1; break;
    case '-1': row[col] = Math.max(0, (readNumber(old) ?? 0) - 1); break;
    case 'empty': row[col] = ''; break;
    case 'zero': row[col] = 0; break;
    case '+amount':
    case '-amount': {
      const amount = readNumber(run.ctx.amount ?? (a.amount !== undefined ? a.amount : null));
      if (amount === null) return run.say('Type the amount in the box first.');
      const n = cents((readNumber(old) ?? 0) + (to === '+amount' ? amount : -amount));
      row[col] = n;
      return run.say(`${run.label(row, list)}: ${blanks(col).toLowerCase()} is now ${formatNumber(n)}.`);
    }
    case 'next_in': {
      const values = otherValues(a, run);
      if (!values.length) return run.say('The other list has nothing in it yet.');
      const at = values.findIndex((v) => sameValue(v, old, run.now()));
      row[col] = values[(at + 1) % values.length];
      break;
    }
    case 'next_unused': {
      const values = otherValues(a, run);
      if (!values.length) return run.say('The other list has nothing in it yet.');
      const used = new Set(listRows(run.data, list).map((r) => String(r[col] ?? '').trim().toLowerCase()));
      const free = values.find((v) => !used.has(String(v).trim().toLowerCase()));
      if (free === undefined) return run.say('Every one in the other list has been used.');
      row[col] = free;
      break;
    }
    default:
      row[col] = resolveValue(to, run);
  }
  return undefined;
}

function otherValues(a, run) {
  const through = a.through && typeof a.through === 'object' ? a.through : {};
  return listRows(run.data, through.list).map((r) => r?.[through.column]).filter((v) => !isBlank(v));
}

function actAddRow(a, run) {
  const row = { id: run.newRowId(a.list) };
  const set = a.set && typeof a.set === 'object' ? a.set : {};
  for (const [k, v] of Object.entries(set)) if (k !== 'id') row[k] = resolveValue(v, run);
  run.rows(a.list).push(row);
  run.pick(a.list, row);
}

function actRoll(a, run) {
  const count = Math.max(1, Math.min(20, Math.round(readNumber(a.count) ?? 1)));
  const options = Array.isArray(a.options) ? a.options.filter((o) => !isBlank(o)) : null;
  let text;
  let kept;
  if (options && options.length) {
    const got = Array.from({ length: count }, () => options[randomIndex(run, options.length)]);
    text = `${joinAnd(got.map(String))}.`;
    kept = got.join(', ');
  } else {
    const low = Math.round(readNumber(a.low) ?? 1);
    const high = Math.round(readNumber(a.high) ?? 6);
    const [lo, hi] = low <= high ? [low, high] : [high, low];
    const got = Array.from({ length: count }, () => lo + randomIndex(run, hi - lo + 1));
    const sum = got.reduce((x, y) => x + y, 0);
    text = count === 1 ? `${got[0]}.` : `${joinAnd(got.map(String))}: ${sum} in all.`;
    kept = sum;
  }
  if (a.column) {
    const row = run.picked(a.list);
    if (!row) {
      text += ' Pick a row to keep it for.';
    } else if (a.add && typeof kept === 'number') {
      row[a.column] = (readNumber(row[a.column]) ?? 0) + kept;
      text += ` Added for ${run.label(row, a.list)}.`;
    } else {
      row[a.column] = kept;
      text += ` Kept for ${run.label(row, a.list)}.`;
    }
  }
  run.say(text);
}

function actSetAll(a, run) {
  const rows = listRows(run.data, a.list);
  if (!rows.length) return run.say(MESSAGES.noRows);
  const value = a.to === 'tick' ? true : a.to === 'untick' ? false : a.to === 'zero' ? 0 : '';
  for (const r of rows) if (r && typeof r === 'object') r[a.column] = value;
  return run.say(`Done for all ${rows.length}.`);
}

function recentlyDone(row, recent, now) {
  if (!recent || typeof recent !== 'object' || !recent.column) return false;
  const d = readDate(row[recent.column], now);
  if (!d) return false;
  const days = readNumber(recent.days) ?? 7;
  const ago = dayNumber(now) - dayNumber(d);
  return ago >= 0 && ago < days;
}

function actPickRandom(a, run) {
  const view = run.view(a.list);
  const due = takeDueRow(run, a.list, view);
  if (due) return run.pick(a.list, due);
  if (!view.length) return run.say('There are no rows to pick from yet.');
  let pool = view.filter((r) => !leftOut(r, a.unless_ticked) && !recentlyDone(r, a.unless_recent, run.now()));
  const current = run.picked(a.list);
  if (current && pool.length > 1) pool = pool.filter((r) => !sameId(r.id, current.id));
  if (!pool.length) return run.say('Every row has had its turn.');
  return run.pick(a.list, pool[randomIndex(run, pool.length)]);
}

function actPickNext(a, run) {
  const view = run.view(a.list);
  const resumeKey = `__resume_${a.list}`;
  const before = run.picked(a.list);
  const due = takeDueRow(run, a.list, view);
  if (due) {
    if (run.data[resumeKey] === undefined && before) run.data[resumeKey] = before.id;
    return run.pick(a.list, due);
  }
  if (!view.length) return run.say(MESSAGES.noRows);
  let fromId = before?.id;
  if (run.data[resumeKey] !== undefined) {
    fromId = run.data[resumeKey];
    delete run.data[resumeKey];
  }
  const at = view.findIndex((r) => sameId(r.id, fromId));
  const n = view.length;
  const step = a.back ? -1 : 1;
  const start = at >= 0 ? at : a.back ? 0 : n - 1;
  for (let k = 1; k <= n; k += 1) {
    const r = view[(((start + step * k) % n) + n) % n];
    if (leftOut(r, a.unless_ticked)) continue;
    if (at >= 0 && k === n && sameId(r.id, before?.id)) break;
    return run.pick(a.list, r);
  }
  return run.say('There is no row left to move to.');
}

function actTally(a, run) {
  const where = a.where && typeof a.where === 'object' ? a.where : {};
  const wanted = Object.entries(where).map(([k, v]) => [k, resolveValue(v, run)]);
  if (wanted.some(([, v]) => isBlank(v))) return run.say(MESSAGES.pickFirst);
  const rows = run.rows(a.list);
  let row = rows.find((r) => r && wanted.every(([k, v]) => sameValue(r[k], v, run.now())));
  if (!row) {
    row = { id: run.newRowId(a.list) };
    for (const [k, v] of wanted) row[k] = v;
    rows.push(row);
  }
  const by = readNumber(a.by) ?? 1;
  const n = Math.max(0, cents((readNumber(row[a.column]) ?? 0) + by));
  row[a.column] = n;
  return run.say(`${capitalise(blanks(a.column))}: ${formatNumber(n)}.`);
}

function actReveal(a, run) {
  const row = run.picked(a.list);
  if (!row) return run.say('Nothing is picked yet.');
  const key = `__shown_${a.list}`;
  const shown = run.data[key];
  run.data[key] = shown && sameId(shown.id, row.id) ? { id: row.id, n: (Number(shown.n) || 0) + 1 } : { id: row.id, n: 1 };
  return undefined;
}

function cellText(row, column) {
  const v = row ? row[column] : undefined;
  return isBlank(v) ? '' : String(v).trim();
}

function actSpeak(a, run) {
  const row = run.picked(a.list);
  if (!row) return run.say(MESSAGES.pickFirst);
  const text = cellText(row, a.column);
  if (!text) return run.say('There is nothing there to say yet.');
  const spoken = run.ctx.effects.speak ? run.ctx.effects.speak(text) : false;
  return run.say(spoken ? 'Said aloud.' : 'This computer has no voice to say it with.');
}

async function actCopy(a, run) {
  const row = run.picked(a.list);
  if (!row) return run.say(MESSAGES.pickFirst);
  const text = cellText(row, a.column);
  if (!text) return run.say('There is nothing there to copy yet.');
  let ok = false;
  try {
    ok = run.ctx.effects.copy ? await run.ctx.effects.copy(text) : false;
  } catch {
    ok = false;
  }
  return run.say(ok ? 'Copied. Paste it where you want it.' : 'It could not be copied from here. Select the text and copy it yourself.');
}

// The address an open_link action opens for a row, or null.
export function linkFor(a, row, mapSettings = MAP_SETTINGS) {
  const text = cellText(row, a.column);
  if (a.as === 'map') return mapSearchLink(text, mapSettings);
  if (a.as === 'mail') return mailLink(text, { body: a.with ? cellText(row, a.with) : '' });
  if (a.as === 'phone') return phoneLink(text);
  return webLink(text);
}

async function actOpenLink(a, run) {
  const row = run.picked(a.list);
  if (!row) return run.say(MESSAGES.pickFirst);
  if (!cellText(row, a.column)) return run.say('This row has nothing to open.');
  const address = linkFor(a, row, run.ctx.mapSettings);
  if (!address) return run.say('That could not be opened.');
  try {
    const open = run.ctx.effects.open ?? run.ctx.client.openOutside;
    const opened = open ? await open(address) : false;
    if (opened === false) run.say('That could not be opened.');
  } catch {
    run.say('That could not be opened.');
  }
  return undefined;
}

const ACTIONS = {
  add_row: actAddRow,
  set: actSet,
  roll: actRoll,
  set_all: actSetAll,
  pick_random: actPickRandom,
  pick_next: actPickNext,
  draw: drawRows,
  tally: actTally,
  deal: dealOut,
  group_up: groupUp,
  reveal: actReveal,
  speak: actSpeak,
  copy: actCopy,
  open_link: actOpenLink,
  ask_model: askModel,
  use_service: useService,
};

export function usableActions(actions) {
  return Array.isArray(actions) ? actions.filter((a) => a && typeof a === 'object' && typeof a.do === 'string') : [];
}

// Runs a list of actions. Answers {data, message, question, replaced, offers}:
// `question` (a source call to allow or confirm) stops the list.
export async function runActions(actions, data, ctxIn = {}) {
  const ctx = defaultCtx(ctxIn);
  const start = ctx.resetDaily ? ctx.resetDaily(data) : data;
  const run = new Run(start, ctx);
  await runOn(run, usableActions(actions));
  return { data: run.data, message: run.message, question: run.question, replaced: run.replaced, offers: run.offers };
}

async function runOn(run, actions) {
  for (const a of actions) {
    const act = ACTIONS[a.do];
    if (!act) continue;
    // A refusal is a message and changes nothing; the other actions still run.
    await act(a, run);
    if (run.question) return;
  }
}

// Whether a list needs the Amount field.
export function needsAmount(actions) {
  return usableActions(actions).some((a) => a.do === 'set' && (a.to === '+amount' || a.to === '-amount'));
}

// Pressing an action button part. Answers {data (null when nothing changed),
// reason, message, question, replaced, offers}.
export async function pressButton(part, data, ctxIn = {}) {
  const ctx = defaultCtx(ctxIn);
  const props = part?.props && typeof part.props === 'object' ? part.props : {};
  const actions = usableActions(props.actions);
  const title = part?.title || 'Do it';
  if (needsAmount(actions) && readNumber(ctx.amount) === null) {
    return { data: null, reason: null, message: 'Type the amount in the box first.', question: null, replaced: null, offers: null };
  }
  const start = ctx.resetDaily ? ctx.resetDaily(data) : data;
  const run = new Run(start, ctx);
  const choiceAction = !props.every_row && actions.find((a) => a.do === 'ask_model' && (readNumber(a.choices) ?? 0) >= 2);
  const ask = props.every_row ? await askBeforeSendingToAll(part, props.every_row, actions, run) : null;
  if (ask) return { data: null, reason: null, message: '', question: ask, replaced: null, offers: null };
  if (props.every_row) {
    await everyRow(run, props.every_row, actions);
  } else if (choiceAction) {
    run.choices = true;
    await runOn(run, actions);
  } else {
    await runOn(run, actions);
  }
  // A question stops the press: nothing is written until it is answered and
  // the button pressed again (which runs the whole list once more).
  if (run.question) return { data: null, reason: null, message: run.message, question: run.question, replaced: null, offers: null };
  const isChanged = changed(data, run.data);
  return {
    data: isChanged ? finish(run, part, props) : null,
    reason: isChanged ? `Pressed ${title}` : null,
    message: run.message,
    question: null,
    replaced: run.replaced,
    offers: run.offers,
  };
}

function finish(run, part, props) {
  return restOnceADay(part, run.data, run.now());
}

// A once-a-day button rests until tomorrow after a press that wrote: the
// day is kept in the data (which is changed in place and answered).
export function restOnceADay(part, data, now = new Date()) {
  const props = part?.props && typeof part.props === 'object' ? part.props : {};
  if (props.once_a_day) data[`__pressed_${part.id}`] = localDate(now);
  return data;
}

function changed(a, b) {
  return JSON.stringify(a) !== JSON.stringify(b);
}

// A button that sends something for every row (an action marked "confirm")
// asks the person first, naming what is sent and to how many rows. The yes
// is for this button over these very rows and for one press only: the next
// press, or a press after rows came or went, asks again.
async function askBeforeSendingToAll(part, list, actions, run) {
  const sending = actions.filter((a) => a.confirm === true);
  if (!sending.length) return null;
  const rows = run.view(list);
  if (!rows.length) return null;
  const key = JSON.stringify(['every_row', String(part?.id ?? ''), list, rows.map((r) => String(r?.id))]);
  if (run.ctx.confirmed.has(key)) {
    run.ctx.confirmed.delete(key);
    run.sendsConfirmed = true;
    return null;
  }
  return everyRowSendQuestion(sending, rows.length, key, run.ctx);
}

async function everyRow(run, list, actions) {
  const rows = run.view(list);
  if (!rows.length) return run.say(MESSAGES.noRows);
  const key = pickedKey(list);
  const hadPick = Object.prototype.hasOwnProperty.call(run.data, key);
  const oldPick = run.data[key];
  const snapshot = structuredClone(run.data);
  const ids = rows.map((r) => r.id);
  for (let i = 0; i < ids.length; i += 1) {
    run.ctx.onMessage(`Working on ${i + 1} of ${ids.length}.`);
    run.data[key] = ids[i];
    await runOn(run, actions);
    if (run.question) {
      run.data = snapshot;
      return undefined;
    }
  }
  if (hadPick) run.data[key] = oldPick;
  else delete run.data[key];
  run.message = `Done for all ${ids.length}. ${run.message}`.trim();
  return undefined;
}

// The status line of an action button.
export function buttonStatus(part, data, lastMessage = '', now = new Date()) {
  const props = part?.props && typeof part.props === 'object' ? part.props : {};
  if (!usableActions(props.actions).length) return 'This button has nothing to do yet. Describe what it should do and build again.';
  if (props.once_a_day && pressedToday(part, data, now)) {
    return `${lastMessage} Done for today: it can be pressed again tomorrow.`.trim();
  }
  return lastMessage;
}

export function pressedToday(part, data, now = new Date()) {
  return data?.[`__pressed_${part?.id}`] === localDate(now);
}

// The button's tooltip for its first open_link action.
export function buttonTooltip(part, site = MAP_SETTINGS.site) {
  const props = part?.props && typeof part.props === 'object' ? part.props : {};
  const link = usableActions(props.actions).find((a) => a.do === 'open_link');
  if (!link) return '';
  if (link.as === 'map') return `Opens ${site} in your browser and looks for the picked row's place there.`;
  if (link.as === 'mail') return 'Opens a new message to the picked row\'s address in your own mail program. You send it.';
  if (link.as === 'phone') return 'Hands the picked row\'s number to your own phone program.';
  return 'Opens the picked row\'s link in your browser.';
}
