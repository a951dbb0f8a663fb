// A part's settings in the inspector: which of its kind's options show, what
// each holds now, reading a typed value and applying it to the part.
// Options are the parts library's PartOption records (prop, name, says,
// takes, min, max, choices, holds, max_items, unit, needs, steps, kept).

import { readNumber } from '../../logic/readers.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

const AGGREGATE = /^\s*(SUM|AVG|COUNT|MAX|MIN)\s*\(\s*([A-Za-z0-9_]+)(?:\.([A-Za-z0-9_]+))?\s*\)\s*$/i;
const FN_WORDS = { SUM: 'total', AVG: 'average', COUNT: 'count', MAX: 'highest', MIN: 'lowest' };
const WORD_FNS = Object.fromEntries(Object.entries(FN_WORDS).map(([fn, word]) => [word, fn]));

// {fn, list, column} of a plain aggregate formula, or null.
export function plainAggregate(formula) {
  const m = AGGREGATE.exec(String(formula ?? ''));
  if (!m) return null;
  return { fn: m[1].toUpperCase(), list: m[2], column: m[3] ?? null };
}

function propsOf(part) {
  return isObject(part?.props) ? part.props : {};
}

function readPath(object, path) {
  let value = object;
  for (const key of path.split('.')) {
    if (!isObject(value) || !(key in value)) return undefined;
    value = value[key];
  }
  return value;
}

export function shownOptions(part, options) {
  const props = propsOf(part);
  return (Array.isArray(options) ? options : []).filter((option) => {
    const prop = String(option?.prop ?? '');
    if (!prop) return false;
    if (option.needs) {
      const v = readPath(props, String(option.needs));
      if (v === undefined || v === null) return false;
    }
    if (prop.startsWith('@')) return plainAggregate(part.formula) !== null;
    if (prop.includes('.')) {
      const head = prop.split('.')[0];
      return head === 'settings' || isObject(props[head]);
    }
    return true;
  });
}

// What the option holds now (undefined when unset).
export function currentValue(part, option) {
  const prop = String(option.prop);
  if (prop === '@shows') {
    const agg = plainAggregate(part.formula);
    return agg ? FN_WORDS[agg.fn] : undefined;
  }
  if (prop === '@of') return plainAggregate(part.formula)?.column ?? undefined;
  const value = readPath(propsOf(part), prop);
  return value === null ? undefined : value;
}

// The columns of the table bound to the part's list: [{name, holds}].
export function tableColumns(part, parts) {
  const table = (Array.isArray(parts) ? parts : []).find((p) => p.widget_type === 'data.grid'
    && p.binding_key === part.binding_key && Array.isArray(propsOf(p).columns));
  if (!table) return [];
  const props = propsOf(table);
  const holds = (column) => {
    for (const [key, kind] of [['number_columns', 'number'], ['date_columns', 'date'], ['tick_columns', 'tick'], ['photo_columns', 'photo']]) {
      if (Array.isArray(props[key]) && props[key].includes(column)) return kind;
    }
    return 'text';
  };
  return props.columns.map((name) => ({ name: String(name), holds: holds(name) }));
}

export function columnsFor(option, part, parts) {
  const wanted = option.holds;
  return tableColumns(part, parts).filter((c) => !wanted || wanted === 'any' || c.holds === wanted);
}

const refuse = (option) => ({ error: `${option.name}: that is not something it takes. ${option.says ?? ''}`.trimEnd() });

// Reads a typed (or ticked) value: {value} (undefined value = unset) or {error}.
export function readOptionValue(option, raw, { part, parts } = {}) {
  const takes = option.takes;
  if (takes === 'yes_no') {
    if (raw === true || raw === false) return { value: raw };
    const text = String(raw ?? '').trim().toLowerCase();
    if (text === '') return { value: undefined };
    return { value: text === 'yes' || text === 'true' };
  }
  const text = String(raw ?? '').trim();
  if (text === '') return { value: undefined };
  switch (takes) {
    case 'number': {
      // A figure as the one reader of written values reads it: "1,250" is
      // 1250 and "1,5" 1.5, never 15.
      const n = readNumber(text);
      if (n === null) return refuse(option);
      if (typeof option.min === 'number' && n < option.min) return refuse(option);
      if (typeof option.max === 'number' && n > option.max) return refuse(option);
      if (Array.isArray(option.steps) && option.steps.length && !option.steps.includes(n)) return refuse(option);
      return { value: n };
    }
    case 'choice': {
      const found = (Array.isArray(option.choices) ? option.choices : []).find((c) => String(c).toLowerCase() === text.toLowerCase());
      return found === undefined ? refuse(option) : { value: found };
    }
    case 'column': {
      const found = columnsFor(option, part, parts).find((c) => c.name === text);
      return found ? { value: found.name } : refuse(option);
    }
    case 'date':
      return /^\d{4}-\d{2}-\d{2}$/.test(text) ? { value: text } : refuse(option);
    case 'time': {
      const m = /^(\d{2}):(\d{2})$/.exec(text);
      return m && Number(m[1]) <= 23 && Number(m[2]) <= 59 ? { value: text } : refuse(option);
    }
    case 'words': {
      const items = text.split(',').map((s) => s.trim()).filter((s) => s);
      const most = typeof option.max_items === 'number' ? option.max_items : 12;
      if (!items.length || items.length > most || items.some((s) => [...s].length > 60)) return refuse(option);
      return { value: items };
    }
    default: {
      const most = typeof option.max === 'number' ? option.max : 200;
      return [...text].length > most ? refuse(option) : { value: text };
    }
  }
}

// The part with the value applied: {part} or {error} (a value that is not
// allowed for the part's formula or props).
export function applyOptionValue(part, option, value) {
  const prop = String(option.prop);
  if (prop === '@of' || prop === '@shows') {
    const agg = plainAggregate(part.formula);
    if (!agg || value === undefined) return refuse(option);
    if (prop === '@of') {
      if (agg.fn === 'COUNT') return refuse(option);
      return { part: { ...part, formula: `${agg.fn}(${agg.list}.${value})` } };
    }
    const fn = WORD_FNS[String(value).toLowerCase()];
    if (!fn) return refuse(option);
    if (fn === 'COUNT') return { part: { ...part, formula: `COUNT(${agg.list})` } };
    if (!agg.column) return refuse(option);
    return { part: { ...part, formula: `${fn}(${agg.list}.${agg.column})` } };
  }
  const props = { ...propsOf(part) };
  if (prop.includes('.')) {
    const [head, ...rest] = prop.split('.');
    const key = rest.join('.');
    let inner;
    if (isObject(props[head])) inner = { ...props[head] };
    else if (head === 'settings') inner = {};
    else return refuse(option);
    if (value === undefined) delete inner[key];
    else inner[key] = value;
    props[head] = inner;
  } else if (value === undefined) delete props[prop];
  else props[prop] = value;
  return { part: { ...part, props } };
}

// The banner after a change: '"Title": option name was changed.'
export function changedBanner(part, option) {
  const name = String(option.name ?? '');
  return `"${part.title}": ${name.charAt(0).toLowerCase()}${name.slice(1)} was changed.`;
}

// The data key an option's `kept` names for the part ("{id}" replaced).
export function keptKey(option, part) {
  return option.kept ? String(option.kept).replaceAll('{id}', part.id) : null;
}
