// Household tools built from words by the program against the stand-in
// model server playing a capable model, with rows saved as a phone saves
// them, read as a person reads them: the figure asked for on the tool's own
// page and in the main window, and the same figure, under the same title, on
// its tile (what a loan still owes, what flatmates paid and still owe, wins
// per player, the unpaid invoices, weights over time).

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { saveScreenshot, useDevBridge } from '../lib/dev_bridge.mjs';
import { bothPages, buildAndSave, outline, partFor, partText, rule, tileFacts, usual } from '../lib/model_builds.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

const nothingAsked = [rule('row_rules', { rules: [] }), rule('part_settings', { set: [] })];

test('what a loan still owes is its last balance, on the page and on the tile', async () => {
  const id = await buildAndSave(bridge, [
    outline('Money lent to my brother and paid back, with what he still owes.', 'Loan to Tom',
      [['date', 'date'], ['lent', 'money'], ['paid_back', 'money'], ['balance', 'worked out']],
      ['a table of loans and repayments with the balance', 'how much he still owes']),
    rule('lists_kept', { lists: ['Loans and repayments'] }),
    rule('worked_out_column', { a: 'lent', b: 'paid_back', op: 'running_balance', then: [], with_number: 0, steps: [] }),
    ...partFor('how much he still owes', 'viz.metric', 'Still owes', 'total', 'balance', ['owed', 'balance', 'left', 'total']),
    rule('which_rows', { all_rows: true, column: 'date', value: '', when: 'this_year' }),
    ...nothingAsked,
    ...usual('Money I lent my brother', 'hand-coins'),
  ], 'Money I lent my brother: the date, what I lent, what he paid back and the balance after each, with how much he '
    + 'still owes me', [
    { id: 'r1', date: '2026-01-05', lent: 800, paid_back: 0 },
    { id: 'r2', date: '2026-02-01', lent: 0, paid_back: 150 },
    { id: 'r3', date: '2026-02-20', lent: 500, paid_back: 0 },
    { id: 'r4', date: '2026-03-01', lent: 0, paid_back: 200 },
    { id: 'r5', date: '2026-04-01', lent: 0, paid_back: 200 },
    { id: 'r6', date: '2026-05-01', lent: 0, paid_back: 100 },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) {
    assert.match(partText(parts, 'Still owes'), /^\$650\.00/);
    // The footer adds up what was lent and paid back, never the balances.
    assert.match(partText(parts, 'Loans and repayments'), /6 rows \$1,300\.00 \$650\.00 /);
    assert.doesNotMatch(partText(parts, 'Loans and repayments'), /4,950/);
  }
  assert.equal((await tileFacts(chromium, bridge, id))['Still owes'], '$650.00');
});

test('costs shared in a flat are split by who paid, and what is still owed is what settles it', async () => {
  const id = await buildAndSave(bridge, [
    outline('Costs shared by the three of us, who paid each and who owes whom.', 'Flat costs',
      [['date', 'date'], ['item', 'text'], ['paid_by', 'text'], ['amount', 'money']],
      ['a table of shared costs', 'what each of us has paid and what is still owed', 'who owes whom to settle up']),
    rule('lists_kept', { lists: ['Shared costs'] }),
    ...partFor('what each of us has paid and what is still owed', 'module.account_per_person', 'Paid by each of us', 'none',
      'rows', ['split', 'each person', 'owed', 'paid']),
    rule('fitted_group', { pieces: [{ keep: true, title: 'Paid by each of us' }, { keep: true, title: 'Still owed in all' },
      { keep: true, title: 'Shared costs' }] }),
    rule('which_rows', { all_rows: true, column: 'date', value: '', when: 'this_year' }),
    ...nothingAsked,
    ...usual('Costs we share in our flat', 'receipt'),
  ], 'Costs we share in our flat: the date, what it was, who paid and the amount, with what each of us has paid, how '
    + 'much is still owed in all, and who owes whom to settle up', [
    { id: 'c1', date: '2026-03-01', item: 'Groceries', paid_by: 'Sam', amount: 114 },
    { id: 'c2', date: '2026-03-04', item: 'Electricity', paid_by: 'Priya', amount: 120 },
    { id: 'c3', date: '2026-03-08', item: 'Groceries', paid_by: 'Tom', amount: 135 },
    { id: 'c4', date: '2026-03-12', item: 'Internet', paid_by: 'Sam', amount: 60 },
    { id: 'c5', date: '2026-03-15', item: 'Cleaning things', paid_by: 'Priya', amount: 15 },
    { id: 'c6', date: '2026-03-20', item: 'Water', paid_by: 'Sam', amount: 60 },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) {
    assert.match(partText(parts, 'Paid by each of us'), /Sam \$234\.00 \d+% Priya \$135\.00 \d+% Tom \$135\.00/);
    assert.match(partText(parts, 'Still owed in all'), /^\$66\.00/);
    assert.match(partText(parts, 'Who owes whom'), /pays Sam \$33\.00.*pays Sam \$33\.00/);
  }
  assert.equal((await tileFacts(chromium, bridge, id))['Still owed in all'], '$66.00');
});

test('a chart of wins per player counts the winners, as counts', async () => {
  const id = await buildAndSave(bridge, [
    outline('Game nights with the game played and the winner.', 'Game nights',
      [['date', 'date'], ['game', 'text'], ['winner', 'text']],
      ['a table of game nights', 'a chart of how many wins each player has']),
    rule('lists_kept', { lists: ['Game nights'] }),
    ...partFor('a chart of how many wins each player has', 'viz.bar', 'Wins per player', 'count', 'rows',
      ['wins', 'player', 'count', 'chart']),
    rule('group_column', { column: 'winner' }),
    ...usual('Our game nights', 'dice-1'),
  ], 'Our game nights: the date, the game we played and who won, with a chart of how many wins each player has', [
    { id: 'g1', date: '2026-01-09', game: 'Catan', winner: 'Anna' },
    { id: 'g2', date: '2026-01-16', game: 'Ticket to Ride', winner: 'Ben' },
    { id: 'g3', date: '2026-01-23', game: 'Catan', winner: 'Anna' },
    { id: 'g4', date: '2026-01-30', game: 'Carcassonne', winner: 'Chris' },
    { id: 'g5', date: '2026-02-06', game: 'Catan', winner: 'Ben' },
    { id: 'g6', date: '2026-02-13', game: 'Ticket to Ride', winner: 'Anna' },
    { id: 'g7', date: '2026-02-20', game: 'Azul', winner: 'Ben' },
    { id: 'g8', date: '2026-02-27', game: 'Azul', winner: 'Anna' },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) assert.equal(partText(parts, 'Wins per player'), 'Anna 4 Ben 3 Chris 1');
});

test('the tile of unpaid invoices shows the unpaid total its big number shows', async () => {
  const id = await buildAndSave(bridge, [
    outline('Invoices sent to clients and whether each is paid.', 'Invoices',
      [['invoice_number', 'text'], ['client', 'text'], ['date', 'date'], ['amount', 'money'], ['paid', 'tick']],
      ['a table of invoices', 'the total that is still unpaid']),
    rule('lists_kept', { lists: ['Invoices'] }),
    ...partFor('the total that is still unpaid', 'viz.metric', 'Unpaid total', 'total', 'amount', ['unpaid', 'total', 'owed']),
    rule('which_rows', { all_rows: false, column: 'paid', value: '', when: 'not_ticked' }),
    ...nothingAsked,
    ...usual('Invoices I send', 'receipt'),
  ], 'Invoices I send to clients: the invoice number, the client, the date, the amount and whether it is paid, with the '
    + 'total that is still unpaid', [
    { id: 'i1', invoice_number: 'INV-101', client: 'Harbour Cafe', date: '2026-02-02', amount: 1200, paid: true },
    { id: 'i2', invoice_number: 'INV-102', client: 'Green Leaf', date: '2026-02-16', amount: 850.5, paid: false },
    { id: 'i3', invoice_number: 'INV-103', client: 'Hill & Co', date: '2026-03-01', amount: 2100, paid: false },
    { id: 'i4', invoice_number: 'INV-104', client: 'Harbour Cafe', date: '2026-03-09', amount: 600, paid: true },
    { id: 'i5', invoice_number: 'INV-105', client: 'Pine Dental', date: '2026-03-20', amount: 705, paid: false },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) assert.match(partText(parts, 'Unpaid total'), /^\$3,655\.50/);
  const facts = await tileFacts(chromium, bridge, id);
  assert.equal(facts['Unpaid total'], '$3,655.50');
  assert.equal(facts.Total, undefined, 'no total of every invoice beside it');
});

test('weights each morning are drawn between the values they lie in, and not added up', async () => {
  const weights = [82.6, 82.4, 82.1, 82.3, 81.9, 81.8, 81.6, 81.7, 81.6, 81.5];
  const id = await buildAndSave(bridge, [
    outline('Morning weights over time.', 'Weight', [['date', 'date'], ['weight_kg', 'number']],
      ['a table of weights', 'a line chart of my weight']),
    rule('lists_kept', { lists: ['Weights'] }),
    ...partFor('a line chart of my weight', 'viz.line', 'Weight over time', 'none', 'weight_kg', ['weight', 'line chart', 'trend', 'kg']),
    ...nothingAsked,
    ...usual('My weight each morning', 'scale'),
  ], 'My weight each morning: the date and my weight in kg, with a line chart of my weight',
  weights.map((kg, i) => ({ id: `w${i + 1}`, date: `2026-03-${String(i + 1).padStart(2, '0')}`, weight_kg: kg })));
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: id, mode: 'committed' }));
  const chart = page.locator('.part-card', { has: page.locator('.part-title-text', { hasText: 'Weight over time' }) });
  await chart.locator('svg.qp-line polyline').waitFor();
  assert.deepEqual(await chart.locator('.qp-scale span').allInnerTexts(), ['83', '81.5']);
  // The line fills its box: its highest point at the top, its lowest at the foot.
  const ys = (await chart.locator('svg.qp-line polyline').getAttribute('points')).split(' ').map((p) => Number(p.split(',')[1]));
  assert.ok(Math.min(...ys) < 25 && Math.max(...ys) > 55, `the line runs from ${Math.min(...ys)} to ${Math.max(...ys)}`);
  await chart.scrollIntoViewIfNeeded();
  await saveScreenshot(page, 'household-weights');
  const { main } = await bothPages(chromium, bridge, id);
  assert.doesNotMatch(partText(main, 'Weights'), /819\.5|821\.5/, 'no sum of the weights');
});
