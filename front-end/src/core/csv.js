// CSV files the page exports. Every field is quoted with inner quotes
// doubled, and a text cell that a spreadsheet would run as a formula (one
// starting with =, +, - or @, also after tabs, line ends or spaces, which a
// spreadsheet may drop as it reads the cell) gets a leading apostrophe so
// that it opens as text. Plain numbers such as -12.5 are left as they are: a
// spreadsheet reads them as numbers, never as formulas.

const FORMULA_START = /^[\t\r\n ]*[=+\-@]/;
const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

export function csvField(value) {
  let text = value === null || value === undefined ? '' : String(value);
  if (FORMULA_START.test(text) && !PLAIN_NUMBER.test(text)) text = `'${text}`;
  return `"${text.replace(/"/g, '""')}"`;
}

// Lines joined by "\n"; each line is a list of values.
export function csvText(lines) {
  return lines.map((values) => values.map(csvField).join(',')).join('\n');
}
