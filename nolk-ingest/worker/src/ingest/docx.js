// The text of a Word document (mammoth): a paragraph, a heading or an item
// of a list a line, and a table a line a row, its cells between tabs, as a
// sheet's rows are read (sheet.js), so that a quote's lines of items stay
// rows of their cells.

let library = null;

async function load() {
  library ??= (await import('mammoth')).default;
  return library;
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

// The words of a piece of mammoth's HTML.
function textOf(html) {
  return html
    .replace(/<br\s*\/?>/g, ' ')
    .replace(/<[^>]*>/g, '')
    .replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name) => {
      if (name[0] === '#') {
        const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
        return Number.isFinite(code) ? String.fromCodePoint(code) : whole;
      }
      return ENTITIES[name.toLowerCase()] ?? whole;
    });
}

function blockLines(html, lines) {
  for (const m of html.matchAll(/<(p|h[1-6]|li)\b[^>]*>([\s\S]*?)<\/\1>/g)) {
    const text = textOf(m[2]).replace(/\s+/g, ' ').trim();
    if (text) lines.push(text);
  }
}

// The lines of the document's HTML, tables as rows of cells.
export function linesOfHtml(html) {
  const lines = [];
  let at = 0;
  for (const table of html.matchAll(/<table\b[\s\S]*?<\/table>/g)) {
    blockLines(html.slice(at, table.index), lines);
    for (const row of table[0].match(/<tr\b[\s\S]*?<\/tr>/g) ?? []) {
      const cells = (row.match(/<t[dh]\b[\s\S]*?<\/t[dh]>/g) ?? [])
        .map((cell) => textOf(cell.replace(/<\/p>/g, ' ')).replace(/[\t\s]+/g, ' ').trim());
      while (cells.length && cells[cells.length - 1] === '') cells.pop();
      if (cells.some((cell) => cell !== '')) lines.push(cells.join('\t'));
    }
    at = table.index + table[0].length;
  }
  blockLines(html.slice(at), lines);
  return lines;
}

export async function readDocx(bytes) {
  const mammoth = await load();
  let result;
  try {
    result = await mammoth.convertToHtml({ buffer: Buffer.from(bytes) });
  } catch (err) {
    throw new Error(`the Word document could not be read: ${err?.message ?? err}`);
  }
  return { text: linesOfHtml(result.value).join('\n') };
}
