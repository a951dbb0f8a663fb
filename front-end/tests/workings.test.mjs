import test from 'node:test';
import assert from 'node:assert/strict';
import { workOut, typedToFormula, changeSum, setFigure, keepWorkings, formatFigure, sheetOf } from '../src/logic/workings.js';

const part = (results, given = [{ key: 'length', name: 'Length', unit: 'm' }, { key: 'width', name: 'Width', unit: 'm' }], extra = {}) => ({
  id: 'w1', props: { given, results, ...extra },
});
const typed = (values) => ({ given__w1: values });
const answer = (p, data, key) => workOut(p, data).answers.find((a) => a.key === key);

test('answers worked out from typed figures', () => {
  const p = part([
    { key: 'boxes', name: 'Boxes', sum: '' },
    { key: 'area', name: 'Area', sum: '=length*width', unit: 'm²' },
    { key: 'deal', name: 'Deal', sum: '=IF(total>100, total*0.9, total)', unit: '$' },
  ], [{ key: 'length', name: 'Length', unit: 'm' }, { key: 'width', name: 'Width', unit: 'm' }, { key: 'total', name: 'Total', unit: '$', value: 120 }]);
  let view = workOut(p, typed({ length: 3.2, width: 4 }));
  assert.equal(answer(p, typed({ length: 3.2, width: 4 }), 'area').shown, '12.8 m²');
  assert.equal(view.answers[2].shown, '$108.00');
  assert.equal(view.answers[0].words, 'No sum yet. Press Change and type how to work it out.');
  const changed = changeSum(p, typed({ length: 3.2, width: 4 }), 'boxes', '=ROUNDUP(length*width/10)');
  assert.equal(changed.reason, 'Changed how boxes is worked out');
  assert.equal(changed.data.sums__w1.boxes, '=ROUNDUP(length*width/10)');
  view = workOut(p, changed.data);
  assert.deepEqual([view.answers[0].value, view.answers[0].shown], [2, '2']);
  assert.equal(view.answers[0].words, '= ROUNDUP(length * width / 10)');
});

test('sums that have no value or do not read', () => {
  const p = part([{ key: 'area', name: 'Area', sum: '=length/0' }, { key: 'half', name: 'Half', sum: '=length/2' }]);
  const view = workOut(p, typed({ width: 2 }));
  assert.equal(view.answers[0].shown, '\u2013');
  assert.equal(view.answers[1].needs, 'Needs length.');
  assert.equal(workOut(p, {}).answers[1].needs, undefined, 'nothing typed yet: no hint');
  const cases = [
    ['=10/2', 'A formula needs at least one of the figures in it.'],
    ['=length*', 'The formula stops where a figure or a number should be.'],
    ['area * 2', 'An answer cannot be worked out from itself.'],
    ['', 'Type the formula, such as =length*width.'],
  ];
  for (const [text, error] of cases) assert.deepEqual(changeSum(p, {}, 'area', text), { error }, text);
  const stored = part([{ key: 'area', name: 'Area', sum: '=length*%' }]);
  assert.equal(workOut(stored, {}).answers[0].words, 'This sum could not be read.');
  const typedBad = workOut(stored, { sums__w1: { area: '=foo(length)' } });
  assert.equal(typedBad.answers[0].words, '\u201cfoo\u201d is not a function a formula can use.');
});

test('answers that depend on themselves through others have no value and never loop', () => {
  const p = part([
    { key: 'a', name: 'A', sum: '=b+1' },
    { key: 'b', name: 'B', sum: '=c*2' },
    { key: 'c', name: 'C', sum: '=a+length' },
    { key: 'd', name: 'D', sum: '=width*3' },
    { key: 'e', name: 'E', sum: '=IF(width>0,d,a)' },
  ]);
  const view = workOut(p, typed({ length: 1, width: 2 }));
  assert.deepEqual(view.answers.map((x) => x.value), [null, null, null, 6, 6]);
  assert.equal(view.canKeep, false);
});

test('typed words become a formula', () => {
  const sheet = sheetOf(part([{ key: 'floor_area', name: 'Floor area' }], [
    { key: 'room_length', name: 'Room length' }, { key: 'room', name: 'Room' }, { key: 'width', name: 'Width' },
    { key: 'year_round', name: 'Year round' },
  ]));
  const cases = [
    ['room length times width', 'room_length * width'],
    ['=Room Length x width, rounded up', 'ROUNDUP(room_length * width,0)'],
    ['floor area divided by 2 and round down', 'ROUNDDOWN(floor_area / 2,0)'],
    ['width plus $5 minus 1 rounded', 'ROUND(width + 5 - 1,0)'],
    ['ROUND(width*2, 0), rounded', 'ROUND(width*2, 0)'],
    ['roomlength*2', 'roomlength*2'],
    // A key that ends in "round" is a figure, not a rounding.
    ['=width*year_round', 'width*year_round'],
    ['width x year round, rounded', 'ROUND(width * year_round,0)'],
  ];
  for (const [text, want] of cases) assert.equal(typedToFormula(text, sheet), want, text);
});

test('shown values, warnings and keeping a worked set', () => {
  const cases = [
    [12.5, '$', false, '$12.50'], [-3, 'AUD', false, '-$3.00'], [1234.567, '', false, '1,234.57'],
    [12.5, '%', false, '12.5%'], [7, 'kg', false, '7 kg'], [2.6, '', true, '3'], [5, '€', false, '€5.00'],
  ];
  for (const [v, unit, whole, want] of cases) assert.equal(formatFigure(v, unit, whole), want);
  const p = part([
    { key: 'litres', name: 'Litres', unit: 'L', sum: '=length*width*100', warn: { when: 'over', limit: 'tank' } },
    { key: 'cost', name: 'Cost', unit: '$', sum: '=litres*2', warn: { when: 'under', limit: 500 } },
  ], [{ key: 'length', name: 'Length' }, { key: 'width', name: 'Width' }, { key: 'tank', name: 'Tank holds', unit: 'L', value: 200 }],
  { keep: { list: 'kept_workings', name_column: 'name' } });
  let data = setFigure(p, {}, 'length', '2').data;
  data = setFigure(p, data, 'width', '1.5').data;
  let view = workOut(p, data);
  assert.equal(view.answers[0].warning, 'Over the tank holds of 200 L');
  assert.equal(view.answers[1].warning, null);
  data = setFigure(p, data, 'width', '0.5').data;
  assert.equal(setFigure(p, data, 'width', '0.5').reason, 'Changed width');
  view = workOut(p, data);
  assert.equal(view.answers[0].warning, null);
  assert.equal(view.answers[1].warning, 'Under $500.00');
  assert.equal(view.canKeep, true);
  data.label__w1 = 'Shed';
  data.kept_workings = [{ id: `kept_${(1000).toString(36)}_1` }];
  const kept = keepWorkings(p, data, 1000).data;
  assert.deepEqual(kept.kept_workings[1], { id: 'kept_rs_2', name: 'Shed', length: 2, width: 0.5, tank: 200, litres: 100, cost: 200 });
  assert.equal(kept.label__w1, '');
  const again = keepWorkings(p, { ...kept, kept_workings: [...kept.kept_workings.slice(1), { id: 'x' }] }, 1000).data;
  assert.notEqual(again.kept_workings[2].id, 'kept_rs_2', 'a kept id never repeats one in the list');
  assert.equal(setFigure(p, data, 'width', 'abc').data.given__w1.width, undefined);
  assert.match(workOut({ id: 'e', props: {} }, {}).empty, /^Nothing to work out yet\./);
});
