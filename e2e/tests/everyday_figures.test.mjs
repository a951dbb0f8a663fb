// Everyday tools built from words by the program against the stand-in
// model server playing a capable model, with rows saved as a phone or an
// import saves them: the Tools tile works out its figures the moment the
// rows are saved, before any page has drawn the tool, and the tool's own
// page and the main window show what the rows come to (a budget's balance
// for each month, subscriptions' total per month, plants due today).

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { useDevBridge } from '../lib/dev_bridge.mjs';
import {
  bothPages as pagesOf, buildAndSave as built, day, outline, partFor, partText, rule, tile as tileOf, usual,
} from '../lib/model_builds.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

const buildAndSave = (rules, request, rows) => built(bridge, rules, request, rows);
const tile = (id) => tileOf(bridge, id);
const bothPages = (id) => pagesOf(chromium, bridge, id);

test('a monthly budget shows the balance for each month', async () => {
  const request = 'A monthly budget of income and expenses with the balance for each month';
  const id = await buildAndSave([
    outline('Income and expenses each month, with the balance for each month.', 'Monthly budget',
      [['date', 'date'], ['description', 'text'], ['category', 'text'], ['income', 'money'], ['expenses', 'money']],
      ['a table of income and expenses', 'the balance for each month']),
    rule('lists_kept', { lists: ['Income and expenses'] }),
    ...partFor('the balance for each month', 'viz.metric', 'Balance for each month', 'total', 'income', ['balance', 'monthly', 'net', 'total']),
    rule('part_settings', { set: [] }),
    ...usual('A monthly budget', 'wallet'),
  ], request, [
    { id: 'r1', date: '2025-10-01', description: 'Salary', category: 'Pay', income: 3300, expenses: 0 },
    { id: 'r2', date: '2025-10-03', description: 'Rent', category: 'Housing', income: 0, expenses: 1500 },
    { id: 'r3', date: '2025-10-12', description: 'Groceries', category: 'Food', income: 0, expenses: 420.5 },
    { id: 'r4', date: '2025-11-01', description: 'Salary', category: 'Pay', income: 3300, expenses: 0 },
    { id: 'r5', date: '2025-11-03', description: 'Rent', category: 'Housing', income: 0, expenses: 1500 },
    { id: 'r6', date: '2025-11-15', description: 'Groceries', category: 'Food', income: 0, expenses: 350 },
    { id: 'r7', date: '2025-12-01', description: 'Salary', category: 'Pay', income: 3300, expenses: 0 },
    { id: 'r8', date: '2025-12-03', description: 'Rent', category: 'Housing', income: 0, expenses: 1500 },
    { id: 'r9', date: '2025-12-20', description: 'Gifts', category: 'Presents', income: 0, expenses: 835.25 },
  ]);
  const saved = await tile(id);
  assert.deepEqual([saved.row_count, saved.total], [9, 3794.25]);
  const { main, own } = await bothPages(id);
  for (const parts of [main, own]) {
    const balances = partText(parts, 'Balance for each month');
    assert.match(balances, /Month Balance Share Oct 2025 \$1,379\.50 \d+% Nov 2025 \$1,450\.00 \d+% Dec 2025 \$964\.75 \d+% Total \$3,794\.25/);
    assert.match(partText(parts, 'Income and expenses'), /9 rows \$9,900\.00 \$6,105\.75 \$3,794\.25/);
  }
});

test('the total per month of subscriptions is one figure', async () => {
  const request = 'My subscriptions: the name, what each costs a month and the renewal date, with the total per month';
  const id = await buildAndSave([
    outline('Subscriptions with their monthly cost and renewal date.', 'Subscriptions',
      [['name', 'text'], ['monthly_cost', 'money'], ['renewal_date', 'date']], ['a table of subscriptions', 'the total per month']),
    rule('lists_kept', { lists: ['Subscriptions'] }),
    ...partFor('the total per month', 'viz.metric', 'Total per month', 'total', 'monthly_cost', ['total', 'monthly', 'sum', 'cost']),
    rule('part_settings', { set: [] }),
    ...usual('My subscriptions', 'repeat'),
  ], request, [
    { id: 's1', name: 'Films', monthly_cost: 15.99, renewal_date: day(12) },
    { id: 's2', name: 'Music', monthly_cost: 11.99, renewal_date: day(3) },
    { id: 's3', name: 'Cloud', monthly_cost: 2.99, renewal_date: day(40) },
    { id: 's4', name: 'Gym', monthly_cost: 54.5, renewal_date: day(70) },
  ]);
  assert.equal((await tile(id)).total, 85.47);
  const { main, own } = await bothPages(id);
  for (const parts of [main, own]) assert.match(partText(parts, 'Total per month'), /^\$85\.47/);
});

test('plants due today are flagged on the tile the moment their rows are saved', async () => {
  const request = 'My house plants: the name, the day I last watered it and how often it needs water in days, with the next '
    + 'watering date, and show me which are due today';
  const id = await buildAndSave([
    outline('House plants and when each is next due a water.', 'House plants',
      [['name', 'text'], ['last_watered', 'date'], ['water_every_days', 'number'], ['next_watering', 'worked out']],
      ['a table of plants with the next watering date']),
    rule('lists_kept', { lists: ['Plants'] }),
    rule('worked_out_column', { a: 'last_watered', b: 'water_every_days', op: 'date_plus_days', then: [], with_number: 0, steps: [] }),
    rule('row_rules', { rules: [{ column: 'next_watering', label: 'Due today', tone: 'warn', value: '', when: 'today' }] }),
    ...usual('My house plants', 'flower'),
  ], request, [
    { id: 'p1', name: 'Fern', last_watered: day(-3), water_every_days: 3 },
    { id: 'p2', name: 'Cactus', last_watered: day(-14), water_every_days: 14 },
    { id: 'p3', name: 'Palm', last_watered: day(-9), water_every_days: 7 },
    { id: 'p4', name: 'Ivy', last_watered: day(-4), water_every_days: 5 },
    { id: 'p5', name: 'Basil', last_watered: day(-1), water_every_days: 2 },
    { id: 'p6', name: 'Orchid', last_watered: day(-2), water_every_days: 10 },
  ]);
  // Two due today and one overdue; none of the rows holds its next date yet.
  assert.deepEqual((await tile(id)).flagged, [{ tone: 'warn', label: 'Due today', count: 3 }]);
  const { main, own } = await bothPages(id);
  for (const parts of [main, own]) {
    const plants = partText(parts, 'Plants');
    assert.match(plants, /6 rows 3 flagged/);
    assert.doesNotMatch(plants, /6 rows \d+ 3 flagged/, 'the intervals are not added up');
  }
});
