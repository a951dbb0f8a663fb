// What a tile on the Tools page says about a tool: its figures and flagged
// rows as words, and its status line. The figures themselves (rows, the
// tool's own figure, the rows its table rules flag) come worked out by
// load_tool_tiles.

import { formatMoney, formatNumber } from '../../core/values.js';
import { otherCurrencyWords } from '../../logic/readers.js';

// The tiles the Tools page makes at once and at each step after: those of
// a window's height (the first screen's paint waits for every tile made with
// it, even those below the window). The sizes are a tile's least width and
// usual height (with the gap between tiles), which count at least as many
// tiles as fit.
const TILE_WIDTH = 260 + 14;
const TILE_HEIGHT = 178 + 14;

export function tilesInAScreen(win = globalThis) {
  const [width, height] = windowSize(win);
  return Math.max(1, Math.floor(width / TILE_WIDTH)) * Math.ceil(height / TILE_HEIGHT);
}

// The window's size in CSS pixels as its media queries see it (the same as
// innerWidth and innerHeight). Asked for before the first screen, innerWidth
// would have the browser lay out the page as it stands (the entry page's
// placeholder) just to answer, which a media query never needs; so the size
// is found by halving, a query for each step.
function windowSize(win) {
  if (typeof win.matchMedia !== 'function') return [Number(win.innerWidth) || 1360, Number(win.innerHeight) || 880];
  const largest = (side) => {
    let fits = 0;
    let tooLarge = 1 << 15;
    while (tooLarge - fits > 1) {
      const middle = (fits + tooLarge) >> 1;
      if (win.matchMedia(`(min-${side}: ${middle}px)`).matches) fits = middle;
      else tooLarge = middle;
    }
    return fits;
  };
  return [largest('width') || 1360, largest('height') || 880];
}

const EXAMPLE_TOOLS = new Set(['app-renovation-tracker', 'app-weekend-itinerary']);

export function isExampleTool(appId) {
  return EXAMPLE_TOOLS.has(appId);
}

export function countLabel(rows) {
  const n = Array.isArray(rows) ? rows.length : 0;
  if (n === 0) return 'Ready';
  return `${n} ${n === 1 ? 'item' : 'items'}`;
}

// Date formatters are made once per locale: making one costs far more than
// using it, and a page of tiles formats hundreds of dates.
export const SHORT_DATE = { month: 'short', day: 'numeric', year: 'numeric' };
const formatters = new Map();
function dateFormatter(locale) {
  const key = locale ?? '';
  if (!formatters.has(key)) formatters.set(key, new Intl.DateTimeFormat(locale, SHORT_DATE));
  return formatters.get(key);
}

// The "Flagged" fact of the flagged groups ({tone, label, count}, "bad"
// first, then the largest): the first group's count and label, "+N" for
// the rows of the other groups, every group in the tooltip.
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

// The figure fact of a tile: the figure the tool shows under its own title
// ("Unpaid total", else "Total"), money as money, a count or a plain number
// as it is, another unit after the number ("81.6 kg"); null without one. A
// total of money that counts rows in other currencies says which
// ("$1,378.90 incl. EUR, GBP"), and in its tooltip what its page says.
export function figureFact({ total, total_label: label, total_unit: unit, total_others: others }) {
  if (typeof total !== 'number' || !Number.isFinite(total)) return null;
  const name = typeof label === 'string' && label.trim() ? label.trim() : 'Total';
  const u = typeof unit === 'string' && unit ? unit : 'AUD';
  const number = formatNumber(total, 0, 2);
  const text = u === 'AUD' || u === '$' ? formatMoney(total) : u === 'plain' ? number : `${number} ${u}`;
  const codes = others && Array.isArray(others.currencies) ? others.currencies.filter((c) => typeof c === 'string') : [];
  const title = otherCurrencyWords(Number(others?.rows), codes, u);
  return title ? { label: name, text: `${text} incl. ${codes.join(', ')}`, title } : { label: name, text };
}

// The status line of a tile, and whether its dot is marked good. A tool
// whose data cannot be read says so first: its rows are not none, they are
// in a file the program could not read.
export function tileStatus({ appId, description, partCount, rowCount, dataUnreadable = false }) {
  if (dataUnreadable) return { status: 'Its data cannot be read', good: false };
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

// The first date formatter a page's process makes waits for the browser to
// read its locale data (a tenth of a second and more): the start-up script
// leaves under this key how to have a worker make one aside, and the Tools
// page starts it once its first tiles are painted (read beside that paint,
// the locale data would take the processor time the paint waits for), so
// that it is in by the time the tiles show their dates.
export const DATE_FORMATS_KEY = '__quorvelReadDateFormats';

export function readDateFormatsAside(win = globalThis) {
  const start = win[DATE_FORMATS_KEY];
  if (typeof start !== 'function') return;
  delete win[DATE_FORMATS_KEY];
  start();
}

// `updated_at` as a short local date, "Mar 5, 2026"; the raw text when it is
// not a date.
export function shortDate(text, locale) {
  const d = new Date(String(text ?? ''));
  if (Number.isNaN(d.getTime())) return String(text ?? '');
  return dateFormatter(locale).format(d);
}
