// The button actions that reach out of the page: a small written job by the
// local model, and a call to an outside source through a connection (asking
// first when the connection is not allowed yet or the call changes something).

import { localDate } from '../core/dates.js';
import { readNumber, tableFor } from './readers.js';
import { blanks, capitalise, plural, localTime } from '../core/values.js';
import { listRows, columnsOfKind } from './rows.js';

const WRITTEN = 'Written by the model on this computer. Read it over before you rely on it.';
const WORKING = 'The model on this computer is working on it.';

function isBlank(v) {
  return v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
}

function errorText(e, fallback) {
  const text = typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : '';
  return text.trim() || fallback;
}

function isPicture(v) {
  return typeof v === 'string' && /^data:image\//i.test(v);
}

// The text a job works on, from `from`: a column, a per-row part's kept value
// {part, key}, or every plain field of the row ("*" or nothing).
export function jobText(a, row, data, parts, list) {
  const from = a.from;
  if (from && typeof from === 'object') {
    const per = data[`__per_${from.part}`];
    const v = per && per[row.id] ? per[row.id][from.key] : undefined;
    return isBlank(v) ? '' : String(v).trim();
  }
  if (typeof from === 'string' && from !== '' && from !== '*') return isBlank(row[from]) ? '' : String(row[from]).trim();
  const photos = new Set(columnsOfKind(tableFor(list, parts), 'photo_columns'));
  return Object.entries(row)
    .filter(([k, v]) => k !== 'id' && !k.startsWith('__') && !photos.has(k) && !isPicture(v)
      && (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') && !isBlank(v))
    .map(([k, v]) => `${capitalise(blanks(k))}: ${String(v).trim()}`)
    .join('\n');
}

function readInto(into, row, data) {
  if (into && typeof into === 'object') {
    const per = data[`__per_${into.part}`];
    return per && per[row.id] ? per[row.id][into.key] : undefined;
  }
  return row[into];
}

// Writes an answer to `into` (a column of the row or a per-row part's value).
export function writeInto(into, row, data, value) {
  if (into && typeof into === 'object') {
    const key = `__per_${into.part}`;
    if (!data[key] || typeof data[key] !== 'object') data[key] = {};
    if (!data[key][row.id] || typeof data[key][row.id] !== 'object') data[key][row.id] = {};
    data[key][row.id][into.key] = value;
  } else {
    row[into] = value;
  }
}

function nowhere(into) {
  return into === undefined || into === null || into === '' || into === '*'
    || (typeof into === 'object' && (!into.part || !into.key));
}

function numericColumns(parts, list) {
  const t = tableFor(list, parts);
  return new Set([...columnsOfKind(t, 'number_columns'), ...columnsOfKind(t, 'money_columns')]);
}

async function rowsJob(a, run) {
  const text = a.from_box ? run.data[a.from_box] : undefined;
  if (isBlank(text)) return run.say('Paste the text into the box first.');
  if (!a.list || !Array.isArray(a.fields) || !a.fields.length) return run.say('This button has no list to fill.');
  let answer;
  try {
    answer = await run.ctx.client.toolSmallJob({ job: 'rows', text: String(text), with: a.with ?? '', fields: a.fields, kinds: a.kinds ?? {} });
  } catch (e) {
    return run.say(errorText(e, 'The model could not do that.'));
  }
  const rows = Array.isArray(answer?.rows) ? answer.rows : [];
  const numeric = numericColumns(run.ctx.parts, a.list);
  const list = run.rows(a.list);
  const seen = list.map((r) => JSON.stringify(a.fields.map((f) => String(r?.[f] ?? '').trim())));
  const stamp = run.now().getTime().toString(36);
  const taken = new Set(list.map((r) => String(r?.id)));
  let added = 0;
  rows.forEach((got, index) => {
    if (!got || typeof got !== 'object') return;
    const row = {};
    for (const f of a.fields) {
      const v = got[f];
      if (isBlank(v)) continue;
      const t = String(v).trim();
      row[f] = numeric.has(f) && readNumber(t) !== null ? readNumber(t) : t;
    }
    if (!Object.keys(row).length) return;
    const sig = JSON.stringify(a.fields.map((f) => String(row[f] ?? '').trim()));
    if (seen.includes(sig)) return;
    seen.push(sig);
    let id = `row-${stamp}${index}`;
    for (let k = 2; taken.has(id); k += 1) id = `row-${stamp}${index}_${k}`;
    taken.add(id);
    list.push({ id, ...row });
    added += 1;
  });
  if (!added) return run.say(rows.length ? 'Those are already in the list.' : 'The model found nothing to add in that text.');
  let msg = `${plural(added, 'row')} added from what was pasted, by the model on this computer. Read them over.`;
  if (answer?.cut_short) msg += ' The text was too long to read in one go: only the first part was read.';
  return run.say(msg);
}

// `unlike` is a text the answer should differ from: the current text for a
// draft, summary or rework, the texts offered so far when several are asked.
function jobFor(a, row, run, unlike) {
  const withText = a.with_column && !isBlank(row[a.with_column]) ? String(row[a.with_column]).trim() : (a.with ?? '');
  return {
    job: a.job,
    text: jobText(a, row, run.data, run.ctx.parts, a.list),
    with: withText,
    options: a.options ?? [],
    fields: a.fields ?? [],
    unlike: unlike ?? '',
  };
}

function answerOf(a, answer) {
  const v = a.job === 'choose' ? answer?.choice : answer?.text;
  return isBlank(v) ? '' : String(v).trim();
}

function putAnswer(a, row, run, text) {
  const old = readInto(a.into, row, run.data);
  if (!isBlank(old) && String(old) !== text) {
    run.replaced = { list: a.list, id: row.id, into: a.into, text: String(old) };
  }
  writeInto(a.into, row, run.data, text);
}

export async function askModel(a, run) {
  if (a.job === 'rows') {
    run.ctx.onMessage(WORKING);
    return rowsJob(a, run);
  }
  const row = run.picked(a.list);
  if (!row) return run.say('Pick a row first.');
  if (!jobText(a, row, run.data, run.ctx.parts, a.list)) return run.say('There is nothing here for the model to work on yet.');
  const asksForText = !['pull_out', 'questions'].includes(a.job);
  if (asksForText && nowhere(a.into)) return run.say('There is nowhere to put the answer.');
  const choices = Math.min(5, Math.round(readNumber(a.choices) ?? 0));
  if (run.choices && choices >= 2 && asksForText) return offerChoices(a, row, run, choices);
  run.ctx.onMessage(WORKING);
  const current = readInto(a.into, row, run.data);
  const unlike = ['draft', 'summarise', 'rework'].includes(a.job) && !isBlank(current) ? String(current) : '';
  let answer;
  try {
    answer = await run.ctx.client.toolSmallJob(jobFor(a, row, run, unlike));
  } catch (e) {
    return run.say(errorText(e, 'The model could not do that.'));
  }
  if (a.job === 'pull_out') {
    const fields = answer?.fields && typeof answer.fields === 'object' ? answer.fields : {};
    let filled = 0;
    for (const [k, v] of Object.entries(fields)) {
      if (k === 'id' || isBlank(v) || !isBlank(row[k])) continue;
      row[k] = typeof v === 'string' ? v.trim() : v;
      filled += 1;
    }
    return run.say(filled ? WRITTEN : 'The model found none of the details in that text.');
  }
  if (a.job === 'questions') {
    const [qCol, aCol] = Array.isArray(a.fields) ? a.fields : [];
    const pairs = Array.isArray(answer?.pairs) ? answer.pairs : [];
    const target = a.list;
    let added = 0;
    for (const p of pairs) {
      if (!p || isBlank(p.question) || !qCol) continue;
      const r = { id: run.newRowId(target), [qCol]: String(p.question).trim() };
      if (aCol && !isBlank(p.answer)) r[aCol] = String(p.answer).trim();
      run.rows(target).push(r);
      added += 1;
    }
    return run.say(added ? `${plural(added, 'question')} written by the model on this computer. Read them over.` : 'The model wrote no questions from that text.');
  }
  const text = answerOf(a, answer);
  if (!text) return run.say('The model gave no answer.');
  putAnswer(a, row, run, text);
  return run.say(WRITTEN);
}

async function offerChoices(a, row, run, n) {
  const texts = [];
  for (let i = 1; i <= n; i += 1) {
    run.ctx.onMessage(`The model on this computer is writing ${i} of ${n}.`);
    let answer;
    try {
      answer = await run.ctx.client.toolSmallJob(jobFor(a, row, run, texts.join('\n\n')));
    } catch (e) {
      if (!texts.length) return run.say(errorText(e, 'The model could not do that.'));
      break;
    }
    const text = answerOf(a, answer);
    if (text && !texts.includes(text)) texts.push(text);
  }
  if (!texts.length) return run.say('The model gave no answer.');
  run.offers = { texts, action: a, id: row.id };
  return run.say(`${texts.length} written by the model on this computer. Choose one; read it over before you rely on it.`);
}

// Writing the offered text the person chose ("Use this one").
export function useOffer(data, offers, text, title) {
  const next = structuredClone(data);
  const a = offers.action;
  const row = listRows(next, a.list).find((r) => String(r?.id) === String(offers.id));
  if (!row) return null;
  const run = { data: next, replaced: null };
  putAnswer(a, row, run, text);
  return { data: next, reason: `Chose one for ${title}`, replaced: run.replaced, message: WRITTEN };
}

// "Put the earlier one back".
export function putBack(data, replaced) {
  const next = structuredClone(data);
  const row = listRows(next, replaced.list).find((r) => String(r?.id) === String(replaced.id));
  if (!row) return null;
  writeInto(replaced.into, row, next, replaced.text);
  return { data: next, reason: 'Put the earlier text back', message: 'The earlier one is back.' };
}

const COUNTRIES = {
  australia: 'AU', 'new zealand': 'NZ', 'united kingdom': 'GB', uk: 'GB', britain: 'GB', 'great britain': 'GB',
  england: 'GB', scotland: 'GB', wales: 'GB', ireland: 'IE', 'united states': 'US', usa: 'US', us: 'US',
  'the states': 'US', america: 'US', canada: 'CA', japan: 'JP', germany: 'DE', france: 'FR', italy: 'IT',
  spain: 'ES', portugal: 'PT', netherlands: 'NL', holland: 'NL', belgium: 'BE', switzerland: 'CH',
  austria: 'AT', sweden: 'SE', norway: 'NO', denmark: 'DK', finland: 'FI', poland: 'PL', greece: 'GR',
  turkey: 'TR', china: 'CN', india: 'IN', indonesia: 'ID', singapore: 'SG', malaysia: 'MY', thailand: 'TH',
  vietnam: 'VN', philippines: 'PH', 'south korea': 'KR', korea: 'KR', 'hong kong': 'HK', taiwan: 'TW',
  'south africa': 'ZA', egypt: 'EG', brazil: 'BR', argentina: 'AR', chile: 'CL', mexico: 'MX', peru: 'PE',
  colombia: 'CO', fiji: 'FJ', 'papua new guinea': 'PG', 'united arab emirates': 'AE', uae: 'AE',
  israel: 'IL', 'czech republic': 'CZ', czechia: 'CZ', hungary: 'HU',
};
const CURRENCIES = {
  'australian dollar': 'AUD', 'aussie dollar': 'AUD', 'new zealand dollar': 'NZD', 'nz dollar': 'NZD',
  'us dollar': 'USD', 'american dollar': 'USD', 'canadian dollar': 'CAD', 'singapore dollar': 'SGD',
  'hong kong dollar': 'HKD', yen: 'JPY', pound: 'GBP', 'pound sterling': 'GBP', sterling: 'GBP', euro: 'EUR',
  rupee: 'INR', 'indian rupee': 'INR', baht: 'THB', rand: 'ZAR', won: 'KRW', yuan: 'CNY', renminbi: 'CNY',
  'swiss franc': 'CHF', 'philippine peso': 'PHP', 'mexican peso': 'MXN', krona: 'SEK', krone: 'NOK',
  'danish krone': 'DKK', zloty: 'PLN', ringgit: 'MYR', rupiah: 'IDR', dong: 'VND', real: 'BRL', lira: 'TRY',
  shekel: 'ILS', dirham: 'AED',
};

function lookUpCode(value, table, length) {
  const text = String(value).trim();
  if (new RegExp(`^[A-Za-z]{${length}}$`).test(text) && !(text.toLowerCase() in table)) return text.toUpperCase();
  const key = text.toLowerCase().replace(/[^a-z ]/g, '').replace(/\s+/g, ' ').trim();
  if (key in table) return table[key];
  if (key.endsWith('s') && key.slice(0, -1) in table) return table[key.slice(0, -1)];
  return text;
}

// What a connection says each of its settings needs ({name: help}), from
// the [name, help] pairs of its outside side.
function settingNeeds(outside) {
  const needs = {};
  for (const pair of Array.isArray(outside?.settings) ? outside.settings : []) {
    if (Array.isArray(pair) && typeof pair[0] === 'string') needs[pair[0]] = String(pair[1] ?? '');
  }
  return needs;
}

// A country name as its two-letter code, a currency name as its three-letter
// code, where the service needs a code: "from" and "to" whose help speaks of
// a currency, "country" and "country_code" whose help asks for a country's
// code (services take countries by name too). Any other setting ("from" a
// person, "to" a place) and unknown names are sent as they were typed.
export function settingCode(name, value, help = '') {
  const needs = String(help).toLowerCase();
  if ((name === 'country_code' || name === 'country') && /\bcountr(?:y|ies)\b/.test(needs) && /\bcodes?\b/.test(needs)) {
    return lookUpCode(value, COUNTRIES, 2);
  }
  if ((name === 'from' || name === 'to') && /\bcurrenc(?:y|ies)\b/.test(needs)) return lookUpCode(value, CURRENCIES, 3);
  return value;
}

function hostOf(outside) {
  return String(outside?.host ?? '').replace(/^https?:\/\//i, '');
}

function clip(text, n) {
  const chars = Array.from(String(text));
  return chars.length > n ? `${chars.slice(0, n).join('')}\u2026` : chars.join('');
}

// The settings a source call sends, from the row's columns or "=" literals,
// for the service whose outside side is `outside`.
export function serviceSettings(a, row, outside) {
  const needs = settingNeeds(outside);
  const settings = {};
  for (const [name, source] of Object.entries(a.settings && typeof a.settings === 'object' ? a.settings : {})) {
    const literal = typeof source === 'string' && source.startsWith('=');
    const raw = literal ? source.slice(1) : row[source];
    if (isBlank(raw)) {
      const what = literal || typeof source !== 'string' ? blanks(name) : blanks(source).toLowerCase();
      return { missing: `Fill in ${what} first.` };
    }
    settings[name] = settingCode(name, typeof raw === 'string' ? raw.trim() : raw, needs[name]);
  }
  return { settings };
}

function sentText(settings) {
  return Object.entries(settings).map(([k, v]) => `${blanks(k)}: ${clip(v, 120)}`).join('; ');
}

function squash(text) {
  return text.replace(/\s+/g, ' ').replace(/ \./g, '.').trim();
}

// The outside side of a connection the action names, or null.
async function outsideOf(service, ctx) {
  let sources = [];
  try {
    sources = (await ctx.client.listConnectors?.()) ?? [];
  } catch {
    sources = [];
  }
  const connector = (Array.isArray(sources) ? sources : []).find((c) => c?.summary?.connector_id === service);
  return connector?.summary?.outside ?? null;
}

// The question a button asks before it sends for every row at once: where
// each sending action sends, what it takes from each row, and to how many
// rows. A yes is kept under `key` for the one press it answers.
export async function everyRowSendQuestion(sending, rowCount, key, ctx) {
  const rows = rowCount === 1 ? 'for the one row' : `for each of the ${rowCount} rows, one after another`;
  const texts = [];
  for (const a of sending) {
    const outside = await outsideOf(a.service, ctx);
    const needs = settingNeeds(outside);
    const where = outside && outside.host ? hostOf(outside) : String(a.service ?? 'an outside source');
    const fields = Object.entries(a.settings && typeof a.settings === 'object' ? a.settings : {}).map(([name, source]) => (
      typeof source === 'string' && source.startsWith('=')
        ? `${blanks(name)}: ${clip(settingCode(name, source.slice(1), needs[name]), 120)}`
        : `${blanks(name)} from its ${blanks(String(source)).toLowerCase()}`));
    const what = fields.length ? ` What is sent for each row: ${fields.join('; ')}.` : '';
    texts.push(`This will send to ${where} ${rows}. ${String(outside?.does ?? '').trim()}${what}`);
  }
  return {
    text: squash(texts.join(' ')),
    choices: [
      { label: rowCount === 1 ? 'Send it' : `Send for all ${rowCount}`, kind: 'confirm', key },
      { label: 'Not now', kind: 'decline', message: 'Nothing was sent.' },
    ],
  };
}

export async function useService(a, run) {
  const row = run.picked(a.list);
  if (!row) return run.say('Pick a row first.');
  const outside = await outsideOf(a.service, run.ctx);
  const { settings, missing } = serviceSettings(a, row, outside);
  if (missing) return run.say(missing);
  if (!outside || !outside.host) return run.say('This button uses an outside source that this copy of Quorvel does not have.');
  const host = hostOf(outside);
  const changes = outside.access === 'change';
  const does = String(outside.does ?? '').trim();
  const sent = sentText(settings);
  if (!outside.allowed) {
    const connection = outside.connection_name || 'This connection';
    const name = outside.connection_name || host;
    const text = changes
      ? squash(`This button changes something at ${host}. ${does} What is sent: ${sent}. Nothing else in the tool is sent. ${connection} is not allowed to make changes yet.`)
      : squash(`This button asks ${host} for something. ${does} What is sent: ${Object.values(settings).map((v) => clip(v, 120)).join(', ')}. Nothing else in the tool is sent.`);
    run.question = {
      text,
      choices: [{ label: changes ? `Allow ${name} to make changes` : `Allow ${name}`, kind: 'allow', connectionId: outside.connection_id, level: changes ? 'change' : 'read' }],
    };
    return undefined;
  }
  const pressKey = JSON.stringify([a.service, String(row.id), settings]);
  // A press the person said yes to for every row asks nothing more per row.
  const askedForAll = run.sendsConfirmed && a.confirm === true;
  if (changes && !askedForAll && !run.ctx.confirmed.has(pressKey)) {
    run.question = {
      text: squash(`This will change something at ${host}. ${does} What is sent: ${sent}.`),
      choices: [
        { label: 'Do it', kind: 'confirm', key: pressKey },
        { label: 'Not now', kind: 'decline', message: 'Nothing was sent.' },
      ],
    };
    return undefined;
  }
  run.ctx.onMessage('Asking the source.');
  let answer;
  try {
    answer = await run.ctx.client.toolUseService(a.service, settings);
  } catch (e) {
    return run.say(errorText(e, 'The source did not answer.').replace(/^Connector error \([^)]*\): /, '') || 'The source did not answer.');
  }
  const gives = answer?.gives && typeof answer.gives === 'object' ? answer.gives : {};
  let filled = 0;
  for (const [field, column] of Object.entries(a.outputs && typeof a.outputs === 'object' ? a.outputs : {})) {
    const v = gives[field];
    if (isBlank(v) || (typeof v === 'object')) continue;
    row[column] = typeof v === 'string' ? v.trim() : v;
    filled += 1;
  }
  if (a.stamp) row[a.stamp] = `${localDate(run.now())} ${localTime(run.now())}`;
  if (changes) return run.say(squash(`Done at ${host}. ${does}`));
  return run.say(filled ? `From ${host}.` : `${host} had nothing for that.`);
}

// Answering a source call's question: allowing the connection or saying "Do
// it" (then the button is pressed again), or "Not now".
export async function answerQuestion(choice, ctx) {
  if (choice.kind === 'decline') return { again: false, message: choice.message };
  if (choice.kind === 'confirm') {
    ctx.confirmed.add(choice.key);
    return { again: true, message: '' };
  }
  try {
    await ctx.client.setConnectionAccess(choice.connectionId, choice.level);
    return { again: true, message: '' };
  } catch {
    return { again: false, message: 'That could not be allowed from here. Allow it in Quorvel\'s Settings, under Connections.' };
  }
}
