// A reading: what the worker answers for a file. Every field is always
// present; texts are made well-formed so that the answer line is valid JSON
// in UTF-8.

export function makeReading(fields) {
  return {
    status: fields.status ?? 'ok',
    text: (fields.text ?? '').toWellFormed(),
    kind: fields.kind ?? '',
    family: fields.family ?? '',
    label: fields.label ?? '',
    mime: fields.mime ?? '',
    meta: fields.meta ?? {},
    notices: (fields.notices ?? []).map((n) => String(n).toWellFormed()),
    stats: fields.stats ?? null,
    parts: fields.parts ?? [],
    uses: fields.uses ?? [],
    readers: fields.readers ?? '',
  };
}

// The text cut to `maxChars` characters (code points), with a notice when it
// was cut; maxChars absent or 0 keeps it whole. The program tells a cut
// reading by its notices (reading_was_cut), this one and a sheet's.
export function limitText(text, opts, notices) {
  const max = Number.isInteger(opts.maxChars) && opts.maxChars > 0 ? opts.maxChars : 0;
  if (!max || text.length <= max) return text;
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  notices.push(`Only the first ${max} of ${chars.length} characters are kept.`);
  return chars.slice(0, max).join('');
}

// The most rows a table keeps (opts.tableRows; 0 or absent keeps them all).
export function tableRowLimit(opts) {
  return Number.isInteger(opts.tableRows) && opts.tableRows > 0 ? opts.tableRows : Infinity;
}

// Tidy lines: no trailing blanks, at most one empty line in a row, none at
// either end.
export function tidyLines(text) {
  return text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((line) => line.replace(/\s+$/u, ''))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/^\n+|\n+$/g, '');
}
