// A long JSON array (the tool list: thousands of records, megabytes of
// text) read in two steps: its first elements as soon as their text has
// come, the others parsed a piece at a time later, so that no step holds
// the page for long. Nothing here decides what is valid JSON: the pieces go
// through JSON.parse, and a cut it refuses is taken back.

const BLANK = new Set([' ', '\n', '\r', '\t']);

// Follows the text of an array as it comes, up to the end of its first
// `count` elements, following strings and nesting only (elements are
// records, lists or strings; anything else is left to JSON.parse whole).
// push(chunk) answers the text of those elements as an array ("[e1,…]")
// once it has come, once, else null; the chunks after it are only kept.
// end() answers {head, tail, whole}: `head` the first elements when fewer
// than `count` came (else null: push gave them), `tail` the text after the
// first elements (",e41,e42]", for parseTail), `whole` the whole text
// instead when it does not begin as an array of such elements.
export function arrayHead(wanted) {
  const count = Math.max(1, wanted);
  let text = '';
  let at = 0;
  let started = false;
  let ended = false;
  let depth = 0;
  let inString = false;
  let first = -1;
  let last = -1;
  let elements = 0;
  let given = false;
  let notArray = false;
  const after = [];

  // Answers false where the text is no array of elements.
  const scan = () => {
    while (at < text.length && elements < count && !ended) {
      if (inString) {
        const quote = text.indexOf('"', at);
        if (quote < 0) {
          at = text.length;
          break;
        }
        let slashes = 0;
        for (let i = quote - 1; text.charCodeAt(i) === 0x5c; i -= 1) slashes += 1;
        at = quote + 1;
        if (slashes % 2 === 1) continue;
        inString = false;
        if (depth === 0) {
          elements += 1;
          last = at;
        }
        continue;
      }
      const c = text[at];
      at += 1;
      if (BLANK.has(c)) continue;
      if (!started) {
        if (c !== '[') return false;
        started = true;
      } else if (c === '"' || c === '{' || c === '[') {
        if (depth === 0 && first < 0) first = at - 1;
        if (c === '"') inString = true;
        else depth += 1;
      } else if (c === '}' || c === ']') {
        if (depth > 0) {
          depth -= 1;
          if (depth === 0) {
            elements += 1;
            last = at;
          }
        } else if (c === ']') {
          ended = true;
        } else {
          return false;
        }
      } else if (depth === 0 && c !== ',') {
        return false;
      }
    }
    return true;
  };

  const headText = () => (first < 0 ? '[]' : `[${text.slice(first, last)}]`);

  return {
    push(chunk) {
      if (given || notArray) {
        after.push(chunk);
        return null;
      }
      text += chunk;
      if (!scan()) {
        notArray = true;
        return null;
      }
      if (elements < count) return null;
      given = true;
      const head = headText();
      after.push(text.slice(last));
      text = '';
      return head;
    },
    end() {
      if (notArray) return { head: null, tail: '', whole: text + after.join('') };
      if (given) return { head: null, tail: after.join(''), whole: null };
      if (!started || !ended) return { head: null, tail: '', whole: text };
      return { head: headText(), tail: '', whole: null };
    },
  };
}

// The elements of `tail` (",e41,e42]", the text after an array's first
// elements), parsed a piece of about `length` characters at a time, with
// `pause()` awaited between pieces. Pieces are cut where one record ends and
// the next begins ("},{"); such a cut inside a string or a nested list makes
// a piece JSON.parse refuses, which then reaches to the next cut. Throws a
// SyntaxError for a tail that is not the end of an array.
export async function parseTail(tail, { length = 64 * 1024, pause = () => Promise.resolve() } = {}) {
  const text = tail.trim();
  if (!text.endsWith(']') || (text !== ']' && !text.startsWith(','))) throw new SyntaxError('The list ends unfinished.');
  const rest = text.slice(1, -1);
  const out = [];
  let at = 0;
  while (at < rest.length) {
    let cut = at + length < rest.length ? rest.indexOf('},{', at + length) : -1;
    let parsed;
    for (;;) {
      const stop = cut < 0 ? rest.length : cut + 1;
      try {
        parsed = JSON.parse(`[${rest.slice(at, stop)}]`);
        at = stop + 1;
        break;
      } catch (err) {
        if (cut < 0) throw err;
        cut = rest.indexOf('},{', cut + 1);
      }
    }
    for (const item of parsed) out.push(item);
    if (at < rest.length) await pause();
  }
  return out;
}
