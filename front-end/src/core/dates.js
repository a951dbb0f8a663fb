// Dates the page stamps and the dates rows are tested against are the local
// calendar date, never the UTC one (which is a day off around midnight).

function pad(n, width = 2) {
  return String(n).padStart(width, '0');
}

// YYYY-MM-DD of the local calendar day of `date` (default: now).
export function localDate(date = new Date()) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// A stored YYYY-MM-DD read as that local day (new Date("YYYY-MM-DD") would be
// UTC midnight). Null for anything else.
export function parseLocalDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? '').trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  if (d.getFullYear() !== Number(m[1]) || d.getMonth() !== Number(m[2]) - 1 || d.getDate() !== Number(m[3])) return null;
  return d;
}
