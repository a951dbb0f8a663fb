// Ids made in the page (rows, parts, groups, ...) start from clock digits but
// are checked against the ids already present and never repeat: a repeated
// id would merge the wrong row in a three-way save or give two parts one id.

// `taken` is a Set, an array, or a function telling whether an id is in use.
export function uniqueId(prefix, taken, digits = 5, now = Date.now()) {
  return freshId(`${prefix}${String(now).slice(-digits)}`, taken);
}

// A new row's id. Rows are also added elsewhere at the same moment (the
// tool's own window, the phone, another browser), where the ids present here
// are not known, so a row id carries random letters as well as clock digits:
// two windows adding a row in the same millisecond still make two rows.
export function newRowId(taken, now = Date.now(), random = Math.random) {
  const letters = Math.floor(random() * 36 ** 4).toString(36).padStart(4, '0');
  return freshId(`row-${String(now).slice(-5)}${letters}`, taken);
}

// `base` itself when it is free, else the first free of base_2, base_3, ...
// (for ids made some other way, such as clock digits in base 36).
export function freshId(base, taken) {
  const used = typeof taken === 'function'
    ? taken
    : (id) => (taken instanceof Set ? taken.has(id) : Array.isArray(taken) ? taken.includes(id) : false);
  if (!used(base)) return base;
  for (let n = 2; ; n += 1) {
    const candidate = `${base}_${n}`;
    if (!used(candidate)) return candidate;
  }
}

// The ids held by a list of rows (or any objects with an `id`).
export function idsOf(rows) {
  const ids = new Set();
  if (Array.isArray(rows)) for (const r of rows) if (r && r.id !== undefined && r.id !== null) ids.add(String(r.id));
  return ids;
}
