import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  parseFormula, evaluateFormula, writeFormula, formatFormulaNumber, formulaRoundingWord,
  wrapFormulaRounding, formulaNames, formulaNumbers, formulasEqual, pageMessage, tokenizeFormula,
  evaluateDataFormula, rowAmount,
} from '../src/logic/formula.js';

const vectors = JSON.parse(readFileSync(new URL('../../testing/data/formula-vectors.json', import.meta.url), 'utf8'));
const names = (c) => c.names ?? vectors.default_names;
const tree = (text, c = {}) => {
  const r = parseFormula(text, names(c), c.own ?? null);
  assert.ok(r.tree, `${text}: ${r.error}`);
  return r.tree;
};

test('shared vectors: text to tree or message', () => {
  for (const c of vectors.parse) {
    const r = parseFormula(c.text, names(c), c.own ?? null);
    if (c.error) assert.deepEqual(r, { error: c.error }, JSON.stringify(c.text));
    else {
      assert.ok(r.tree, `${JSON.stringify(c.text)}: ${r.error}`);
      if (c.tree) assert.ok(formulasEqual(r.tree, c.tree), `${JSON.stringify(c.text)} gave ${JSON.stringify(r.tree)}`);
    }
  }
  for (const c of vectors.parse_long) {
    const text = (c.start ?? '') + c.repeat.repeat(c.times) + c.end;
    const r = parseFormula(text, names(c));
    if (c.error) assert.equal(r.error, c.error, text);
    else {
      assert.ok(r.tree, `${text}: ${r.error}`);
      // What reads is written into a text that reads again.
      const written = writeFormula(r.tree);
      assert.ok(parseFormula(written, names(c)).tree, written);
    }
  }
});

test('shared vectors: tree to value', () => {
  for (const c of vectors.evaluate) {
    const got = evaluateFormula(tree(c.text, c), (n) => c.values[n] ?? null);
    assert.equal(got, c.value, `${c.text} with ${JSON.stringify(c.values)}`);
  }
});

test('shared vectors: write-back reads back as the same tree', () => {
  for (const c of vectors.write) {
    const t = tree(c.text, c);
    const shown = c.spaced_names === 'underscores_as_blanks' ? (n) => n.replaceAll('_', ' ') : undefined;
    assert.equal(writeFormula(t), c.compact, c.text);
    assert.equal(writeFormula(t, shown, true), c.spaced, c.text);
    assert.ok(formulasEqual(tree(c.compact, c), t), `${c.compact} does not read back`);
  }
  for (const c of vectors.write_numbers) {
    const text = c.text + '0'.repeat(c.then_zeros ?? 0);
    assert.equal(formatFormulaNumber(c.num), text, String(c.num));
    // A formula names a figure: the number is read as the factor of one.
    assert.equal(formatFormulaNumber(evaluateFormula(parseFormula(`${text}*a`, ['a']).tree, { a: 1 })), text, text);
  }
  // A number too large to hold is written so that it reads back as one.
  const huge = formatFormulaNumber(Infinity);
  assert.equal(parseFormula(`${huge}*a`, ['a']).tree.left.num, Infinity);
});

test('shared vectors: rounding, names and numbers', () => {
  for (const c of vectors.rounding) {
    const { tree: inner, word } = formulaRoundingWord(tree(c.text, c));
    assert.equal(word, c.word, c.text);
    assert.equal(writeFormula(inner), c.inner, c.text);
  }
  for (const c of vectors.wrap) {
    const wrapped = wrapFormulaRounding(tree(c.text, c), c.word);
    assert.equal(writeFormula(wrapped), c.wrapped);
    if (c.word === 'round_up' || c.word === 'round_down' || c.word === 'round') {
      assert.equal(formulaRoundingWord(wrapped).word, c.word);
    }
  }
  for (const c of vectors.names) assert.deepEqual(formulaNames(tree(c.text, c)), c.uses, c.text);
  for (const c of vectors.numbers) assert.deepEqual(formulaNumbers(tree(c.text, c)), c.numbers, c.text);
});

test('page wording of the messages', () => {
  const cases = [
    ['', 'Type the formula, such as =length*width.'],
    ['length*', 'The formula stops where a figure or a number should be.'],
    ['10/2', 'A formula needs at least one of the figures in it.'],
    ['area*2', 'An answer cannot be worked out from itself.'],
    ['foo(length)', '\u201cfoo\u201d is not a function a formula can use.'],
  ];
  for (const [text, want] of cases) assert.equal(pageMessage(parseFormula(text, ['length', 'area'], 'area').error), want);
});

test('deep trees from long operator runs do not exhaust the stack', () => {
  // A run of 500 powers is too deep to read as text; built by hand, every
  // walk still takes it.
  let t = { name: 'a' };
  for (let i = 0; i < 499; i += 1) t = { op: '^', left: { name: 'a' }, right: t };
  assert.equal(evaluateFormula(t, { a: 1 }), 1);
  assert.equal(formulaNames(t).length, 1);
  assert.ok(writeFormula(t).length > 1000);
  assert.equal(tokenizeFormula(`${'a+'.repeat(499)}a`).length, 999);
});

test('shared vectors: formulas over a tool\'s data', () => {
  const { data, cases } = vectors.data_formulas;
  for (const [name, expression, want] of cases) {
    assert.equal(evaluateDataFormula(expression, data[name]), want, `${expression} over ${name}`);
    // The rows may also come from a function of the list's name.
    assert.equal(evaluateDataFormula(expression, (list) => data[name][list]), want, expression);
  }
});

test('a row\'s amount takes numbers only, the usual names first, keys in stored order', () => {
  const cases = [
    [{ amount: '12.50', qty: 2 }, 2],
    [{ Amount: 5 }, 5],
    [{ cost: 3, amount: 4 }, 4],
    [{ b: 1, a: 2 }, 2],
    [{ id: 1, lat: 2, lng: 3, day_num: 4 }, null],
    [{ ID: 7 }, 7],
    [{ z: 1, é: 2, e: 3 }, 3],
    [[1, 2], null],
    [null, null],
  ];
  for (const [row, want] of cases) assert.equal(rowAmount(row), want, JSON.stringify(row));
});
