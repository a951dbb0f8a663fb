// Finding glyphs for words: the symbol search of the app dialog and the
// best glyph for a tool's title. `icons` is the icon table: rows of
// [name, search words joined by blanks, drawing], in table order.

function words(text) {
  return String(text ?? '').toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean);
}

// Glyph names for a search text, best first; with no words the first
// glyphs of the table.
export function findGlyphs(text, icons, limit = 120) {
  const asked = words(text);
  if (!asked.length) return icons.slice(0, limit).map((row) => row[0]);
  const scored = [];
  for (const [name, searchWords] of icons) {
    const parts = name.split('-');
    const tags = String(searchWords).split(' ').filter(Boolean);
    let score = 0;
    let excluded = false;
    for (const w of asked) {
      if (parts.includes(w)) score += 6;
      else if (parts.some((p) => p.startsWith(w))) score += 4;
      else if (tags.includes(w)) score += 2;
      else if (tags.some((t) => t.startsWith(w))) score += 1;
      else {
        excluded = true;
        break;
      }
    }
    if (!excluded && score > 0) scored.push({ name, score });
  }
  scored.sort((a, b) => b.score - a.score || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return scored.slice(0, limit).map((s) => s.name);
}

const ENDINGS = ['ies', 'es', 's', 'ing'];

// For each word of the glyph names, the positions in the table of the
// glyphs whose names hold it (made once per table: a page of tiles asks for
// the best glyph of every tool).
const namePartIndex = new WeakMap();
function partIndexOf(icons) {
  let index = namePartIndex.get(icons);
  if (!index) {
    index = new Map();
    icons.forEach(([name], at) => {
      for (const part of new Set(String(name).split('-'))) {
        if (!index.has(part)) index.set(part, []);
        index.get(part).push(at);
      }
    });
    namePartIndex.set(icons, index);
  }
  return index;
}

// Words that say what a tool does with its subject, not what the subject is
// ("Track my monthly expenses" is about money, not railways), and words of
// money spent, which no glyph's name holds: they ask for the wallet. The
// program's own choice of a glyph takes the same words so.
const DOING_WORDS = new Set(['track', 'tracks', 'tracker', 'trackers', 'tracking', 'log', 'logs', 'logger', 'logging',
  'manage', 'manager', 'managing']);
const MONEY_WORDS = new Set(['expense', 'expenses', 'spending', 'spend', 'cost', 'costs', 'budget', 'budgets', 'bill',
  'bills', 'finances']);

// The glyph whose name best matches the title's words, or null: each word
// (or the word less a plural or -ing ending) that is a word of the glyph's
// name counts 3; the highest count wins, the first in the table of equal ones.
export function bestGlyph(title, icons) {
  const subject = words(title).filter((w) => w.length > 2 && !DOING_WORDS.has(w));
  const asked = subject.map((w) => (MONEY_WORDS.has(w) ? 'wallet' : w)).map((w) => {
    const forms = new Set([w]);
    for (const e of ENDINGS) if (w.endsWith(e) && w.length > e.length) forms.add(w.slice(0, -e.length));
    return forms;
  });
  if (!asked.length) return null;
  const index = partIndexOf(icons);
  const scores = new Map();
  for (const forms of asked) {
    const hit = new Set();
    for (const form of forms) for (const at of index.get(form) ?? []) hit.add(at);
    for (const at of hit) scores.set(at, (scores.get(at) ?? 0) + 3);
  }
  let best = -1;
  let bestScore = 0;
  for (const [at, score] of scores) {
    if (score > bestScore || (score === bestScore && at < best)) {
      best = at;
      bestScore = score;
    }
  }
  return best < 0 ? null : icons[best][0];
}
