// The button actions that share rows out at random: drawing names, dealing
// items out, and splitting rows into teams, pairs or groups. Each takes the
// action and the run of buttons.js.

import { isTicked, readNumber } from './readers.js';
import { blanks, joinAnd, plural } from '../core/values.js';
import { listRows, sameId } from './rows.js';

const TRIES = 400;

function names(value) {
  if (Array.isArray(value)) return value.filter((v) => typeof v === 'string' && v !== '');
  return typeof value === 'string' && value !== '' ? [value] : [];
}

function isBlank(v) {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

export function shuffle(items, random) {
  const out = items.slice();
  for (let i = out.length - 1; i > 0; i -= 1) {
    const j = Math.min(i, Math.floor(random() * (i + 1)));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// The rows an action works over: the view, narrowed by `among_ticked` and
// `unless_ticked`.
function eligible(a, run) {
  const among = names(a.among_ticked);
  const unless = names(a.unless_ticked);
  return run.view(a.list).filter((r) => (!among.length || among.some((c) => isTicked(r[c])))
    && !unless.some((c) => isTicked(r[c])));
}

// The names a cell holds: split at , ; / & + and the word "and".
export function splitNames(value) {
  if (isBlank(value)) return [];
  return String(value).split(/\s*(?:[,;/&+]|\band\b)\s*/i).map((s) => s.trim()).filter(Boolean);
}

export function drawRows(a, run) {
  const pool = eligible(a, run);
  if (!pool.length) return run.say('There is no one to draw from yet.');
  const count = Math.max(1, Math.min(pool.length, Math.round(readNumber(a.count) ?? 1)));
  const random = run.ctx.random;
  const marks = typeof a.marks === 'string' && a.marks ? a.marks : null;
  let drawn;
  let restarted = false;
  if (a.counts && marks) {
    const keyed = pool.map((r) => ({ r, turns: readNumber(r[marks]) ?? 0, tie: random() }));
    keyed.sort((x, y) => x.turns - y.turns || x.tie - y.tie);
    drawn = keyed.slice(0, count).map((k) => k.r);
    for (const r of drawn) r[marks] = (readNumber(r[marks]) ?? 0) + 1;
  } else {
    const unmarked = marks ? pool.filter((r) => !isTicked(r[marks])) : pool;
    if (unmarked.length >= count) {
      drawn = shuffle(unmarked, random).slice(0, count);
    } else {
      drawn = shuffle(unmarked, random);
      restarted = true;
      for (const r of run.view(a.list)) if (marks) r[marks] = false;
      let rest = pool.filter((r) => !drawn.includes(r));
      const current = run.picked(a.list);
      if (count === 1 && current && rest.length > 1) rest = rest.filter((r) => !sameId(r.id, current.id));
      drawn = drawn.concat(shuffle(rest, random).slice(0, count - drawn.length));
    }
    if (marks) for (const r of drawn) r[marks] = true;
  }
  if (typeof a.also_count === 'string' && a.also_count) {
    for (const r of drawn) r[a.also_count] = (readNumber(r[a.also_count]) ?? 0) + 1;
  }
  run.pick(a.list, drawn[0]);
  let text = `Drawn: ${joinAnd(drawn.map((r) => run.label(r, a.list)))}.`;
  if (restarted) text += ' Everyone had had a turn, so the round started again.';
  return run.say(text);
}

export function dealOut(a, run) {
  const view = run.view(a.list);
  if (!view.length) return run.say('There are no rows to give anything to yet.');
  const receivers = eligible(a, run);
  const among = names(a.among_ticked);
  if (among.length && !receivers.length) return run.say(`Tick the rows in ${blanks(among[0])} first.`);
  const source = a.source && typeof a.source === 'object' ? a.source : {};
  const random = run.ctx.random;
  if (!source.list || source.list === a.list) {
    if (receivers.length < 2) return run.say('There need to be at least two rows.');
    const valueOf = (r) => (source.column ? r[source.column] : run.label(r, a.list));
    const barredOf = (r) => new Set(splitNames(a.barred ? r[a.barred] : '').map((n) => n.toLowerCase()));
    const text = (v) => String(v ?? '').trim().toLowerCase();
    for (let t = 0; t < TRIES; t += 1) {
      const givers = shuffle(receivers, random);
      const ok = receivers.every((r, i) => givers[i] !== r && text(valueOf(givers[i])) !== text(valueOf(r))
        && !barredOf(r).has(text(valueOf(givers[i]))));
      if (ok) {
        receivers.forEach((r, i) => { r[a.column] = valueOf(givers[i]); });
        return run.say(`Given out to ${receivers.length}.`);
      }
    }
    return run.say('There is no way to give everyone somebody else with those rules.');
  }
  const items = listRows(run.data, source.list).filter((r) => r && !isBlank(r[source.column]));
  if (!items.length) return run.say('The other list has nothing in it yet.');
  if (!receivers.length) return run.say('There are no rows to give anything to yet.');
  const match = a.match && typeof a.match === 'object' ? a.match : null;
  const n = receivers.length;
  let best = null;
  for (let t = 0; t < TRIES && !(best && best.broken === 0); t += 1) {
    const order = shuffle(items, random);
    const given = receivers.map((_, i) => order[i % order.length]);
    let matchBroken = 0;
    let sameBroken = 0;
    receivers.forEach((r, i) => {
      if (match && match.receiver && isTicked(r[match.receiver]) && !isTicked(given[i][match.source])) matchBroken += 1;
      if (a.not_same && !isBlank(r[a.column])
        && String(r[a.column]).trim().toLowerCase() === String(given[i][source.column]).trim().toLowerCase()) sameBroken += 1;
    });
    const broken = matchBroken + sameBroken;
    if (!best || broken < best.broken) best = { given, order, broken, matchBroken, sameBroken };
  }
  receivers.forEach((r, i) => { r[a.column] = best.given[i][source.column]; });
  let msg = `Given out to ${n}.`;
  if (items.length > n) msg += ` Not given out: ${joinAnd(best.order.slice(n).map((r) => String(r[source.column])))}.`;
  if (items.length < n) msg += ' There were fewer to give out than rows, so some were given more than once.';
  if (best.matchBroken) msg += ' Not every rule could be kept: there were not enough of the marked ones to go round.';
  else if (best.sameBroken) msg += ' Not everyone could be given something different from last time.';
  return run.say(msg);
}

export function groupUp(a, run) {
  const pool = eligible(a, run);
  const among = names(a.among_ticked);
  const groupCount = readNumber(a.groups);
  const teams = groupCount !== null ? Math.max(2, Math.min(20, Math.round(groupCount))) : null;
  const size = teams ? null : Math.max(2, Math.round(readNumber(a.size) ?? 2));
  const need = teams ?? size;
  if (pool.length < need) {
    if (among.length) return run.say(`Tick at least ${need} rows in ${blanks(among[0])} first.`);
    return run.say(`There need to be at least ${need} rows.`);
  }
  for (const r of listRows(run.data, a.list)) if (r && typeof r === 'object') r[a.into] = '';
  const shuffled = shuffle(pool, run.ctx.random);
  if (teams) {
    const spread = names(a.spread);
    const marked = shuffled.filter((r) => spread.some((c) => isTicked(r[c])));
    const ordered = marked.concat(shuffled.filter((r) => !marked.includes(r)));
    const sizes = new Array(teams).fill(0);
    ordered.forEach((r, i) => {
      r[a.into] = `Team ${(i % teams) + 1}`;
      sizes[i % teams] += 1;
    });
    return run.say(`${teams} teams drawn, of ${joinAnd(sizes.map(String))}.`);
  }
  const whole = Math.floor(shuffled.length / size);
  const word = size === 2 ? 'Pair' : 'Group';
  shuffled.forEach((r, i) => {
    r[a.into] = i < whole * size ? `${word} ${Math.floor(i / size) + 1}` : 'Spare';
  });
  let msg = `${plural(whole, word.toLowerCase())} drawn.`;
  const spare = shuffled.slice(whole * size);
  if (spare.length) msg += ` Spare: ${joinAnd(spare.map((r) => run.label(r, a.list)))}.`;
  return run.say(msg);
}
