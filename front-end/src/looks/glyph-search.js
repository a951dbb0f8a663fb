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

// The glyph whose name best matches the title's words, or null.
export function bestGlyph(title, icons) {
  const asked = words(title).filter((w) => w.length > 2).map((w) => {
    const forms = new Set([w]);
    for (const e of ENDINGS) if (w.endsWith(e) && w.length > e.length) forms.add(w.slice(0, -e.length));
    return forms;
  });
  if (!asked.length) return null;
  let best = null;
  let bestScore = 0;
  for (const [name] of icons) {
    const parts = name.split('-');
    let score = 0;
    for (const forms of asked) if (parts.some((p) => forms.has(p))) score += 3;
    if (score > bestScore) {
      best = name;
      bestScore = score;
    }
  }
  return best;
}
