// The cells of a spreadsheet, one line a row with its cells separated by
// tabs (read-excel-file). A workbook of several sheets gets a "## <sheet>"
// line before each sheet's rows.

import { tableRowLimit } from './reading.js';

let library = null;

async function load() {
  library ??= (await import('read-excel-file/node')).default;
  return library;
}

function cellText(value) {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) return '';
    const iso = value.toISOString();
    return iso.endsWith('T00:00:00.000Z') ? iso.slice(0, 10) : iso.replace('.000Z', 'Z');
  }
  // Tabs and line breaks inside a cell would split it.
  return String(value).replace(/[\t\r\n]+/g, ' ').trim();
}

function rowText(row) {
  const cells = row.map(cellText);
  while (cells.length && cells[cells.length - 1] === '') cells.pop();
  return cells.join('\t');
}

export async function readXlsx(bytes, opts) {
  const readExcelFile = await load();
  let sheets;
  try {
    sheets = await readExcelFile(Buffer.from(bytes));
  } catch (err) {
    throw new Error(`the spreadsheet could not be read: ${err?.message ?? err}`);
  }
  const limit = tableRowLimit(opts);
  const notices = [];
  const blocks = [];
  let rows = 0;
  for (const { sheet, data } of sheets) {
    const lines = data.map(rowText).filter((line) => line !== '');
    if (lines.length > limit) notices.push(`${sheet}: only the first ${limit} of ${lines.length} rows are kept.`);
    const kept = lines.slice(0, limit);
    rows += kept.length;
    if (sheets.length > 1) blocks.push([`## ${sheet}`, ...kept].join('\n'));
    else blocks.push(kept.join('\n'));
  }
  return { text: blocks.join('\n\n'), sheets: sheets.map((s) => s.sheet), rows, notices };
}
