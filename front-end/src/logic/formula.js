// The sheet formula language of the working-out part: the same language the
// tool builder writes and checks in C++. Both sides are held to the vectors in
// testing/data/formula-vectors.json.
//
// A tree node is a plain object of one of five shapes:
//   {num: 2}                         a number
//   {name: 'width'}                  a figure, spelled as listed to the parser
//   {neg: node}                      a leading minus
//   {op: '+', left: node, right: node}
//       op is one of + - * / ^ = ! < > l g ('!' not equal, 'l' <=, 'g' >=)
//   {call: 'ROUND', args: [node, ...]}
// The vectors use the same shapes.
//
// Messages are lower case without a full stop (the builder hands them back to
// the model); pageMessage() words them for a person.

const FUNCTIONS = [
  ['ROUNDUP', 1, 2], ['ROUNDDOWN', 1, 2], ['ROUND', 1, 2], ['CEILING', 1, 2], ['FLOOR', 1, 2],
  ['INT', 1, 1], ['SQRT', 1, 1], ['POWER', 2, 2], ['ABS', 1, 1], ['MAX', 1, 30], ['MIN', 1, 30],
  ['SUM', 1, 30], ['AVERAGE', 1, 30], ['MOD', 2, 2], ['IF', 2, 3], ['AND', 1, 30], ['OR', 1, 30],
  ['NOT', 1, 1], ['PI', 0, 0],
];
const ARITY = new Map(FUNCTIONS.map(([name, lo, hi]) => [name, [lo, hi]]));
const ALIASES = new Map([
  ['POW', 'POWER'], ['AVG', 'AVERAGE'], ['MEAN', 'AVERAGE'], ['CEIL', 'ROUNDUP'],
  ['TRUNC', 'ROUNDDOWN'], ['SQUAREROOT', 'SQRT'],
]);

export const FUNCTION_NAMES = FUNCTIONS.map(([name]) => name);
export const MAX_DEPTH = 40;
// Long runs of one operator are not bounded by the depth rule but still make
// deep trees; no stored or typed formula comes near this many tokens.
export const MAX_TOKENS = 1000;
export const EPSILON = 1e-9;

const WHITE_SPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
  0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);
const ALPHABETIC = /^\p{Alphabetic}$/u;
const NUMERIC = /^\p{N}$/u;

function isDigit(c) {
  return c !== undefined && c >= '0' && c <= '9';
}
function isAsciiLetter(c) {
  return c !== undefined && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}
function isWideLetter(c) {
  return c !== undefined && c.codePointAt(0) >= 0xaa && ALPHABETIC.test(c);
}
function startsName(c) {
  return isAsciiLetter(c) || c === '_' || isWideLetter(c);
}
function continuesName(c) {
  return startsName(c) || isDigit(c) || (c !== undefined && c.codePointAt(0) >= 0xb2 && NUMERIC.test(c));
}

// ASCII-only lower-casing: figure names match without regard to ASCII case,
// every other character must match exactly.
function asciiLower(text) {
  return text.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
}

function trimWhiteSpace(chars) {
  let a = 0;
  let b = chars.length;
  while (a < b && WHITE_SPACE.has(chars[a].codePointAt(0))) a += 1;
  while (b > a && WHITE_SPACE.has(chars[b - 1].codePointAt(0))) b -= 1;
  return chars.slice(a, b);
}

class FormulaError {
  constructor(message) {
    this.message = message;
  }
}
function fail(message) {
  throw new FormulaError(message);
}

const PAIRS = new Map([['<>', '!'], ['!=', '!'], ['<=', 'l'], ['>=', 'g'], ['==', '='], ['**', '^']]);
const SINGLE_SIGNS = new Map([
  ['+', '+'], ['-', '-'], ['*', '*'], ['/', '/'], ['<', '<'], ['=', '='], ['>', '>'], ['^', '^'],
  ['\u00d7', '*'], ['\u00f7', '/'], ['\u2212', '-'],
]);

// A run of digits that runs straight on into a letter or "_" starts a name:
// a figure key such as 2nd_coat is one name, not the number 2 and a name.
function digitsRunIntoName(chars, i) {
  let j = i;
  while (isDigit(chars[j])) j += 1;
  return startsName(chars[j]);
}

// The end of the name that starts at i: letters, digits, "_", and a "." that
// a letter follows (list.column and Math.round are single names).
function nameEnd(chars, i) {
  let j = i + 1;
  while (j < chars.length) {
    if (continuesName(chars[j])) j += 1;
    else if (chars[j] === '.' && (isAsciiLetter(chars[j + 1]) || isWideLetter(chars[j + 1]))) j += 1;
    else break;
  }
  return j;
}

// Tokens: {t:'num', v}, {t:'name', s}, {t:'sign', op}, {t:'open'}, {t:'close'}, {t:'comma'}.
export function tokenizeFormula(text) {
  const chars = trimWhiteSpace(Array.from(String(text ?? '')));
  let i = 0;
  while (i < chars.length && chars[i] === '=') i += 1;
  const tokens = [];
  while (i < chars.length) {
    const c = chars[i];
    if (WHITE_SPACE.has(c.codePointAt(0))) {
      i += 1;
    } else if (isDigit(c) && digitsRunIntoName(chars, i)) {
      const j = nameEnd(chars, i);
      tokens.push({ t: 'name', s: chars.slice(i, j).join('') });
      i = j;
    } else if (isDigit(c) || (c === '.' && isDigit(chars[i + 1]))) {
      let j = i;
      while (j < chars.length && (isDigit(chars[j]) || chars[j] === '.')) j += 1;
      const run = chars.slice(i, j).join('');
      if (run.split('.').length > 2) fail(`the number \u201c${run}\u201d could not be read`);
      let value = Number(run);
      if (chars[j] === '%') {
        value /= 100;
        j += 1;
      }
      tokens.push({ t: 'num', v: value });
      i = j;
    } else if (startsName(c)) {
      const j = nameEnd(chars, i);
      tokens.push({ t: 'name', s: chars.slice(i, j).join('') });
      i = j;
    } else if (PAIRS.has(c + (chars[i + 1] ?? ''))) {
      tokens.push({ t: 'sign', op: PAIRS.get(c + chars[i + 1]) });
      i += 2;
    } else if (c === '(') {
      tokens.push({ t: 'open' });
      i += 1;
    } else if (c === ')') {
      tokens.push({ t: 'close' });
      i += 1;
    } else if (c === ',' || c === ';') {
      tokens.push({ t: 'comma' });
      i += 1;
    } else if (SINGLE_SIGNS.has(c)) {
      tokens.push({ t: 'sign', op: SINGLE_SIGNS.get(c) });
      i += 1;
    } else {
      fail(`\u201c${c}\u201d is not something a formula can hold`);
    }
    if (tokens.length > MAX_TOKENS) fail('the formula is too long');
  }
  return tokens;
}

// The function-table name a written function name stands for, or null.
export function formulaFunctionName(written) {
  let name = String(written).toUpperCase();
  while (name.startsWith('MATH.')) name = name.slice(5);
  while (name.endsWith('.MATH')) name = name.slice(0, -5);
  name = ALIASES.get(name) ?? name;
  return ARITY.has(name) ? name : null;
}

function arityText(name) {
  const [lo, hi] = ARITY.get(name);
  if (lo === hi) return `${lo} thing${lo === 1 ? '' : 's'}`;
  return `${lo} to ${hi} things`;
}

const COMPARISONS = new Set(['=', '!', '<', '>', 'l', 'g']);

class Parser {
  constructor(tokens, names, ownName) {
    this.tokens = tokens;
    this.pos = 0;
    this.names = names;
    this.ownName = ownName;
    this.depth = 0;
    // The deepest the primaries read so far went, as their written form stands.
    this.peak = 0;
  }
  peek(offset = 0) {
    return this.tokens[this.pos + offset];
  }
  compare() {
    const left = this.sum();
    const tok = this.peek();
    if (tok && tok.t === 'sign' && COMPARISONS.has(tok.op)) {
      this.pos += 1;
      return { op: tok.op, left, right: this.sum() };
    }
    return left;
  }
  sum() {
    let left = this.product();
    for (;;) {
      const tok = this.peek();
      if (!tok || tok.t !== 'sign' || (tok.op !== '+' && tok.op !== '-')) return left;
      this.pos += 1;
      left = { op: tok.op, left, right: this.product() };
    }
  }
  product() {
    let left = this.power();
    for (;;) {
      const tok = this.peek();
      if (!tok || tok.t !== 'sign' || (tok.op !== '*' && tok.op !== '/')) return left;
      this.pos += 1;
      left = { op: tok.op, left, right: this.power() };
    }
  }
  // a^b^c is a^(b^c). The run is written back as a^(b^(c^d)), where each
  // operand but the last stands one bracket deeper than the one before it;
  // the run reads only when that written form would, so every formula that
  // reads is written into one that reads.
  power() {
    const operands = [];
    const reach = [];
    const base = this.depth;
    const outerPeak = this.peak;
    for (;;) {
      this.peak = this.depth;
      operands.push(this.primary());
      reach.push(this.peak - base);
      const tok = this.peek();
      if (!tok || tok.t !== 'sign' || tok.op !== '^') break;
      this.pos += 1;
    }
    const count = operands.length;
    let deepest = base;
    for (let k = 0; k < count; k += 1) {
      const brackets = count >= 2 ? Math.min(k, count - 2) : 0;
      deepest = Math.max(deepest, base + brackets + reach[k]);
    }
    this.peak = Math.max(outerPeak, deepest);
    if (deepest > MAX_DEPTH) fail('the formula goes too deep');
    let tree = operands.pop();
    while (operands.length) tree = { op: '^', left: operands.pop(), right: tree };
    return tree;
  }
  primary() {
    this.depth += 1;
    if (this.depth > MAX_DEPTH) fail('the formula goes too deep');
    this.peak = Math.max(this.peak, this.depth);
    const node = this.primaryInner();
    this.depth -= 1;
    return node;
  }
  primaryInner() {
    const tok = this.peek();
    if (!tok) fail('the formula stops where a figure or a number should be');
    if (tok.t === 'num') {
      this.pos += 1;
      return { num: tok.v };
    }
    if (tok.t === 'name') {
      const next = this.peek(1);
      if (next && next.t === 'open') return this.call(tok.s);
      this.pos += 1;
      return this.nameNode(tok.s);
    }
    if (tok.t === 'sign' && tok.op === '+') {
      this.pos += 1;
      return this.primary();
    }
    if (tok.t === 'sign' && tok.op === '-') {
      this.pos += 1;
      return { neg: this.primary() };
    }
    if (tok.t === 'open') {
      this.pos += 1;
      const inner = this.compare();
      const close = this.peek();
      if (!close || close.t !== 'close') fail('a bracket is not closed');
      this.pos += 1;
      return inner;
    }
    return fail('the formula has a sign where a figure or a number should be');
  }
  call(written) {
    const fn = formulaFunctionName(written);
    if (!fn) fail(`\u201c${written}\u201d is not a function a formula can use`);
    this.pos += 2;
    const args = [];
    const first = this.peek();
    if (first && first.t === 'close') {
      this.pos += 1;
    } else {
      for (;;) {
        args.push(this.compare());
        const tok = this.peek();
        if (tok && tok.t === 'comma') {
          this.pos += 1;
        } else if (tok && tok.t === 'close') {
          this.pos += 1;
          break;
        } else {
          fail(`${fn} is missing a bracket or a comma`);
        }
      }
    }
    const [lo, hi] = ARITY.get(fn);
    if (args.length < lo || args.length > hi) fail(`${fn} takes ${arityText(fn)} here`);
    return { call: fn, args };
  }
  nameNode(written) {
    const lower = asciiLower(written);
    if (lower === 'pi' && !this.names.some((n) => asciiLower(n) === 'pi')) return { call: 'PI', args: [] };
    if (lower === 'true') return { num: 1 };
    if (lower === 'false') return { num: 0 };
    const found = this.names.find((n) => asciiLower(n) === lower);
    if (found === undefined) fail(`there is no figure called \u201c${written}\u201d`);
    if (found === this.ownName) fail('an answer cannot be worked out from itself');
    return { name: found };
  }
}

function holdsName(node) {
  const stack = [node];
  while (stack.length) {
    const n = stack.pop();
    if ('name' in n) return true;
    if ('neg' in n) stack.push(n.neg);
    else if ('op' in n) stack.push(n.left, n.right);
    else if ('call' in n) stack.push(...n.args);
  }
  return false;
}

// Reads a formula against the figure names it may use and the figure it works
// out. Answers {tree} or {error} (one of the fixed messages).
export function parseFormula(text, names = [], ownName = null) {
  try {
    const tree = readTokens(tokenizeFormula(text), names, ownName);
    // A formula is kept and shown in its written form, which brackets what
    // the text may leave bare (a^b^c is written a^(b^c)) and so can be longer
    // or go deeper than the text: one whose written form would not read is
    // refused for that form's reason, as the builder does.
    readTokens(tokenizeFormula(writeFormula(tree)), names, ownName);
    return { tree };
  } catch (e) {
    if (e instanceof FormulaError) return { error: e.message };
    throw e;
  }
}

function readTokens(tokens, names, ownName) {
  if (tokens.length === 0) fail('there is no formula');
  if (tokens.length > MAX_TOKENS) fail('the formula is too long');
  const parser = new Parser(tokens, names.map(String), ownName);
  const tree = parser.compare();
  if (parser.pos < tokens.length) fail('the formula has something left over at the end');
  if (!holdsName(tree)) fail('a formula needs at least one of the figures in it');
  return tree;
}

// The same over tokens already cut (as tokenizeFormula gives them, or as a
// data formula's reader makes them), not held to the written form.
export function parseFormulaTokens(tokens, names = [], ownName = null) {
  try {
    return { tree: readTokens(tokens, names, ownName) };
  } catch (e) {
    if (e instanceof FormulaError) return { error: e.message };
    throw e;
  }
}

// A parser message as the page shows it: a sentence.
export function pageMessage(message) {
  if (message === 'there is no formula') return 'Type the formula, such as =length*width.';
  const text = String(message);
  return `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;
}

// Halves away from zero, as the builder's rounding does.
export function roundHalfAway(x) {
  return Math.sign(x) * Math.round(Math.abs(x));
}

function finite(v) {
  return v !== null && Number.isFinite(v) ? v : null;
}

// 10 to a whole power, correctly rounded (as a written 1e23 reads), the
// same scale the C++ side uses; kept once made.
const MAX_PLACES = 400;
const POWERS = [];
function powerOfTen(places) {
  const n = roundHalfAway(places);
  if (!(Math.abs(n) <= MAX_PLACES)) return n > 0 ? Infinity : (Number.isNaN(n) ? NaN : 0);
  const at = n + MAX_PLACES;
  if (POWERS[at] === undefined) POWERS[at] = Number(`1e${n}`);
  return POWERS[at];
}

const FN_CODE = new Map(FUNCTIONS.map(([name], i) => [name, i]));
const F = Object.fromEntries(FUNCTIONS.map(([name], i) => [name, i]));

// A function (other than IF) over `n` worked-out arguments standing at
// `base` in `s`; null (or a value that is not finite) where it has none.
function applyFunction(fn, s, base, n) {
  const x = s[base];
  const hasSecond = n > 1;
  const d = s[base + 1];
  switch (fn) {
    case F.ROUND: {
      const scale = hasSecond ? powerOfTen(d) : 1;
      return roundHalfAway(x * scale) / scale;
    }
    case F.ROUNDUP: {
      const scale = hasSecond ? powerOfTen(d) : 1;
      return Math.ceil(x * scale - EPSILON) / scale;
    }
    case F.ROUNDDOWN: {
      const scale = hasSecond ? powerOfTen(d) : 1;
      return Math.floor(x * scale + EPSILON) / scale;
    }
    case F.CEILING: {
      const step = hasSecond ? d : 1;
      return step === 0 ? null : Math.ceil(x / step - EPSILON) * step;
    }
    case F.FLOOR: {
      const step = hasSecond ? d : 1;
      return step === 0 ? null : Math.floor(x / step + EPSILON) * step;
    }
    case F.INT: return Math.floor(x + EPSILON);
    case F.SQRT: return x < 0 ? null : Math.sqrt(x);
    case F.POWER: return x ** d;
    case F.ABS: return Math.abs(x);
    case F.MAX: case F.MIN: {
      let best = x;
      for (let i = 1; i < n; i += 1) {
        const v = s[base + i];
        if (fn === F.MAX ? v > best : v < best) best = v;
      }
      return best;
    }
    case F.SUM: case F.AVERAGE: {
      let sum = 0;
      for (let i = 0; i < n; i += 1) sum += s[base + i];
      return fn === F.SUM ? sum : sum / n;
    }
    case F.MOD: return d === 0 ? null : x - d * Math.floor(x / d);
    case F.AND: {
      for (let i = 0; i < n; i += 1) if (s[base + i] === 0) return 0;
      return 1;
    }
    case F.OR: {
      for (let i = 0; i < n; i += 1) if (s[base + i] !== 0) return 1;
      return 0;
    }
    case F.NOT: return x === 0 ? 1 : 0;
    case F.PI: return Math.PI;
    default: return null;
  }
}

function compareValues(op, a, b) {
  const equal = Math.abs(a - b) <= EPSILON * Math.max(Math.abs(a), Math.abs(b), 1);
  switch (op) {
    case '=': return equal ? 1 : 0;
    case '!': return equal ? 0 : 1;
    case '<': return !equal && a < b ? 1 : 0;
    case '>': return !equal && a > b ? 1 : 0;
    case 'l': return equal || a < b ? 1 : 0;
    case 'g': return equal || a > b ? 1 : 0;
    default: return null;
  }
}

// A tree is turned once into a little program for a stack machine, so a
// formula worked out for many rows walks no tree per row. The operations
// run in the order the tree is worked out (left before right, arguments in
// order, only the branch of IF that is taken) and the first one without a
// value ends the run.
const OP = {
  NUM: 0, NAME: 1, FAIL: 2, NEG: 3, ADD: 4, SUB: 5, MUL: 6, DIV: 7, POW: 8, CMP: 9, CALL: 10, JZ: 11, JMP: 12,
};
const INFIX_OP = { '+': OP.ADD, '-': OP.SUB, '*': OP.MUL, '/': OP.DIV, '^': OP.POW };

function compileFormula(tree) {
  const code = [];
  const nums = [];
  const names = [];
  const signs = [];
  let depth = 0;
  let most = 1;
  const grow = (by) => {
    depth += by;
    if (depth > most) most = depth;
  };
  // Work items: a node to emit, or a step to run after its children.
  const pending = [{ node: tree }];
  while (pending.length) {
    const item = pending.pop();
    if (item.then) {
      item.then();
      continue;
    }
    const node = item.node;
    if ('num' in node) {
      if (finite(node.num) === null) {
        code.push(OP.FAIL);
      } else {
        code.push(OP.NUM, nums.length);
        nums.push(node.num);
      }
      grow(1);
    } else if ('name' in node) {
      code.push(OP.NAME, names.length);
      names.push(node.name);
      grow(1);
    } else if ('neg' in node) {
      pending.push({ then: () => code.push(OP.NEG) }, { node: node.neg });
    } else if ('op' in node) {
      const emit = () => {
        if (node.op in INFIX_OP) code.push(INFIX_OP[node.op]);
        else code.push(OP.CMP, signs.push(node.op) - 1);
        depth -= 1;
      };
      pending.push({ then: emit }, { node: node.right }, { node: node.left });
    } else if (node.call === 'IF') {
      // test; JZ else; then; JMP end; else (or 0); end
      const [test, then, otherwise] = node.args;
      let jz = 0;
      let jmp = 0;
      pending.push(
        {
          then: () => {
            code[jmp + 1] = code.length;
          },
        },
        otherwise ? { node: otherwise } : { node: { num: 0 } },
        {
          then: () => {
            jmp = code.length;
            code.push(OP.JMP, 0);
            code[jz + 1] = code.length;
            depth -= 1;  // the branch taken leaves one value, not two
          },
        },
        { node: then },
        {
          then: () => {
            jz = code.length;
            code.push(OP.JZ, 0);
            depth -= 1;
          },
        },
        { node: test },
      );
    } else {
      const fn = FN_CODE.has(node.call) ? FN_CODE.get(node.call) : -1;
      const n = node.args.length;
      pending.push({
        then: () => {
          code.push(OP.CALL, fn, n);
          depth -= n - 1;
          if (n === 0) grow(0);
        },
      });
      for (let i = n - 1; i >= 0; i -= 1) pending.push({ node: node.args[i] });
      if (n === 0) grow(1);
    }
  }
  return { code: Int32Array.from(code), nums, names, signs, size: most + 1, stack: null };
}

// The operation codes are written as numbers below (see OP) so that the
// engine's switch compares constants.
function runFormula(program, lookup) {
  const { code, nums, names, signs } = program;
  // A lookup may work out other formulas meanwhile; a busy stack is not shared.
  let s = program.stack;
  program.stack = null;
  if (s === null) s = new Float64Array(program.size);
  let sp = 0;
  let pc = 0;
  const end = code.length;
  let ok = true;
  while (ok && pc < end) {
    const op = code[pc];
    if (op === 0) { // NUM
      s[sp++] = nums[code[pc + 1]];
      pc += 2;
    } else if (op === 1) { // NAME
      const v = lookup(names[code[pc + 1]]);
      if (typeof v === 'number' && v - v === 0) {
        s[sp++] = v;
        pc += 2;
      } else ok = false;
    } else if (op >= 4 && op <= 9) { // ADD SUB MUL DIV POW CMP
      const a = s[sp - 2];
      const b = s[sp - 1];
      let r;
      if (op === 4) r = a + b;
      else if (op === 5) r = a - b;
      else if (op === 6) r = a * b;
      else if (op === 7) r = b === 0 ? NaN : a / b;
      else if (op === 8) r = a ** b;
      else r = compareValues(signs[code[pc + 1]], a, b);
      if (r - r === 0) {
        sp -= 1;
        s[sp - 1] = r;
        pc += op === 9 ? 2 : 1;
      } else ok = false;
    } else if (op === 3) { // NEG
      s[sp - 1] = -s[sp - 1];
      pc += 1;
    } else if (op === 10) { // CALL
      const n = code[pc + 2];
      const r = applyFunction(code[pc + 1], s, sp - n, n);
      if (r !== null && r - r === 0) {
        sp -= n;
        s[sp++] = r;
        pc += 3;
      } else ok = false;
    } else if (op === 11) { // JZ
      sp -= 1;
      pc = s[sp] === 0 ? code[pc + 1] : pc + 2;
    } else if (op === 12) { // JMP
      pc = code[pc + 1];
    } else ok = false; // FAIL
  }
  program.stack = s;
  return ok ? s[0] : null;
}

const COMPILED = new WeakMap();

// The value of a tree, or null when it has none. `lookup` gives a figure's
// number (anything else counts as no value); it may also be a plain object.
export function evaluateFormula(tree, lookup) {
  const get = typeof lookup === 'function' ? lookup : (name) => (lookup ? lookup[name] : undefined);
  let program = COMPILED.get(tree);
  if (program === undefined) {
    program = compileFormula(tree);
    COMPILED.set(tree, program);
  }
  return runFormula(program, get);
}

const LEVELS = { '=': 1, '!': 1, '<': 1, '>': 1, l: 1, g: 1, '+': 2, '-': 2, '*': 3, '/': 3, '^': 4 };
const OP_TEXT = { '!': '<>', l: '<=', g: '>=' };

export function formatFormulaNumber(value) {
  if (!Number.isFinite(value)) {
    // A number written too large to hold: a digit run that reads back as such.
    const run = `1${'0'.repeat(309)}`;
    return value < 0 ? `-${run}` : run;
  }
  // The shortest digits that read back as the value, cut to 9 places after
  // the point and to 15 digits in all, rounded half away from zero (below
  // 1e15) on those decimal digits, as the builder writes them: fifteen
  // digits read back as a number whose shortest digits they are, so a
  // written number is written again the same.
  if (value === 0) return '0';
  const [mantissa, expText] = Math.abs(value).toExponential().split('e');
  let digits = mantissa.replace('.', '');
  let places = Number(expText) + 1; // digits before the point
  const keep = places > 15 ? 15 : Math.min(places + 9, 15);
  if (keep < 0) return '0';
  if (digits.length > keep) {
    const up = places <= 15 && digits[keep] >= '5';
    digits = digits.slice(0, keep);
    if (up) {
      let at = digits.length;
      while (at > 0 && digits[at - 1] === '9') at -= 1;
      if (at === 0) {
        digits = `1${'0'.repeat(digits.length)}`;
        places += 1;
      } else {
        digits = digits.slice(0, at - 1) + String(Number(digits[at - 1]) + 1) + '0'.repeat(digits.length - at);
      }
    }
  }
  digits = digits.replace(/0+$/, '');
  if (digits === '') return '0';
  let out;
  if (places <= 0) out = `0.${'0'.repeat(-places)}${digits}`;
  else if (places >= digits.length) out = digits + '0'.repeat(places - digits.length);
  else out = `${digits.slice(0, places)}.${digits.slice(places)}`;
  return value < 0 ? `-${out}` : out;
}

function writeNode(node, nameText, spaced, level, right) {
  if ('num' in node) return formatFormulaNumber(node.num);
  if ('name' in node) return nameText(node.name);
  if ('neg' in node) return `-${writeNode(node.neg, nameText, spaced, 5, false)}`;
  if ('op' in node) {
    const own = LEVELS[node.op];
    const sep = spaced ? ' ' : '';
    const text = writeNode(node.left, nameText, spaced, own, false) + sep + (OP_TEXT[node.op] ?? node.op)
      + sep + writeNode(node.right, nameText, spaced, own, true);
    const bracket = own < level || (own === level && (right || own === 4 || own === 1));
    return bracket ? `(${text})` : text;
  }
  return `${node.call}(${node.args.map((a) => writeNode(a, nameText, spaced, 0, false)).join(spaced ? ', ' : ',')})`;
}

// The formula text of a tree, without a leading "=": compact for storing,
// spaced for showing. `nameText` turns a figure name into what is written.
export function writeFormula(tree, nameText = (name) => name, spaced = false) {
  return writeNode(tree, nameText, spaced, 0, false);
}

export function cloneFormula(tree) {
  return structuredClone(tree);
}

// Same shape; numbers by value, so 0 and -0 are equal.
export function formulasEqual(a, b) {
  if ('num' in a || 'num' in b) return 'num' in a && 'num' in b && a.num === b.num;
  if ('name' in a || 'name' in b) return 'name' in a && 'name' in b && a.name === b.name;
  if ('neg' in a || 'neg' in b) return 'neg' in a && 'neg' in b && formulasEqual(a.neg, b.neg);
  if ('op' in a || 'op' in b) {
    return 'op' in a && 'op' in b && a.op === b.op && formulasEqual(a.left, b.left) && formulasEqual(a.right, b.right);
  }
  return a.call === b.call && a.args.length === b.args.length && a.args.every((x, i) => formulasEqual(x, b.args[i]));
}

// Rounding to whole numbers put on and taken off, as the words the builder keeps.
export function wrapFormulaRounding(tree, word) {
  if (!word) return tree;
  const fn = word === 'round_up' ? 'ROUNDUP' : word === 'round_down' ? 'ROUNDDOWN' : 'ROUND';
  return { call: fn, args: [tree, { num: 0 }] };
}

function isNumber(node, value) {
  return node !== undefined && 'num' in node && node.num === value;
}

const ROUNDING_WORDS = { ROUND: 'round', ROUNDUP: 'round_up', ROUNDDOWN: 'round_down', INT: 'round_down', CEILING: 'round_up', FLOOR: 'round_down' };

// Whether a call rounds to whole numbers; the builder and the page both ask.
export function roundsToWhole(node) {
  if (!node || !('call' in node) || node.args.length === 0) return false;
  const second = node.args[1];
  switch (node.call) {
    case 'ROUND': case 'ROUNDUP': case 'ROUNDDOWN':
      return node.args.length === 1 || isNumber(second, 0);
    case 'INT':
      return node.args.length === 1;
    case 'CEILING': case 'FLOOR':
      return node.args.length === 1 || isNumber(second, 0) || isNumber(second, 1);
    default:
      return false;
  }
}

// {tree, word}: the tree without an outer rounding to whole numbers, and the
// rounding's word (null when there was none).
export function formulaRoundingWord(tree) {
  if (roundsToWhole(tree)) return { tree: cloneFormula(tree.args[0]), word: ROUNDING_WORDS[tree.call] };
  return { tree: cloneFormula(tree), word: null };
}

function walk(tree, visit) {
  const stack = [tree];
  while (stack.length) {
    const node = stack.pop();
    if (visit(node) === false) continue;
    if ('neg' in node) stack.push(node.neg);
    else if ('op' in node) stack.push(node.right, node.left);
    else if ('call' in node) for (let i = node.args.length - 1; i >= 0; i -= 1) stack.push(node.args[i]);
  }
}

// The figure names a formula uses, each once, in order of first use.
export function formulaNames(tree) {
  const names = [];
  walk(tree, (node) => {
    if ('name' in node && !names.includes(node.name)) names.push(node.name);
  });
  return names;
}

// The numbers written in a formula that count: not the decimal places of a
// rounding, nor a power.
export function formulaNumbers(tree) {
  const numbers = [];
  const stack = [tree];
  while (stack.length) {
    const node = stack.pop();
    if ('num' in node) numbers.push(node.num);
    else if ('neg' in node) stack.push(node.neg);
    else if ('op' in node) {
      if (node.op !== '^') stack.push(node.right);
      stack.push(node.left);
    } else if ('call' in node) {
      const firstOnly = ['ROUND', 'ROUNDUP', 'ROUNDDOWN', 'POWER'].includes(node.call);
      const args = firstOnly ? node.args.slice(0, 1) : node.args;
      for (let i = args.length - 1; i >= 0; i -= 1) stack.push(args[i]);
    }
  }
  return numbers;
}

// ---- formulas over a tool's data -----------------------------------------
//
// A tool's stored figures (its deterministic formulas) and the figures its
// page shows are formulas of this language whose figures come from the
// data's lists: SUM, AVERAGE (AVG, MEAN), MAX or MIN of list.column, and
// COUNT of a list or a list.column, as in ROUND(SUM(expenses.amount) / 11, 2).
// The builder's factory works them out the same way in C++; both are held to
// the data_formulas cases of the shared vectors.

const AMOUNT_NAMES = ['amount', 'cost', 'value', 'price', 'total', 'watts', 'budget', 'score', 'rate'];
const NOT_AMOUNT_KEYS = new Set(['id', 'lat', 'lng', 'day_num']);

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
function isJsonNumber(v) {
  return typeof v === 'number' && Number.isFinite(v);
}

// Keys in the order the stored data keeps them: by code point (UTF-8 bytes).
function byCodePoint(a, b) {
  const x = Array.from(a);
  const y = Array.from(b);
  for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
    const d = x[i].codePointAt(0) - y[i].codePointAt(0);
    if (d !== 0) return d;
  }
  return x.length - y.length;
}
function sortedKeys(row) {
  return Object.keys(row).sort(byCodePoint);
}

// A row's amount: the first of the usual figure fields that holds a number
// (names compared without regard to ASCII case), else the first numeric field
// other than id, lat, lng and day_num; null when there is none. Text never
// counts, even when it reads as a number.
export function rowAmount(row) {
  if (!isPlainObject(row)) return null;
  // One pass: the best figure name (earliest in AMOUNT_NAMES, then the
  // earliest key in stored order), else the earliest other numeric key.
  let best = null;
  let bestRank = AMOUNT_NAMES.length;
  let other = null;
  for (const k of Object.keys(row)) {
    const v = row[k];
    if (!isJsonNumber(v)) continue;
    const rank = AMOUNT_NAMES.indexOf(asciiLower(k));
    if (rank >= 0 && (rank < bestRank || (rank === bestRank && byCodePoint(k, best) < 0))) {
      best = k;
      bestRank = rank;
    }
    if (!NOT_AMOUNT_KEYS.has(k) && (other === null || byCodePoint(k, other) < 0)) other = k;
  }
  if (best !== null) return row[best];
  return other === null ? null : row[other];
}

// A row's field for a column: the exact key, else the first key equal to it
// without regard to ASCII case.
function rowField(row, column) {
  if (!isPlainObject(row)) return undefined;
  if (Object.prototype.hasOwnProperty.call(row, column)) return row[column];
  const want = asciiLower(column);
  const key = sortedKeys(row).find((k) => asciiLower(k) === want);
  return key === undefined ? undefined : row[key];
}

function aggregateFunction(written) {
  if (String(written).toUpperCase() === 'COUNT') return 'COUNT';
  const fn = formulaFunctionName(written);
  return fn === 'SUM' || fn === 'AVERAGE' || fn === 'MAX' || fn === 'MIN' ? fn : null;
}

// The numbers of each column a list's aggregates read (null: the rows'
// amounts), all taken in one pass over its rows.
function listNumbers(rows, columns) {
  const numbers = columns.map(() => ({ count: 0, sum: 0, max: 0, min: 0 }));
  if (!Array.isArray(rows)) return numbers;
  for (const row of rows) {
    for (let i = 0; i < columns.length; i += 1) {
      const n = columns[i] !== null ? rowField(row, columns[i]) : rowAmount(row);
      if (!isJsonNumber(n)) continue;
      const into = numbers[i];
      if (into.count === 0 || n > into.max) into.max = n;
      if (into.count === 0 || n < into.min) into.min = n;
      into.sum += n;
      into.count += 1;
    }
  }
  return numbers;
}

function aggregateValue(fn, numbers) {
  if (fn === 'COUNT') return numbers.count;
  if (numbers.count === 0) return 0;
  if (fn === 'SUM') return numbers.sum;
  if (fn === 'AVERAGE') return numbers.sum / numbers.count;
  return fn === 'MAX' ? numbers.max : numbers.min;
}

// The value of a formula over a tool's data, or null when it has none (the
// text is no formula, a division by zero, ...). `data` is the data object, or
// a function giving the rows of a list by its name. An aggregate over no
// numbers (no rows, a missing list, a key that holds no array) is 0; a list
// with a column reads each row's field when it holds a number; a bare list
// reads each row's amount, and COUNT of a bare list counts its rows.
export function evaluateDataFormula(expression, data) {
  const rowsOf = typeof data === 'function' ? data : (list) => (isPlainObject(data) ? data[list] : undefined);
  let tokens;
  try {
    tokens = tokenizeFormula(expression);
  } catch (e) {
    if (e instanceof FormulaError) return null;
    throw e;
  }
  // Each aggregate call becomes one figure named "@<n>", which no written
  // name can look like.
  const read = [];
  const names = [];
  const aggregates = [];
  for (let i = 0; i < tokens.length; i += 1) {
    const t = tokens;
    const shape = i + 3 < t.length && t[i].t === 'name' && t[i + 1].t === 'open' && t[i + 2].t === 'name'
      && t[i + 3].t === 'close';
    const fn = shape ? aggregateFunction(t[i].s) : null;
    if (!fn) {
      read.push(t[i]);
      continue;
    }
    const ref = t[i + 2].s;
    const dot = ref.indexOf('.');
    aggregates.push({ fn, list: dot < 0 ? ref : ref.slice(0, dot), column: dot < 0 ? null : ref.slice(dot + 1) });
    names.push(`@${names.length}`);
    read.push({ t: 'name', s: names[names.length - 1] });
    i += 3;
  }
  const parsed = parseFormulaTokens(read, names, null);
  if (!parsed.tree) return null;
  // Each list is read once for all the columns its aggregates use; a bare
  // COUNT needs only the number of rows.
  const countsRows = (a) => a.fn === 'COUNT' && a.column === null;
  const columnsOf = new Map();
  for (const a of aggregates) {
    if (countsRows(a)) continue;
    if (!columnsOf.has(a.list)) columnsOf.set(a.list, []);
    const columns = columnsOf.get(a.list);
    if (!columns.includes(a.column)) columns.push(a.column);
  }
  const numbersOf = new Map();
  for (const [list, columns] of columnsOf) numbersOf.set(list, listNumbers(rowsOf(list), columns));
  const values = aggregates.map((a) => {
    if (countsRows(a)) {
      const rows = rowsOf(a.list);
      return Array.isArray(rows) ? rows.length : 0;
    }
    return aggregateValue(a.fn, numbersOf.get(a.list)[columnsOf.get(a.list).indexOf(a.column)]);
  });
  return evaluateFormula(parsed.tree, (name) => values[names.indexOf(name)] ?? null);
}
