// A time zone with a clock change, so that day counts cross one.
process.env.TZ = 'Europe/Berlin';

const { default: test } = await import('node:test');
const { default: assert } = await import('node:assert/strict');
const { isTicked, readNumber, readDate, dayNumber, formatAmount, formatMoney, rowLabel, listKeyOf } = await import('../src/logic/readers.js');
const { cents, joinAnd, setPageLocale, formatNumber, formatMoney: writeMoney, formatMoneyIn } = await import('../src/core/values.js');
const { localDate } = await import('../src/core/dates.js');

test('reading ticks, numbers and dates', () => {
  for (const v of [true, 'true', ' Yes ', 'y', '1', 1, 'DONE', 'paid']) assert.equal(isTicked(v), true, String(v));
  for (const v of [false, 'no', '', null, 2, 'ticked', {}]) assert.equal(isTicked(v), false, String(v));
  const numbers = [['$1,234.50', 1234.5], [' 7 ', 7], ['', null], [null, null], ['abc', null], ['1e400', null], [Infinity, null], [true, null], [-0.5, -0.5],
    // Figures as people write them, as a cell reads what is typed into it.
    ['12,50', 12.5], ['1.250,50', 1250.5], ['(15.00)', -15], ['1e3', 1000], ['€25', null], ['1,2,3', null]];
  for (const [v, want] of numbers) assert.equal(readNumber(v), want, String(v));
  const now = new Date(2026, 2, 29, 12);
  const dates = [
    ['2026-3-5', '2026-03-05'], ['2026-03-05T10:00', '2026-03-05'], ['5/3/2026', '2026-03-05'], ['today', '2026-03-29'],
    ['2026-02-30', null], ['5/3/26', null], ['05/03/2026 extra', null], ['next week', null], [20260305, null],
  ];
  for (const [v, want] of dates) {
    const d = readDate(v, now);
    assert.equal(d ? localDate(d) : null, want, String(v));
  }
  // 29 March 2026 is the day the clocks go forward here.
  assert.equal(dayNumber(new Date(2026, 2, 30)) - dayNumber(new Date(2026, 2, 28)), 2);
});

test('amounts', () => {
  const cases = [[1.005, 1.01], [2.675, 2.68], [-1.005, -1.01], [0.1 + 0.2, 0.3], [-0.001, 0]];
  for (const [v, want] of cases) assert.equal(cents(v), want, String(v));
  assert.equal(formatAmount(1234.5, 'kg'), '1,234.5 kg');
  assert.equal(formatAmount(1234.5), '$1,234.50');
  assert.equal(formatAmount(1234.567, 'plain'), '1,234.57');
  assert.equal(formatMoney(-5), '-$5.00');
  // The one writer of money: the page's locale or the one passed, never the engine's.
  const money = [[5395.5, undefined, '$5,395.50'], [5395.5, 'de-DE', '$5.395,50'], [-0.001, undefined, '$0.00'],
    [-12, 'en-US', '-$12.00'], [Number.NaN, undefined, '$0.00']];
  for (const [v, tag, want] of money) assert.equal(writeMoney(v, tag), want, `${v} ${tag}`);
  const other = [[25, 'EUR', '€25.00'], [-1234.5, 'GBP', '-£1,234.50'], [45, 'CHF', 'CHF 45.00'], [40, 'USD', 'US$40.00'], [5, null, '$5.00']];
  for (const [v, code, want] of other) assert.equal(formatMoneyIn(v, code), want, `${v} ${code}`);
  assert.equal(formatAmount(1234.5, 'AUD', 'de-DE'), '$1.234,50', 'the person\'s own locale when one is passed');
  assert.equal(setPageLocale('de-DE'), 'de-DE');
  assert.deepEqual([formatAmount(1234.5), formatNumber(0.5)], ['$1.234,50', '0,5'], 'the page\'s locale, once it is set');
  assert.equal(setPageLocale('not a locale!'), 'en-AU');
  assert.deepEqual([joinAnd([]), joinAnd(['a']), joinAnd(['a', 'b']), joinAnd(['a', 'b', 'c'])], ['', 'a', 'a and b', 'a, b and c']);
});

test('naming rows and finding lists', () => {
  const parts = [{ widget_type: 'data.grid', binding_key: 'jobs', props: { columns: ['due', 'job'], date_columns: ['due'] } }];
  const cases = [
    [{ id: 1, due: '2026-01-01', job: ' Paint ' }, { parts, list: 'jobs' }, 'Paint'],
    [{ id: 1, due: '2026-01-01', title: 'T' }, { parts, list: 'jobs' }, 'T'],
    [{ id: 1, person: 'Ann', name: '' }, {}, 'Ann'],
    [{ id: 'x', a: 'true', b: '2026-01-01 x', c: 'Cy' }, {}, 'Cy'],
    [{ id: 'x', n: 3 }, {}, ''],
  ];
  for (const [row, opts, want] of cases) assert.equal(rowLabel(row, opts.list, opts.parts), want);
  assert.equal(listKeyOf({ binding_key: 'nope' }, { items: [], records: [] }), 'records');
  assert.equal(listKeyOf({ binding_key: '' }, {}), null);
});
