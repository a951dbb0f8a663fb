// CSV files the page saves. Every field is quoted with its inner quotes
// doubled, and a cell that a spreadsheet would run as a formula (one that
// starts with =, +, - or @) is written with a leading apostrophe so that it
// stays text. A plain number (such as -12.5) is left as it is.

const FORMULA_START = /^[=+\-@]/;
const PLAIN_NUMBER = /^[-+]?(\d+(\.\d*)?|\.\d+)$/;

export function csvField(value) {
  let text = value === null || value === undefined ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value);
  if (FORMULA_START.test(text) && !PLAIN_NUMBER.test(text)) text = `'${text}`;
  return `"${text.replace(/"/g, '""')}"`;
}

// Lines of fields joined by CRLF, with a final CRLF.
export function toCsv(lines) {
  return lines.map((fields) => fields.map(csvField).join(',')).join('\r\n') + '\r\n';
}

// Rows of objects under a header: the given columns, else the first row's keys.
export function rowsToCsv(rows, columns = null) {
  const list = Array.isArray(rows) ? rows.filter((r) => r && typeof r === 'object') : [];
  const header = columns ?? (list[0] ? Object.keys(list[0]) : []);
  return toCsv([header, ...list.map((r) => header.map((k) => r[k]))]);
}

export const CSV_TYPE = 'text/csv;charset=utf-8';
