import test from 'node:test';
import assert from 'node:assert/strict';
import { simpleFormulaValue, formulaOperation, rowFigure, formulaMentionsField, extremeColumn } from '../src/logic/simple-formula.js';

test('formula operations are matched as whole names and numbers', () => {
  const cases = [
    ['SUM(expenses.amount) / 11', 'gst'],
    ['SUM(expenses.amount)/11', 'gst'],
    ['SUM(expenses.amount) / 110', 'sum'],
    ['SUM(expenses.amount) / 11.5', 'sum'],
    ['SUM(expenses.amount) * 0.1', 'tenth'],
    ['SUM(expenses.amount) * 0.10', 'tenth'],
    ['SUM(expenses.amount) * 0.15', 'sum'],
    ['SUM(expenses.amount) * 0.1 + 2', 'tenth'],
    ['COUNT(items)', 'count'],
    ['DISCOUNT(items)', 'sum'],
    ['AVG(scores.score)', 'average'],
    ['MAX(runs.time)', 'max'],
    ['min(runs.time)', 'min'],
    ['SUM(x.gst_paid)', 'sum'],
    ['SUM(x.amount) GST', 'gst'],
  ];
  for (const [formula, op] of cases) assert.equal(formulaOperation(formula), op, formula);
});

test('the row figure comes from a field the formula names whole', () => {
  const row = { id: 'r1', amount_paid: 7, amount: 3, lat: 1 };
  assert.equal(rowFigure(row, 'SUM(expenses.amount)'), 3);
  assert.equal(rowFigure(row, 'SUM(expenses.amount_paid)'), 7);
  // The function called is no field: a row's "sum" is not SUM(...).
  assert.equal(rowFigure({ id: 1, sum: 5, amount: 10 }, 'SUM(expenses.amount)'), 10);
  assert.equal(rowFigure({ id: 1, price_each: '$1,200', cost: 4 }, 'SUM(x.price)'), 4);
  assert.equal(rowFigure({ id: 1, Price: '12.5' }), 12.5);
  assert.equal(rowFigure({ id: 5, lat: 3, day_num: 2, km: 9 }), 9);
  assert.equal(rowFigure({ id: 5, note: 'x' }), 0);
  // A formula of one column takes no other column's figure, in whatever
  // order the row's keys come.
  assert.equal(rowFigure({ id: 1, systolic: 128, diastolic: 82 }, 'SUM(expenses.amount)'), 0);
  assert.equal(rowFigure({ id: 1, diastolic: 82, systolic: 128 }, 'SUM(expenses.amount)'), 0);
  assert.equal(rowFigure({ id: 1, systolic: 128 }, 'COUNT(expenses)'), 128);
  assert.ok(formulaMentionsField('SUM(jobs.Hours)', 'hours'));
  assert.ok(!formulaMentionsField('SUM(jobs.hours_total)', 'hours'));
});

test('simple formula values', () => {
  const rows = [{ id: 'a', amount: 110 }, { id: 'b', amount: 220 }];
  assert.equal(simpleFormulaValue(rows, 'SUM(expenses.amount) / 11'), 30);
  assert.equal(simpleFormulaValue(rows, 'SUM(expenses.amount) * 0.15'), 330);
  assert.equal(simpleFormulaValue(rows, 'SUM(expenses.amount) * 0.1'), 33);
  assert.equal(simpleFormulaValue(rows, 'COUNT(expenses)'), 2);
  assert.equal(simpleFormulaValue(rows, 'AVG(expenses.amount)'), 165);
  assert.equal(simpleFormulaValue([], 'AVG(expenses.amount)'), 0);
  assert.equal(simpleFormulaValue([], 'MAX(expenses.amount)'), 0);
  assert.equal(simpleFormulaValue(rows, 'MIN(expenses.amount)'), 110);
  assert.equal(simpleFormulaValue(rows, null, 42), 42);
  assert.equal(simpleFormulaValue(rows, null, rows), 330);
  assert.equal(simpleFormulaValue([{ amount: 0.1 }, { amount: 0.2 }], 'SUM(x.amount)'), 0.3);
  assert.deepEqual(extremeColumn('MAX(runners.time)'), { fn: 'MAX', list: 'runners', column: 'time' });
  assert.equal(extremeColumn('MAX(runners.time) / 2'), null);
});
