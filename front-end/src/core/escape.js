// Every text that comes from an answer, a tool or a file goes through one of
// these before it is placed into markup; nothing else in the page builds
// markup from outside text.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '`': '&#96;' };

// Text for element content and for quoted attribute values.
export function escapeHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"'`]/g, (c) => HTML_ESCAPES[c]);
}

// Same escaping; named apart so that attribute uses read as such.
export const escapeAttr = escapeHtml;

// A tagged template that escapes every interpolated value, except values
// wrapped with trusted() (markup the page built itself).
const TRUSTED = Symbol('trusted-markup');
export function trusted(markup) {
  return { [TRUSTED]: true, markup: String(markup) };
}
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) {
    const v = values[i];
    if (Array.isArray(v)) {
      out += v.map((x) => (x && x[TRUSTED] ? x.markup : escapeHtml(x))).join('');
    } else {
      out += v && v[TRUSTED] ? v.markup : escapeHtml(v);
    }
    out += strings[i + 1];
  }
  return trusted(out);
}
