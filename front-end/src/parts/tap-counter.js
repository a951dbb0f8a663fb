// The tap counter: big buttons that count, either one per row of a list
// or a set of named counters, with limits, a daily restart, undo, a kept
// record, a tapping rate, a beat and an alarm after the last tap. Named
// counters with `tally` keep their counts in the tool's list instead: a row
// for each day (its date column), for each kind (its kind column) or for
// each kind on each day, so the table and the charts show every count.

import { localDate } from '../core/dates.js';
import { idsOf, newRowId } from '../core/ids.js';
import { empty, html, keepTimer, kept, mutate, on, paint, plural, stopTimer, tone, trusted } from './dom.js';
import {
  formatMoney, isBlank, props, readNumber, cents, readDate, dayNumber, rowLabel, showDate, tableFor,
} from './readers.js';

function pad(n) {
  return String(n).padStart(2, '0');
}

function clock(now, seconds = true) {
  return `${pad(now.getHours())}:${pad(now.getMinutes())}${seconds ? `:${pad(now.getSeconds())}` : ''}`;
}

function sameName(a, b) {
  return String(a).trim().toLowerCase() === String(b).trim().toLowerCase();
}

// The list a counter keeps its counts in: {list, count, date, kind}, or null.
export function tallyOf(part) {
  const t = props(part).tally;
  return t && typeof t === 'object' && typeof t.list === 'string' && typeof t.count === 'string' ? t : null;
}

function isToday(value, now) {
  const d = readDate(typeof value === 'string' ? value : '', now);
  return d !== null && dayNumber(d) === dayNumber(now);
}

// The rows of the tally list that hold the counts shown now: today's rows
// when it has a date column, else all of them.
function tallyRows(spec, data, now) {
  const rows = Array.isArray(data[spec.list]) ? data[spec.list] : [];
  return rows.filter((r) => r && typeof r === 'object' && (!spec.date || isToday(r[spec.date], now)));
}

function tallyName(spec, part) {
  const names = Array.isArray(props(part).counters) ? props(part).counters.filter((n) => typeof n === 'string' && n.trim()) : [];
  if (names.length) return names[0];
  const words = spec.count.replace(/_/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// The counters of a tally: one for each kind (the `counters` names, then the
// kinds the rows hold), or the one count; each with the sum of its rows.
function tallyCounters(part, data, spec, now) {
  const rows = tallyRows(spec, data, now);
  const countOf = (match) => cents(rows.filter(match).reduce((a, r) => a + (readNumber(r[spec.count]) ?? 0), 0));
  if (!spec.kind) return [{ name: tallyName(spec, part), count: countOf(() => true) }];
  const names = Array.isArray(props(part).counters) ? props(part).counters.filter((n) => typeof n === 'string' && n.trim()) : [];
  for (const r of rows) {
    const kind = isBlank(r[spec.kind]) ? '' : String(r[spec.kind]).trim();
    if (kind && !names.some((n) => sameName(n, kind))) names.push(kind);
  }
  return names.map((name) => ({ name, count: countOf((r) => sameName(r[spec.kind] ?? '', name)) }));
}

// The row a tap on the counter `name` adds to, and the list with it: the
// row of today (and of that kind), made with a count of 0 when there is none.
function tallyRow(spec, data, name, now) {
  const rows = Array.isArray(data[spec.list]) ? data[spec.list] : [];
  const at = rows.findIndex((r) => r && typeof r === 'object' && (!spec.date || isToday(r[spec.date], now))
    && (!spec.kind || sameName(r[spec.kind] ?? '', name)));
  if (at >= 0) return { rows: [...rows], at, made: false };
  const row = { id: newRowId(idsOf(rows), now.getTime()) };
  if (spec.date) row[spec.date] = localDate(now);
  if (spec.kind) row[spec.kind] = name;
  row[spec.count] = 0;
  return { rows: [...rows, row], at: rows.length, made: true };
}

// Adds `by` (which may be negative) to the counter's row, never below 0.
function addToTally(spec, data, name, by, now) {
  const found = tallyRow(spec, data, name, now);
  const row = found.rows[found.at];
  found.rows[found.at] = { ...row, [spec.count]: Math.max(0, cents((readNumber(row[spec.count]) ?? 0) + by)) };
  return { data: { ...data, [spec.list]: found.rows }, row: row.id, made: found.made };
}

// The named counters: the stored ones, then any name of the `counters`
// prop they lack; with nothing stored the prop's names, or one "Count". A
// tally's counters are read from its list.
export function counters(part, data, now = new Date()) {
  const spec = tallyOf(part);
  if (spec) return tallyCounters(part, data, spec, now);
  const key = part.binding_key;
  const stored = Array.isArray(data[key]) ? data[key].filter((c) => c && typeof c === 'object' && typeof c.name === 'string') : [];
  const names = Array.isArray(props(part).counters) ? props(part).counters.filter((n) => typeof n === 'string' && n.trim()) : [];
  const out = stored.map((c) => ({ ...c, count: readNumber(c.count) ?? 0 }));
  for (const name of names) if (!out.some((c) => sameName(c.name, name))) out.push({ name, count: 0 });
  if (!out.length) out.push({ name: 'Count', count: 0 });
  return out;
}

function total(list) {
  return cents(list.reduce((a, c) => a + (readNumber(c.count) ?? 0), 0));
}

// A new day with `daily`: the counts move to `<K>__before` and start at 0.
// Answers the new data, or null when nothing is due.
export function newDay(part, data, now = new Date()) {
  const p = props(part);
  const key = part.binding_key;
  const today = localDate(now);
  if (!p.daily || rowsMode(part) || tallyOf(part) || isBlank(data[`${key}__day`]) || data[`${key}__day`] === today) return null;
  const list = counters(part, data);
  const counts = Object.fromEntries(list.map((c) => [c.name, c.count]));
  return {
    ...data,
    [key]: list.map((c) => ({ ...c, count: 0 })),
    [`${key}__before`]: { day: data[`${key}__day`], counts },
    [`${key}__day`]: today,
  };
}

function rowsMode(part) {
  const r = props(part).rows_from;
  return r && typeof r === 'object' && typeof r.list === 'string' && typeof r.count_column === 'string' ? r : null;
}

// One more tap on a row of the `rows_from` list: {data} or {error}.
export function tapRow(part, data, rowId, now = new Date()) {
  const spec = rowsMode(part);
  const key = part.binding_key;
  const rows = Array.isArray(data[spec.list]) ? data[spec.list] : [];
  const row = rows.find((r) => r && String(r.id) === String(rowId));
  if (!row) return { data };
  const taps = data[`${key}__taps`] && typeof data[`${key}__taps`] === 'object' ? data[`${key}__taps`] : {};
  const was = readNumber(taps[String(row.id)]) ?? 0;
  const gap = readNumber(spec.min_gap_seconds) ?? 0;
  if (gap > 0 && was && now.getTime() - was < gap * 1000) {
    const s = Math.max(1, Math.round((now.getTime() - was) / 1000));
    return { error: `Not counted: only ${plural(s, 'second')} since the last tap there.` };
  }
  const own = readNumber(spec.step_column ? row[spec.step_column] : null);
  const fixed = readNumber(spec.step);
  const by = cents(own !== null && own > 0 ? own : fixed !== null && fixed > 0 ? fixed : 1);
  const t = now.getTime();
  return {
    data: {
      ...data,
      [spec.list]: rows.map((r) => (r === row ? { ...r, [spec.count_column]: cents((readNumber(r[spec.count_column]) ?? 0) + by) } : r)),
      [`${key}__taps`]: { ...taps, [String(row.id)]: t },
      [`${key}__undo`]: { row: String(row.id), by, was },
      [`${key}__last`]: t,
    },
  };
}

// One more on a named counter: {data, reason} or {error}.
export function tapCounter(part, data, name, now = new Date()) {
  const p = props(part);
  const key = part.binding_key;
  const list = counters(part, data, now);
  const limit = readNumber(p.total_limit) ?? 0;
  if (limit > 0 && total(list) >= limit) return { error: `That is ${limit}: the count is complete.` };
  const t = now.getTime();
  const spec = tallyOf(part);
  let next;
  const undo = { name, by: 1 };
  if (spec) {
    const added = addToTally(spec, data, name, 1, now);
    next = { ...added.data, [`${key}__last`]: t };
    Object.assign(undo, { list: spec.list, row: added.row, made: added.made });
  } else {
    next = { ...data, [key]: list.map((c) => (sameName(c.name, name) ? { ...c, count: c.count + 1 } : c)), [`${key}__last`]: t };
    if (p.daily) next[`${key}__day`] = localDate(now);
  }
  const log = !spec && p.log && typeof p.log === 'object' && typeof p.log.list === 'string' ? p.log : null;
  if (log) {
    const rows = Array.isArray(data[log.list]) ? data[log.list] : [];
    const row = { id: newRowId(idsOf(rows), t) };
    if (log.kind) row[log.kind] = name;
    if (log.date) row[log.date] = localDate(now);
    if (log.time) row[log.time] = clock(now);
    next[log.list] = [...rows, row];
    undo.list = log.list;
    undo.row = row.id;
  }
  next[`${key}__undo`] = undo;
  if (p.rate || p.rate_low !== undefined || p.rate_high !== undefined) {
    const times = Array.isArray(data[`${key}__times`]) ? data[`${key}__times`] : [];
    next[`${key}__times`] = [...times, t].slice(-6);
  }
  return { data: next, reason: `Counted one more ${name}` };
}

// A tally starts again: the counts shown now (today's) go back to 0; the
// rows of other days stay.
function startTallyAgain(spec, data, now) {
  const shown = new Set(tallyRows(spec, data, now));
  const rows = Array.isArray(data[spec.list]) ? data[spec.list] : [];
  return { ...data, [spec.list]: rows.map((r) => (shown.has(r) ? { ...r, [spec.count]: 0 } : r)) };
}

// Takes the last tap back.
export function undoTap(part, data) {
  const key = part.binding_key;
  const undo = data[`${key}__undo`];
  if (!undo || typeof undo !== 'object') return data;
  const next = { ...data };
  delete next[`${key}__undo`];
  const spec = rowsMode(part);
  if (spec && undo.row !== undefined && undo.name === undefined) {
    const rows = Array.isArray(data[spec.list]) ? data[spec.list] : [];
    next[spec.list] = rows.map((r) => (r && String(r.id) === String(undo.row)
      ? { ...r, [spec.count_column]: Math.max(0, cents((readNumber(r[spec.count_column]) ?? 0) - (readNumber(undo.by) ?? 1))) }
      : r));
    const taps = { ...(data[`${key}__taps`] || {}) };
    if (readNumber(undo.was)) taps[String(undo.row)] = undo.was;
    else delete taps[String(undo.row)];
    next[`${key}__taps`] = taps;
    return next;
  }
  const tally = tallyOf(part);
  if (tally && undo.list === tally.list) {
    const rows = Array.isArray(data[tally.list]) ? data[tally.list] : [];
    next[tally.list] = undo.made ? rows.filter((r) => !(r && String(r.id) === String(undo.row)))
      : rows.map((r) => (r && String(r.id) === String(undo.row)
        ? { ...r, [tally.count]: Math.max(0, cents((readNumber(r[tally.count]) ?? 0) - (readNumber(undo.by) ?? 1))) } : r));
    return next;
  }
  next[key] = counters(part, data).map((c) => (sameName(c.name, undo.name)
    ? { ...c, count: Math.max(0, c.count - (readNumber(undo.by) ?? 1)) } : c));
  if (undo.list && Array.isArray(data[undo.list])) next[undo.list] = data[undo.list].filter((r) => !(r && String(r.id) === String(undo.row)));
  return next;
}

function fieldName(name) {
  return String(name).toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
}

// Writes the counts as one row of the `keep` list and starts from nought.
export function keepCount(part, data, now = new Date()) {
  const p = props(part);
  const key = part.binding_key;
  const keep = p.keep;
  const list = counters(part, data);
  const rows = Array.isArray(data[keep.list]) ? data[keep.list] : [];
  const row = { id: newRowId(idsOf(rows), now.getTime()) };
  if (keep.date) row[keep.date] = localDate(now);
  if (keep.time) row[keep.time] = clock(now, false);
  for (const c of list) {
    const f = fieldName(c.name);
    if (f) row[f] = c.count;
  }
  const next = { ...data, [keep.list]: [...rows, row], [key]: list.map((c) => ({ ...c, count: 0 })) };
  if (p.daily) next[`${key}__day`] = localDate(now);
  return next;
}

// Taps a minute from the last tap times: a number, or null before there
// are at least 3 taps with the last at most 3 seconds old.
export function tapRate(times, now = Date.now()) {
  const t = Array.isArray(times) ? times.filter((x) => typeof x === 'number').slice(-6) : [];
  if (t.length < 3 || now - t[t.length - 1] > 3000 || t[t.length - 1] === t[0]) return null;
  return Math.round(((t.length - 1) * 60000) / (t[t.length - 1] - t[0]));
}

function span(minutes) {
  const m = Math.max(0, Math.floor(minutes));
  return m >= 60 ? `${Math.floor(m / 60)} h ${m % 60} min` : `${m} min`;
}

export function sinceLast(last, now = Date.now()) {
  const minutes = Math.floor((now - last) / 60000);
  if (minutes < 1) return 'Less than a minute since the last one.';
  if (minutes < 60) return `${plural(minutes, 'minute')} since the last one.`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min since the last one.`;
}

export function alarmLine(last, afterMinutes, now = new Date(), locale = undefined) {
  const gone = (now.getTime() - last) / 60000;
  if (gone >= afterMinutes) return { due: true, text: `Due now: ${span(gone)} since the last one, ${span(gone - afterMinutes)} over.` };
  const dueAt = new Date(last + afterMinutes * 60000);
  const time = new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit' }).format(dueAt);
  return { due: false, text: `${span(gone)} since the last one. Next due by ${time}.` };
}

function limitLine(count, limit) {
  if (count < limit) return `${cents(limit - count)} to the limit of ${limit}`;
  if (count === limit) return `At the limit of ${limit}`;
  return `Over the limit of ${limit}`;
}

function renderRows(container, part, context, spec) {
  const data = context.state || {};
  const rows = Array.isArray(data[spec.list]) ? data[spec.list] : [];
  if (!rows.length) return paint(container, empty('Add rows to the table and each gets a button here to tap.'));
  const table = tableFor(spec.list, context.parts);
  const money = table && Array.isArray(props(table).money_columns) && props(table).money_columns.includes(spec.count_column);
  const show = (n) => (money ? formatMoney(n) : String(cents(n)));
  const mem = kept(part.id);
  const sum = rows.reduce((a, r) => a + (readNumber(r && r[spec.count_column]) ?? 0), 0);
  paint(container, html`<div class="qp-taps">${rows.filter((r) => r && typeof r === 'object').map((r) => html`<button type="button" class="qp-tap" data-tap-row="${r.id}">
      <span>${rowLabel(r, spec.list, context.parts) || '(no name)'}</span><strong>${show(readNumber(r[spec.count_column]) ?? 0)}</strong></button>`)}</div>
    <p>Total: ${show(sum)}</p>${mem.message ? html`<p class="qp-warn">${mem.message}</p>` : ''}
    <button type="button" class="qp-btn" data-act="undo"${trusted(data[`${part.binding_key}__undo`] ? '' : ' disabled')}>Undo the last tap</button>`);
  mem.message = '';
  on(container, '[data-tap-row]', 'click', (e, el) => {
    const answer = tapRow(part, data, el.dataset.tapRow);
    if (answer.error) {
      mem.message = answer.error;
      mutate(context, data, 'Tap not counted');
    } else mutate(context, answer.data, 'Counted one more');
  });
  on(container, '[data-act="undo"]', 'click', () => mutate(context, undoTap(part, data), 'Took back the last tap'));
}

function beatOf(p) {
  const b = readNumber(p.beat_per_minute);
  if (b !== null && b > 0) return Math.min(300, b);
  const low = readNumber(p.rate_low);
  const high = readNumber(p.rate_high);
  if (p.beat === true && low !== null && high !== null) return Math.min(300, Math.round((low + high) / 2));
  return null;
}

function rateBlock(p, data, key) {
  const low = readNumber(p.rate_low);
  const high = readNumber(p.rate_high);
  if (!p.rate && low === null && high === null) return '';
  const rate = tapRate(data[`${key}__times`]);
  let aim = '';
  if (low !== null && high !== null) aim = `Aim for ${low} to ${high}.`;
  else if (low !== null) aim = `Aim for ${low} or more.`;
  else if (high !== null) aim = `Aim for ${high} or fewer.`;
  if (rate === null) return html`<p class="qp-muted">Tap along to see the rate.</p>${aim ? html`<p class="qp-muted">${aim}</p>` : ''}`;
  let verdict = 'In the range';
  if (low !== null && rate < low) verdict = 'Too slow';
  else if (high !== null && rate > high) verdict = 'Too fast';
  return html`<div class="qp-rate"><strong class="qp-figure">${rate}</strong> a minute <span class="qp-pill">${verdict}</span>${aim ? html`<p class="qp-muted">${aim}</p>` : ''}</div>`;
}

function renderCounters(container, part, context) {
  const p = props(part);
  const key = part.binding_key;
  const now = context.now || new Date();
  let data = context.state || {};
  const fresh = newDay(part, data, now);
  if (fresh) {
    const later = typeof context.later === 'function' ? context.later : queueMicrotask;
    later(() => mutate(context, fresh, "Started a new day's count"));
    data = fresh;
  }
  const mem = kept(part.id);
  const tally = tallyOf(part);
  const list = counters(part, data, now);
  const sum = total(list);
  const limit = readNumber(p.total_limit) ?? 0;
  const complete = limit > 0 && sum >= limit;
  const each = readNumber(p.limit) ?? 0;
  const before = p.daily && data[`${key}__before`] && typeof data[`${key}__before`] === 'object' ? data[`${key}__before`] : null;
  const yesterday = before ? localDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1)) : null;
  const items = list.map((c, i) => {
    const share = (p.shares || limit > 0) && sum > 0 ? html`<span class="qp-muted">${Math.round((c.count / sum) * 100)}%</span>` : '';
    let past = '';
    if (before && before.counts && typeof before.counts === 'object') {
      const n = readNumber(before.counts[c.name]) ?? 0;
      past = before.day === yesterday ? `Yesterday: ${n}` : `On ${showDate(before.day)}: ${n}`;
    }
    return html`<div class="qp-counter"><button type="button" class="qp-tap" data-tap="${i}"${trusted(complete ? ' disabled' : '')}>
      <strong>${c.count}</strong><span>${c.name}</span></button>${share}
      ${past ? html`<p class="qp-muted">${past}</p>` : ''}${each > 0 ? html`<p class="qp-muted">${limitLine(c.count, each)}</p>` : ''}
      <button type="button" class="qp-btn qp-small" data-off="${i}"${trusted(c.count > 0 ? '' : ' disabled')}>Take one off</button>
      ${list.length > 1 && !tally ? html`<button type="button" class="qp-btn qp-small" data-remove="${i}">Remove</button>` : ''}</div>`;
  });
  let totalLine = '';
  if (complete) totalLine = `That is ${limit}: the count is complete.`;
  else if (limit > 0) totalLine = `${sum} of ${limit}`;
  else if (list.length > 1) totalLine = `Total: ${sum}`;
  const last = readNumber(data[`${key}__last`]);
  const alarmAfter = readNumber(p.alarm_after_minutes);
  const beat = beatOf(p);
  const keep = !tally && p.keep && typeof p.keep === 'object' && typeof p.keep.list === 'string' ? p.keep : null;
  const adds = !tally || Boolean(tally.kind);
  paint(container, html`<div class="qp-counters">${items}</div>
    ${totalLine ? html`<p class="qp-total">${totalLine}</p>` : ''}
    ${mem.message ? html`<p class="qp-warn">${mem.message}</p>` : ''}
    ${p.since_last && last ? html`<p class="qp-muted">${sinceLast(last, now.getTime())}</p>` : ''}
    ${alarmAfter && last ? html`<p class="qp-alarm" data-alarm>${alarmLine(last, alarmAfter, now).text}</p>` : ''}
    ${rateBlock(p, data, key)}
    ${beat ? html`<button type="button" class="qp-btn" data-act="beat">${mem.beating ? 'Stop the beat' : `Beat at ${beat} a minute`}</button>` : ''}
    ${adds ? html`<p class="qp-inline"><input type="text" data-new-counter data-commit-on="enter" placeholder="${list.length ? 'Another thing to count' : 'The first thing to count'}" aria-label="Another thing to count">
      <button type="button" class="qp-btn" data-act="add-counter">Add counter</button></p>` : ''}
    <p><button type="button" class="qp-btn" data-act="undo"${trusted(data[`${key}__undo`] ? '' : ' disabled')}>Undo the last tap</button>
    ${keep ? html`<button type="button" class="qp-btn" data-act="keep" title="Writes these counts as one row of the list, and starts again from nought"${trusted(sum > 0 ? '' : ' disabled')}>Keep this count</button>` : ''}
    <button type="button" class="qp-btn" data-act="again">Start again</button></p>`);
  mem.message = '';
  const dayStamp = (next) => (p.daily ? { ...next, [`${key}__day`]: localDate(new Date()) } : next);
  on(container, '[data-tap]', 'click', (e, el) => {
    const answer = tapCounter(part, data, list[Number(el.dataset.tap)].name);
    if (answer.error) {
      mem.message = answer.error;
      mutate(context, data, 'Tap not counted');
    } else mutate(context, answer.data, answer.reason);
  });
  on(container, '[data-off]', 'click', (e, el) => {
    const i = Number(el.dataset.off);
    const next = tally ? addToTally(tally, data, list[i].name, -1, new Date()).data
      : dayStamp({ ...data, [key]: list.map((c, j) => (j === i ? { ...c, count: Math.max(0, c.count - 1) } : c)) });
    mutate(context, next, `Took one off ${list[i].name}`);
  });
  on(container, '[data-remove]', 'click', (e, el) => {
    const i = Number(el.dataset.remove);
    mutate(context, dayStamp({ ...data, [key]: list.filter((c, j) => j !== i) }), `Removed ${list[i].name}`);
  });
  const addCounter = () => {
    const field = container.querySelector('[data-new-counter]');
    const name = field ? field.value.trim() : '';
    if (!name || list.some((c) => sameName(c.name, name))) return;
    const next = tally ? addToTally(tally, data, name, 0, new Date()).data : { ...data, [key]: [...list, { name, count: 0 }] };
    mutate(context, next, `Added ${name}`);
  };
  on(container, '[data-act="add-counter"]', 'click', addCounter);
  on(container, '[data-new-counter]', 'keydown', (e) => {
    if (e.key === 'Enter') addCounter();
  });
  on(container, '[data-act="undo"]', 'click', () => mutate(context, undoTap(part, data), 'Took back the last tap'));
  on(container, '[data-act="keep"]', 'click', () => mutate(context, keepCount(part, data), 'Kept the count'));
  on(container, '[data-act="again"]', 'click', () => {
    const next = tally ? startTallyAgain(tally, data, new Date()) : { ...data, [key]: list.map((c) => ({ ...c, count: 0 })) };
    delete next[`${key}__undo`];
    mutate(context, next, 'Started the count again');
  });
  on(container, '[data-act="beat"]', 'click', () => {
    mem.beating = !mem.beating;
    if (!mem.beating) stopTimer(part.id, 'beat');
    mutate(context, data, mem.beating ? 'Started the beat' : 'Stopped the beat');
  });
  if (beat && mem.beating) keepTimer(part.id, 'beat', container, 60000 / beat, () => tone(880, 0.06));
  else stopTimer(part.id, 'beat');
  if (alarmAfter && last) {
    keepTimer(part.id, 'alarm', container, 15000, () => {
      const line = alarmLine(last, alarmAfter, new Date());
      const el = container.querySelector('[data-alarm]');
      if (el) el.textContent = line.text;
      if (line.due && mem.alarmedFor !== last) {
        mem.alarmedFor = last;
        tone(660, 0.8);
      }
    });
    if (alarmLine(last, alarmAfter, now).due && mem.alarmedFor !== last) {
      mem.alarmedFor = last;
      tone(660, 0.8);
    }
  } else stopTimer(part.id, 'alarm');
}

export function renderTapCounter(container, part, context) {
  const spec = rowsMode(part);
  if (spec) return renderRows(container, part, context, spec);
  return renderCounters(container, part, context);
}
