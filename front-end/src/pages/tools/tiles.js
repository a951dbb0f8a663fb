// What a tile on the Tools page says about a tool: its rows, their total,
// the rows its table rules flag, and its status line.

const ROW_LIST_KEYS = ['items', 'records', 'expenses', 'activities', 'stops'];
const EXAMPLE_TOOLS = new Set(['app-renovation-tracker', 'app-weekend-itinerary']);
// Rules on these worked-out columns flag rows by dates that move every day;
// the tiles leave them out.
const MOVING_DATE_OPS = new Set(['days_between', 'days_until_yearly', 'years_between']);

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function isExampleTool(appId) {
  return EXAMPLE_TOOLS.has(appId);
}

// The tool's rows: the first of the usual list keys that holds a non-empty
// list, else every list of objects under a key not beginning "__", joined.
export function tileRows(data) {
  if (!isObject(data)) return [];
  for (const key of ROW_LIST_KEYS) {
    if (Array.isArray(data[key]) && data[key].length) return data[key];
  }
  const rows = [];
  for (const [key, value] of Object.entries(data)) {
    if (key.startsWith('__') || !Array.isArray(value)) continue;
    if (value.length && value.every(isObject)) rows.push(...value);
  }
  return rows;
}

export function countLabel(rows) {
  const n = Array.isArray(rows) ? rows.length : 0;
  if (n === 0) return 'Ready';
  return `${n} ${n === 1 ? 'item' : 'items'}`;
}

// Formatters are made once per locale: making one costs far more than using
// it, and a page of tiles formats hundreds of figures and dates.
const formatters = new Map();
function formatter(kind, locale) {
  const key = `${kind}|${locale ?? ''}`;
  if (!formatters.has(key)) {
    formatters.set(key, kind === 'money'
      ? new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })
      : new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', year: 'numeric' }));
  }
  return formatters.get(key);
}

export function money(value, locale) {
  return `$${formatter('money', locale).format(Number(value))}`;
}

// "$1,234.50" over the rows' first non-zero `amount`, `cost` or `value`;
// null when no row had one.
export function totalLabel(rows, locale) {
  let sum = 0;
  let any = false;
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!isObject(row)) continue;
    for (const key of ['amount', 'cost', 'value']) {
      const v = row[key];
      if (typeof v === 'number' && Number.isFinite(v) && v !== 0) {
        sum += v;
        any = true;
        break;
      }
    }
  }
  return any ? money(sum, locale) : null;
}

// The rows each table's rules flag, grouped by tone and label: "bad" before
// "warn", then the largest count first; "good" is not counted. `firstFlag`
// (rules, row, data) gives the {tone, label} of the first rule that flags
// the row, or null (the parts' row rules).
export function flaggedGroups(blueprint, data, firstFlag) {
  const groups = new Map();
  const parts = Array.isArray(blueprint?.widgets) ? blueprint.widgets : [];
  for (const part of parts) {
    if (!part || part.widget_type !== 'data.grid') continue;
    const props = isObject(part.props) ? part.props : {};
    const rules = Array.isArray(props.row_rules) ? props.row_rules : [];
    const workedOut = isObject(props.worked_out) ? props.worked_out : {};
    const counted = rules.filter((rule) => {
      const op = workedOut[rule?.column]?.op;
      return !MOVING_DATE_OPS.has(op);
    });
    if (!counted.length) continue;
    const rows = Array.isArray(data?.[part.binding_key]) ? data[part.binding_key] : [];
    for (const row of rows) {
      const flag = firstFlag(counted, row, data);
      if (!flag) continue;
      const tone = flag.tone === 'bad' || flag.tone === 'good' ? flag.tone : 'warn';
      if (tone === 'good') continue;
      const label = String(flag.label || 'Flagged');
      const key = `${tone}\u0000${label}`;
      const group = groups.get(key) || { tone, label, count: 0 };
      group.count += 1;
      groups.set(key, group);
    }
  }
  const toneRank = (t) => (t === 'bad' ? 0 : 1);
  return [...groups.values()].sort((a, b) => toneRank(a.tone) - toneRank(b.tone) || b.count - a.count);
}

// The "Flagged" fact: the first group's count and label, "+N" for the rows
// of the other groups, every group in the tooltip.
export function flaggedFact(groups) {
  if (!groups.length) return null;
  const write = (g) => `${g.count} ${g.label.toLowerCase()}`;
  const rest = groups.slice(1).reduce((sum, g) => sum + g.count, 0);
  return {
    text: `${write(groups[0])}${rest ? ` +${rest}` : ''}`,
    tone: groups[0].tone,
    tooltip: groups.map(write).join(', '),
  };
}

// The status line of a tile, and whether its dot is marked good.
export function tileStatus({ appId, description, partCount, rowCount }) {
  const example = isExampleTool(appId);
  const text = String(description ?? '');
  const notBuilt = text.startsWith('Nothing built yet') || text.startsWith('Blank canvas');
  let status;
  if (example) status = 'Example';
  else if (notBuilt) status = 'Not built';
  else if (partCount > 0 || rowCount > 0) status = rowCount > 0 ? 'In use' : 'No rows yet';
  else status = 'Ready';
  const good = example || rowCount > 0 || (partCount === 0 && !notBuilt);
  return { status, good };
}

// `updated_at` as a short local date, "Mar 5, 2026"; the raw text when it is
// not a date.
export function shortDate(text, locale) {
  const d = new Date(String(text ?? ''));
  if (Number.isNaN(d.getTime())) return String(text ?? '');
  return formatter('date', locale).format(d);
}
