// What the editor can offer from a tool's parts alone: quick answers for a
// big number, the suggestion strip (instant connections, waiting notes,
// kinds worth adding) and the links between parts.

import { addedNumberColumns, columnFacts, isMoneyColumn } from '../../parts/table-logic.js';
import { effectiveWorkedOut } from '../../logic/worked-out.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const propsOf = (part) => (isObject(part?.props) ? part.props : {});
const partsOf = (blueprint) => (Array.isArray(blueprint?.widgets) ? blueprint.widgets : []);

// ---- quick answers of a big number

const MONEY_COLUMN = /amount|cost|price|total|charge|fee|paid|owed|spent|income|value/;

// The table's number columns are those it declares, followed by the number
// columns the person added to its rows (`data`, the tool's data).
export function quickAnswers(metric, parts, data = {}) {
  const grids = (Array.isArray(parts) ? parts : []).filter((p) => p.widget_type === 'data.grid');
  const page = propsOf(metric).page;
  const table = grids.find((p) => propsOf(p).page === page) || grids[0];
  if (!table || !table.binding_key) return null;
  const list = table.binding_key;
  const props = propsOf(table);
  let column;
  const workedOut = Array.isArray(props.worked_out)
    ? props.worked_out.filter((e) => isObject(e) && typeof e.key === 'string').map((e) => e.key)
    : isObject(props.worked_out) ? Object.keys(props.worked_out) : [];
  const rows = Array.isArray(data?.[list]) ? data[list] : [];
  const numbers = [...(Array.isArray(props.number_columns) ? props.number_columns.map(String) : [])];
  for (const c of addedNumberColumns(table, rows, list)) if (!numbers.includes(c)) numbers.push(c);
  if (workedOut.length) column = workedOut[0];
  else if (numbers.length) column = numbers.at(-1);
  else if (Array.isArray(props.columns)) column = '';
  else column = 'amount';
  const spaced = column.replace(/_/g, ' ');
  // Each answer says what it makes: the title it gives the big number and
  // how its figure shows, in the table's money only when it is money (a
  // count, or a figure of hours or litres, is a plain number).
  const facts = columnFacts(table, effectiveWorkedOut(table, data), rows);
  const money = column !== '' && isMoneyColumn(column, facts) ? facts.currency : 'plain';
  const chips = [{ label: 'Count', formula: `COUNT(${list})`, note: 'Count the rows', title: 'Number of rows', unit: 'plain', shows: 'the number of rows' }];
  if (column) {
    chips.push(
      { label: 'Total', formula: `SUM(${list}.${column})`, note: `Show the total of ${spaced}`, title: `Total ${spaced}`, unit: money, shows: `the total of ${spaced}` },
      { label: 'Average', formula: `AVG(${list}.${column})`, note: `Show the average ${spaced}`, title: `Average ${spaced}`, unit: money, shows: `the average ${spaced}` },
      { label: 'Highest', formula: `MAX(${list}.${column})`, note: `Show the highest ${spaced}`, title: `Highest ${spaced}`, unit: money, shows: `the highest ${spaced}` },
      { label: 'Lowest', formula: `MIN(${list}.${column})`, note: `Show the lowest ${spaced}`, title: `Lowest ${spaced}`, unit: money, shows: `the lowest ${spaced}` },
    );
    if (MONEY_COLUMN.test(column)) {
      chips.push({
        label: 'GST', formula: `SUM(${list}.${column}) / 11`, note: 'Show the GST included in the total (one eleventh)',
        title: 'GST included', unit: money === 'plain' ? facts.currency : money, shows: 'the GST included in the total',
      });
    }
  }
  return { list, column, chips };
}

// A big number given a quick answer: its formula and note, its title named
// for what it now shows (a title the person kept stays), and its figure
// shown in money or plain as the answer is. Answers {part, banner}.
export function applyQuickAnswer(part, chip) {
  const props = isObject(part.props) ? { ...part.props } : {};
  props.unit = chip.unit;
  if (chip.unit === 'plain') delete props.prefix;
  const kept = part.title_locked === true;
  const title = kept ? part.title : chip.title;
  const banner = kept
    ? `"${part.title}" now shows ${chip.shows}. Its name was kept, as you set it: change it under Name if it no longer fits.`
    : `"${title}" updated: it now shows ${chip.shows}.`;
  return { part: { ...part, formula: chip.formula, note: chip.note, title, props }, banner };
}

// ---- the suggestion strip

const TRIP_KINDS = new Set(['data.map', 'data.timeline', 'data.itinerary_day']);
const REBIND_KINDS = new Set(['viz.bar', 'viz.donut', 'viz.gauge', 'viz.waterfall', 'viz.radar', 'text.stat_ribbon', 'media.dropzone']);
const has = (text, words) => words.some((w) => text.includes(w));
// A date with its year (1/11/2024, 2024-11-01) taken out of a note, so that
// none of its numbers reads as a rule's word: 1/11 of 1/11/2024 is no GST.
const DATED = /(?<![\d./-])\d{1,2}([/.-])\d{1,2}\1(?:\d{4}|\d{2})(?![\d/-])|\b\d{4}-\d{1,2}-\d{1,2}\b/g;
const undated = (text) => text.replace(DATED, ' ');
const quoted = (part) => `"${part.title}"`;

export function isTripTool(blueprint) {
  const parts = partsOf(blueprint);
  const request = String(blueprint?.global_prompt ?? '').toLowerCase();
  return parts.some((p) => TRIP_KINDS.has(p.widget_type) || p.binding_key === 'activities'
    || has(String(p.note ?? '').toLowerCase(), ['trip', 'itinerary', 'flight']))
    || has(request, ['trip', 'itinerary']);
}

// The strip's contents, or null when it has nothing to say. `everyday` is
// the set of everyday kinds; `labelOf(kind)` a kind's label.
export function suggestionStrip(blueprint, { everyday, labelOf }) {
  const parts = partsOf(blueprint);
  if (!parts.length || parts.some((p) => p.widget_type === 'sketch.box')) return null;
  const trip = isTripTool(blueprint);
  const list = trip ? 'activities' : 'expenses';
  const amount = trip ? 'cost' : 'amount';
  const other = trip ? 'expenses' : 'activities';
  const connections = [];
  for (const part of parts) {
    const note = undated(String(part.note ?? '').toLowerCase());
    if (note.trim()) {
      const gst = `SUM(${list}.${amount}) / 11`;
      let formula = null;
      let describe = '';
      if (has(note, ['gst', '1/11', 'tax']) && part.formula !== gst) {
        formula = gst;
        describe = `the GST in ${quoted(part)}`;
      } else if (has(note, ['average', 'avg', 'mean'])) {
        formula = `AVG(${list}.${amount})`;
        describe = `the average in ${quoted(part)}`;
      } else if (has(note, ['count', 'how many'])) {
        formula = `COUNT(${list})`;
        describe = `the count in ${quoted(part)}`;
      } else if (has(note, ['max', 'highest', 'peak'])) {
        formula = `MAX(${list}.${amount})`;
        describe = `the highest amount in ${quoted(part)}`;
      } else if (has(note, ['sum', 'total']) && !part.formula) {
        formula = `SUM(${list}.${amount})`;
        describe = `the total in ${quoted(part)}`;
      }
      if (formula) connections.push({ partId: part.id, formula, describe });
    }
    if ((part.widget_type.startsWith('data.') || REBIND_KINDS.has(part.widget_type)) && part.binding_key === other) {
      connections.push({ partId: part.id, bindingKey: list, describe: `the rows in ${quoted(part)}` });
    }
  }
  const waiting = parts.filter((p) => String(p.note ?? '').trim() !== '' && p.note !== propsOf(p).built_note);
  const present = new Set(parts.map((p) => p.widget_type));
  const offers = [];
  if (trip) {
    for (const [kind, label] of [['data.map', 'Route map'], ['data.itinerary_day', 'Day-by-day card'], ['data.checklist', 'Checklist']]) {
      if (!present.has(kind)) offers.push({ kind, label });
    }
  } else {
    if (!present.has('viz.metric')) offers.push({ kind: 'viz.metric', label: 'Big number' });
    if (!present.has('viz.donut') && !present.has('viz.bar')) offers.push({ kind: 'viz.donut', label: 'Donut chart' });
    if (!present.has('viz.waterfall')) offers.push({ kind: 'viz.waterfall', label: 'Waterfall chart' });
  }
  if (!present.has('data.grid')) offers.push({ kind: 'data.grid', label: 'Table' });
  const add = offers.filter((o) => everyday.has(o.kind)).slice(0, 2);
  if (!connections.length && !waiting.length && !add.length) return null;

  let summary;
  if (connections.length) {
    const named = connections.slice(0, 2).map((c) => c.describe).join(' and ');
    summary = `Quorvel can fill in ${named}${connections.length > 2 ? `, and ${connections.length - 2} more` : ''}.`;
  } else if (waiting.length) {
    summary = waiting.length === 1 ? '1 note is waiting. Press Build tool to use it.' : `${waiting.length} notes are waiting. Press Build tool to use them.`;
  } else {
    summary = 'A chart or total would make use of these rows.';
  }
  const kept = parts.filter((p) => p.title_locked).length;
  const details = [
    trip ? 'This looks like a trip plan.' : 'This looks like a list of costs.',
    `${parts.length} ${parts.length === 1 ? 'part' : 'parts'} on the page, ${kept} with a kept name.`,
    ...connections.map((c) => `Can connect ${c.describe}.`),
    ...parts.filter((p) => String(p.note ?? '').trim()).map((p) => `Note on ${quoted(p)}: ${p.note}`),
  ];
  if (add.length) details.push(`You could add: ${add.map((o) => (labelOf(o.kind) || o.label).toLowerCase()).join(', ')}.`);
  return { trip, summary, details, connections, add };
}

// Applies the strip's connections; names kept by the user stay.
export function applyConnections(blueprint, connections) {
  const byPart = new Map();
  for (const c of connections) byPart.set(c.partId, { ...(byPart.get(c.partId) || {}), ...c });
  let count = 0;
  const widgets = partsOf(blueprint).map((part) => {
    const c = byPart.get(part.id);
    if (!c) return part;
    count += 1;
    const next = { ...part };
    if (c.formula) next.formula = c.formula;
    if (c.bindingKey) next.binding_key = c.bindingKey;
    return next;
  });
  return { blueprint: { ...blueprint, widgets }, count };
}

// ---- links between parts

const FEEDER_CATEGORIES = new Set(['Form Inputs', 'Files & Media', 'Phone & Field Sensors']);

function namesList(text, lists) {
  const lower = String(text ?? '').toLowerCase();
  for (const list of lists) {
    const re = new RegExp(`(^|[^a-z0-9_])${list.toLowerCase().replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?![a-z0-9_])`);
    if (re.test(lower)) return list;
  }
  return null;
}

// The links of the tool: [{from, to, dashed}] between part ids: feeders add
// rows to a list's table (dashed), the table is read by the others (solid).
// `categoryOf(kind)` gives a kind's category.
export function partLinks(blueprint, data, categoryOf) {
  const lists = Object.keys(isObject(data) ? data : {}).filter((k) => Array.isArray(data[k])).sort();
  const formulas = Array.isArray(blueprint?.deterministic_formulas) ? blueprint.deterministic_formulas : [];
  const targetList = new Map();
  for (const f of formulas) {
    const list = namesList(f.expression, lists);
    if (list) targetList.set(f.target_state_key, list);
  }
  const byList = new Map();
  for (const part of partsOf(blueprint)) {
    const list = namesList(part.formula, lists)
      || (lists.includes(part.binding_key) ? part.binding_key : null)
      || targetList.get(part.binding_key) || null;
    if (!list) continue;
    if (!byList.has(list)) byList.set(list, []);
    byList.get(list).push(part);
  }
  const links = [];
  for (const parts of byList.values()) {
    if (parts.length < 2) continue;
    const source = parts.find((p) => p.widget_type === 'data.grid') || parts.find((p) => categoryOf(p.widget_type) === 'Data Views');
    const rest = parts.filter((p) => p !== source);
    const feeders = rest.filter((p) => FEEDER_CATEGORIES.has(categoryOf(p.widget_type)) && p.widget_type !== 'media.gallery');
    const readers = rest.filter((p) => !feeders.includes(p));
    if (source) {
      for (const f of feeders) links.push({ from: f.id, to: source.id, dashed: true });
      for (const r of readers) links.push({ from: source.id, to: r.id, dashed: false });
    } else {
      for (const f of feeders) for (const r of readers) links.push({ from: f.id, to: r.id, dashed: true });
    }
  }
  return links;
}
